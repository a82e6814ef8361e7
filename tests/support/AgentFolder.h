// The agent's folders beside a control server for tests: Wendral/x86 and
// Wendral/x64, each with the agent, its library and a module.
#pragma once

#include <filesystem>

namespace test {

inline void StageAgentFolders(const std::filesystem::path& Server, const char* AgentExe, const char* AgentDll,
                              const char* Module) {
  for (const char* arch : {"x86", "x64"}) {
    const std::filesystem::path folder = Server / "Wendral" / arch;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(AgentExe, folder / "Wendral.exe");
    std::filesystem::copy_file(AgentDll, folder / "Wendral.dll");
    std::filesystem::copy_file(Module, folder / "CorvaneModule.dll");
  }
}

}  // namespace test
