// The program folder "C:\Program Files\Quorlin\Dusklane" of a simulated
// machine, laid out by scripts/program-folder (the one function that tests,
// scripts and the demo share). The test binary needs PROGRAM_FOLDER_SCRIPT
// and DUSKLANE_BIN (the build's bin/) defined.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimNetwork.h"

namespace test {

struct ProgramFolderOptions {
  // Tarnhub installed as the machine's service (the machine must be up).
  bool Service = false;
  // Names of bin/ left out, such as "Tarnhub.exe".
  std::vector<std::string> Without;
};

// Lays the folder out on Machine and answers its path on the host.
inline std::filesystem::path LayOutProgramFolder(const SimNetwork& Net, const std::string& Machine,
                                                 const ProgramFolderOptions& Options = {}) {
  std::vector<std::string> args{PROGRAM_FOLDER_SCRIPT, Net.dir().string(), Machine, DUSKLANE_BIN};
  if (Options.Service) args.push_back("--service");
  for (const std::string& name : Options.Without) {
    args.push_back("--without");
    args.push_back(name);
  }
  std::string output;
  args.insert(args.begin(), "/bin/bash");
  if (RunProgram(args, &output) != 0) throw std::runtime_error("program-folder failed: " + output);
  return Net.Root(Machine) / "drives" / "C" / "Program Files" / "Quorlin" / "Dusklane";
}

}  // namespace test
