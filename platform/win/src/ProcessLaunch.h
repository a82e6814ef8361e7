// The launcher behind CreateProcessW and CreateProcessAsUserW.
#pragma once

#include <string>
#include <vector>

#include "win/Processes.h"

namespace winkernel {

// Starts a process; `extraEnvironment` ("NAME=value", UTF-8) is set over the
// environment the call gives. FALSE with the last error on failure.
BOOL LaunchProcess(LPCWSTR applicationName, LPWSTR commandLine, DWORD creationFlags, void* environment,
                   LPCWSTR currentDirectory, PROCESS_INFORMATION* processInformation,
                   const std::vector<std::string>& extraEnvironment);

// The entries of a Windows environment block, UTF-8.
std::vector<std::string> EnvironmentBlockEntries(const void* block, bool unicode);

}  // namespace winkernel
