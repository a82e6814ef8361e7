// simnet: builds simulated networks and plays the Windows tools on them.
//
//   simnet create DESC DIR
//   simnet [-n DIR] up|down [NAME...]
//   simnet [-n DIR] reg NAME query|add|delete KEY [/v VALUE] [/t TYPE] [/d DATA] [/f]
//   simnet [-n DIR] sc NAME query|start|stop|control|delete SERVICE [CODE|ARGS...]
//   simnet [-n DIR] eventlog NAME
//   simnet [-n DIR] session NAME logon|logoff USER
//   simnet [-n DIR] power NAME [--fail CALL=CODE | --clear]
//   simnet [-n DIR] ls|cat NAME PATH
//   simnet [-n DIR] install NAME SERVICE FOLDER FILE... [--display TEXT]
//   simnet [-n DIR] shutdown-notice NAME
//   simnet [-n DIR] wol-listen [--port P]
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Network.h"
#include "Tools.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::cerr << "usage: simnet create DESC DIR\n"
               "       simnet [-n DIR] up|down [NAME...]\n"
               "       simnet [-n DIR] reg NAME query|add|delete KEY [/v VALUE] [/t TYPE] [/d DATA] [/f]\n"
               "       simnet [-n DIR] sc NAME query|start|stop|control|delete SERVICE [CODE|ARGS...]\n"
               "       simnet [-n DIR] eventlog NAME\n"
               "       simnet [-n DIR] session NAME logon|logoff USER\n"
               "       simnet [-n DIR] power NAME [--fail CALL=CODE | --clear]\n"
               "       simnet [-n DIR] ls|cat NAME PATH\n"
               "       simnet [-n DIR] install NAME SERVICE FOLDER FILE... [--display TEXT]\n"
               "       simnet [-n DIR] shutdown-notice NAME\n"
               "       simnet [-n DIR] wol-listen [--port P]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fs::path dir = fs::current_path();
  if (args.size() >= 2 && args[0] == "-n") {
    dir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  std::string command = args[0];
  args.erase(args.begin());
  std::string error;

  if (command == "create") {
    if (args.size() != 2) return Usage();
    std::vector<simnet::MachineDescription> machines;
    if (!simnet::ReadDescription(args[0], machines, error) || !simnet::CreateNetwork(machines, args[1], error)) {
      std::cerr << "simnet: " << error << "\n";
      return 1;
    }
    return 0;
  }
  if (command == "up" || command == "down") {
    std::vector<std::string> names = args.empty() ? simnet::MachineNames(dir) : args;
    bool ok = command == "up" ? simnet::Up(dir, names, error) : simnet::Down(dir, names, error);
    if (!ok) {
      std::cerr << "simnet: " << error << "\n";
      return 1;
    }
    return 0;
  }
  if (command == "wol-listen") return simnet::WolListenCommand(dir, args);
  if (args.empty()) return Usage();
  fs::path root = simnet::MachineRootOf(dir, args[0]);
  if (!fs::exists(root / "machine.ini")) {
    std::cerr << "simnet: no such machine: " << args[0] << "\n";
    return 1;
  }
  ::setenv("DUSKLANE_MACHINE_ROOT", root.c_str(), 1);
  args.erase(args.begin());
  if (command == "reg") return simnet::RegCommand(args);
  if (command == "sc") return simnet::ScCommand(args);
  if (command == "eventlog") return simnet::EventLogCommand(root);
  if (command == "session") return simnet::SessionCommand(args);
  if (command == "power") return simnet::PowerCommand(root, args);
  if (command == "ls") return simnet::ListCommand(args);
  if (command == "cat") return simnet::CatCommand(args);
  if (command == "install") return simnet::InstallCommand(args);
  if (command == "shutdown-notice") return simnet::ShutdownNoticeCommand();
  return Usage();
}
