// machine-host <machine root>: the host of one simulated machine.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>

#include "MachineHost.h"

namespace {
// Null until the host has been built; the handlers are installed only after it is set.
machinehost::MachineHost* gHost = nullptr;
void OnSignal(int) {
  if (gHost) gHost->RequestShutdown();
}
}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 for both a wrong argument count and a bad root.
  if (argc != 2) {
    std::cerr << "usage: machine-host <machine root>\n";
    return 2;
  }
  std::error_code ec;
  // Made absolute, so the root set in DUSKLANE_MACHINE_ROOT for services does not depend on a
  // working directory.
  std::filesystem::path root = std::filesystem::absolute(argv[1], ec);
  if (ec || !std::filesystem::is_directory(root)) {
    std::cerr << "machine-host: no such machine root: " << argv[1] << "\n";
    return 2;
  }
  ::setenv("DUSKLANE_MACHINE_ROOT", root.c_str(), 1);
  ::signal(SIGPIPE, SIG_IGN);
  machinehost::MachineHost host(root);
  gHost = &host;
  struct sigaction action{};
  action.sa_handler = OnSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return host.Run();
}
