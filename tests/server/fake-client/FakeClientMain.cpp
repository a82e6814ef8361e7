// fake-client [--as UID:GID[,GID...]] [SCRIPT]: one client of the running
// control server (see FakeClient.h); the script from the file, else from
// stdin.
#include <QCoreApplication>

#include <fstream>
#include <iostream>

#include "FakeClient.h"
#include "win/Processes.h"

int main(int argc, char** argv) {
  std::string account;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--as" && i + 1 < argc) account = argv[++i];
    else file = argv[i];
  }
  // The script is opened before the account changes, which then comes
  // before anything else runs.
  std::ifstream script;
  if (file) {
    script.open(file);
    if (!script) {
      std::cerr << "fake-client: cannot read " << file << "\n";
      return 2;
    }
  }
  std::string error;
  if (!account.empty() && !RunAsAccount(account, error)) {
    std::cerr << "fake-client: " << error << "\n";
    return 2;
  }
  QCoreApplication app(argc, argv);
  const int rc = RunFakeClient(file ? static_cast<std::istream&>(script) : std::cin);
  // Callbacks may still wait on the call pool: end without unwinding them.
  ExitProcess(static_cast<UINT>(rc));
}
