// Preloaded into Nimbrel.exe by the window tests: every state the automation
// channel writes is kept. The channel replaces state.json by a rename of the
// new state onto it; before each such rename the new state is linked beside
// it as "state.json.<n>", n counting 1, 2, ... in the order written. A test
// then reads every state the window had, however short, instead of catching
// what a poll happens to see. Every other rename goes through untouched.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int rename(const char* From, const char* To) noexcept {
  using TRename = int (*)(const char*, const char*);
  static const TRename next = reinterpret_cast<TRename>(dlsym(RTLD_NEXT, "rename"));
  static std::atomic<unsigned> written{0};
  const char* slash = std::strrchr(To, '/');
  if (std::strcmp(slash ? slash + 1 : To, "state.json") == 0) {
    char kept[4096];
    const int length = std::snprintf(kept, sizeof kept, "%s.%06u", To, ++written);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof kept) ::link(From, kept);
  }
  return next(From, To);
}
