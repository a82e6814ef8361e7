// The Windows tools that simnet plays on one machine (DUSKLANE_MACHINE_ROOT
// names it). Each answers the process exit code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace simnet {

int RegCommand(const std::vector<std::string>& args);
int ScCommand(const std::vector<std::string>& args);
int EventLogCommand(const std::filesystem::path& root);
int SessionCommand(const std::vector<std::string>& args);
int PowerCommand(const std::filesystem::path& root, const std::vector<std::string>& args);
int ListCommand(const std::vector<std::string>& args);
int CatCommand(const std::vector<std::string>& args);
// Control 5 (system shutdown) to the machine's services, which go on running.
int ShutdownNoticeCommand();
// install SERVICE FOLDER FILE... [--display TEXT]: copies the files into the
// Windows folder (created as needed) and creates a demand-start service of
// its own process whose program is the first file.
int InstallCommand(const std::vector<std::string>& args);
// Runs until signalled.
int WolListenCommand(const std::filesystem::path& dir, const std::vector<std::string>& args);

}  // namespace simnet
