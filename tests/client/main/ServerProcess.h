// The Tarnhub.exe process of a simulated machine, for cases that end it the
// hard way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace test {

// The Tarnhub.exe process running on the machine whose root is Root (this
// test's own network); -1 when none runs.
inline pid_t ServerProcess(const std::filesystem::path& Root) {
  const std::string machine = "DUSKLANE_MACHINE_ROOT=" + Root.string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string program;
    std::getline(cmdline, program, '\0');
    if (program.size() < 12 || program.compare(program.size() - 12, 12, "\\Tarnhub.exe") != 0) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environ, variable, '\0');)
      if (variable == machine) return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

}  // namespace test
