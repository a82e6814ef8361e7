// Starting a program of the system (Dusklane.exe, a console) for a test
// that drives it: its command line, its environment, its folder and where
// its output goes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace test {

// This process's environment without the variables Names names.
inline std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> Names) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    bool named = false;
    for (std::string_view name : Names)
      named = named || (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=');
    if (!named) environment.emplace_back(text);
  }
  return environment;
}

// Starts Program with Arguments and exactly Environment (NAME=VALUE) in
// Directory; its standard output and error go into the file Log, made
// anew, or stay this process's when Log is empty. The process id, -1 when
// it did not start.
inline pid_t LaunchProgram(const std::filesystem::path& Program, const std::vector<std::string>& Arguments,
                           std::vector<std::string> Environment, const std::filesystem::path& Directory,
                           const std::filesystem::path& Log = {}) {
  std::vector<std::string> args{Program.string()};
  args.insert(args.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : Environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!Log.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  posix_spawn_file_actions_addchdir_np(&actions, Directory.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace test
