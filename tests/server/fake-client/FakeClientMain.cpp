// fake-client [SCRIPT]: one client of the running control server (see
// FakeClient.h); the script from the file, else from stdin.
#include <QCoreApplication>

#include <fstream>
#include <iostream>

#include "FakeClient.h"
#include "win/Processes.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rc;
  if (argc > 1) {
    std::ifstream script(argv[1]);
    if (!script) {
      std::cerr << "fake-client: cannot read " << argv[1] << "\n";
      return 2;
    }
    rc = RunFakeClient(script);
  } else {
    rc = RunFakeClient(std::cin);
  }
  // Callbacks may still wait on the call pool: end without unwinding them.
  ExitProcess(static_cast<UINT>(rc));
}
