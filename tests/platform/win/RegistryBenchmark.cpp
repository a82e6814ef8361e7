// Registry throughput: a writer process and a reader process work on one
// registry.db (in a fresh temporary machine root) for 10 seconds, or the
// number of seconds given, and the figures are printed with their goal:
//   registry writes/s <n> (goal more than 50000)
//   registry reads/s <n> (goal more than 50000)
// It ends with 0 only when both goals hold.
// Not a test: run it by hand (build/<preset>/tests/registry_benchmark).
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "win/Registry.h"
#include "win/WinError.h"

extern char** environ;

namespace {

constexpr const char16_t* kKey = u"SOFTWARE\\Quorlin\\Benchmark";

long Work(bool writer, int seconds) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) return -1;
  DWORD value = 0;
  RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long operations = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 100; ++i, ++operations) {
      DWORD size = 4;
      LSTATUS rc = writer ? RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&++value), 4)
                          : RegQueryValueExW(key, u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
      if (rc) return -1;
    }
  }
  RegCloseKey(key);
  return operations / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--role") == 0) {
    long rate = Work(std::strcmp(argv[2], "writer") == 0, std::atoi(argv[3]));
    std::printf("%ld\n", rate);
    return rate < 0 ? 1 : 0;
  }
  const std::string seconds = argc > 1 ? argv[1] : "10";
  char pattern[] = "/tmp/dusklane-benchmark-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  setenv("DUSKLANE_MACHINE_ROOT", pattern, 1);
  // Make the file and the key before both start.
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) return 1;
  RegCloseKey(key);

  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  long rates[2] = {0, 0};
  pid_t pids[2];
  int pipes[2][2];
  const char* roles[2] = {"writer", "reader"};
  for (int i = 0; i < 2; ++i) {
    if (pipe(pipes[i]) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[i][1], 1);
    std::string role = roles[i];
    std::string argRole = "--role";
    std::string argSeconds = seconds;
    char* args[] = {self.data(), argRole.data(), role.data(), argSeconds.data(), nullptr};
    if (posix_spawn(&pids[i], self.c_str(), &actions, nullptr, args, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[i][1]);
  }
  for (int i = 0; i < 2; ++i) {
    char text[64] = {};
    ssize_t got = read(pipes[i][0], text, sizeof text - 1);
    rates[i] = got > 0 ? std::atol(text) : -1;
    close(pipes[i][0]);
    waitpid(pids[i], nullptr, 0);
  }
  constexpr long kGoal = 50000;
  std::printf("registry writes/s %ld (goal more than %ld)\nregistry reads/s %ld (goal more than %ld)\n", rates[0],
              kGoal, rates[1], kGoal);
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return rates[0] > kGoal && rates[1] > kGoal ? 0 : 1;
}
