// An input-hook library that lacks the keyboard procedure.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::intptr_t MouseProc(int code, std::uintptr_t, std::intptr_t) {
  return code >= 0 ? 1 : 0;
}
