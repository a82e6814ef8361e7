// A simulated machine for one run of the module's test host: its machine
// root, a program folder with a copy of the host and a helper beside it,
// and the host's printed lines.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFolders.h"

namespace moduletest {

enum class Helper { Stub, Real, None };

class HostRun {
 public:
  // windows: "major.minor"; the machine is a workstation.
  explicit HostRun(Helper helper = Helper::Stub, const std::string& windows = "6.1");
  ~HostRun();

  // Starts the host on the script; the lines of "setup" come first.
  void Start(const std::string& script);
  // Waits for the host; its exit status.
  int Wait();
  // Start and Wait.
  int Run(const std::string& script) {
    Start(script);
    return Wait();
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& program() const { return program_; }
  const std::filesystem::path& work() const { return work_; }

  // The host's printed lines (without their times) that contain `text`.
  std::vector<std::string> Lines(const std::string& text) const;
  // Each printed line's time (ms since the host started) and text.
  std::vector<std::pair<long, std::string>> Timed(const std::string& text) const;
  std::string Output() const;
  // The lines of a file of the machine root that contain `text`.
  std::vector<std::string> FileLines(const std::string& file, const std::string& text = "") const;
  // launch.log split into its fields.
  std::vector<std::vector<std::string>> Launches() const;
  void Configure(const std::string& stubConfiguration) const;

  // An extra entry of the host's PATH.
  std::string extraPath;

 private:
  test::TempFolder folder_;
  std::filesystem::path root_, program_, work_;
  pid_t pid_ = -1;
};

// Milliseconds between two times of launch.log or power.log
// ("YYYY-MM-DDTHH:MM:SS.mmmZ").
long Between(const std::string& from, const std::string& to);

}  // namespace moduletest
