/*
 * Loads the server's type library into the single process-wide holder that client objects read.
 */
#include "TCOMClient_Unit.h"

#include "com/ComTypeLib.h"

HRESULT TCOMClient::LoadTypeLibrary(const QString& Path) {
  FTypeLib.Reset();
  return LoadTypeLibEx(Path, REGKIND_NONE, &FTypeLib);
}

TCOMClient* COMClient() {
  static TCOMClient holder;
  return &holder;
}
