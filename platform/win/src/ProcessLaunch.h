// The launcher behind CreateProcessW and CreateProcessAsUserW.
#pragma once

#include <string>
#include <vector>

#include "win/Processes.h"

namespace winkernel {

// What launch.log in the machine root records of a started process:
//   <UTC time>\t<call>\t<session>\t<user>\t<desktop>\tuser|service\t<image>\t<command line>
struct LaunchRecord {
  const char* call = "";
  DWORD sessionId = 0;
  std::u16string user;
  bool asUser = false;
  LPCWSTR desktop = nullptr;
};

// Starts a process; `extraEnvironment` ("NAME=value", UTF-8) is set over the
// environment the call gives, and the standard handles of `startupInfo`
// (STARTF_USESTDHANDLES) become the child's. FALSE with the last error on
// failure; a started process gets its line in launch.log.
BOOL LaunchProcess(LPCWSTR applicationName, LPWSTR commandLine, DWORD creationFlags, void* environment,
                   LPCWSTR currentDirectory, PROCESS_INFORMATION* processInformation,
                   const std::vector<std::string>& extraEnvironment, const LaunchRecord& record,
                   const STARTUPINFOW* startupInfo);

// The descriptor behind a pipe end (win/Pipes.h), or -1.
int PipeDescriptor(HANDLE handle);

// The child's show command: "DUSKLANE_SHOW_COMMAND=<n>" when the startup
// information asks for one (STARTF_USESHOWWINDOW), else the variable empty,
// so that the child does not take its parent's.
std::string ShowCommandEntry(const STARTUPINFOW* startupInfo);

// The entries of a Windows environment block, UTF-8.
std::vector<std::string> EnvironmentBlockEntries(const void* block, bool unicode);

}  // namespace winkernel
