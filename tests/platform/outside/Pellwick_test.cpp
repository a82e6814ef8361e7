// The input-hook library: its two procedures and nothing else exported.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace {

using HookProc = std::intptr_t (*)(int, std::uintptr_t, std::intptr_t);

// The defined dynamic symbols of the library, as nm lists them.
std::set<std::string> DefinedSymbols(const char* library) {
  // The write end becomes nm's standard output in the child, and the child closes its copy of the
  // read end, so the parent holds the only reader.
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>("nm"), const_cast<char*>("-D"), const_cast<char*>("--defined-only"),
                  const_cast<char*>(library), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, "/usr/bin/nm", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end before reading; otherwise read never sees end of file and the
  // loop below blocks after nm has ended.
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::set<std::string> names;
  std::istringstream lines(text);
  // Each line nm prints here is an address, a type letter and a name, so reading three tokens at a
  // time keeps only the third.
  for (std::string address, type, name; lines >> address >> type >> name;) names.insert(name);
  return names;
}

TEST(Pellwick, ExportsOnlyTheTwoProcedures) {
  // Comparing sets ignores nm's order, and any extra or missing defined symbol fails the case.
  EXPECT_EQ(DefinedSymbols(PELLWICK_PATH), (std::set<std::string>{"KeybProc", "MouseProc"}));
}

TEST(Pellwick, ProceduresSwallowWhatTheyHandle) {
  void* library = dlopen(PELLWICK_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"MouseProc", "KeybProc"}) {
    auto procedure = reinterpret_cast<HookProc>(dlsym(library, name));
    ASSERT_NE(procedure, nullptr) << name;
    EXPECT_EQ(procedure(0, 0x0201, 0), 1) << name;
    EXPECT_EQ(procedure(5, 0, 0), 1) << name;
    // Codes 0 and 5 are swallowed with a result of 1, while a negative code with the same other
    // arguments returns 0.
    EXPECT_EQ(procedure(-1, 0x0201, 0), 0) << name;
  }
  dlclose(library);
}

}  // namespace
