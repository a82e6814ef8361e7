// The control server's type library as the client holds it: every client
// object that implements one of the server's automation interfaces (the
// connection, the callback sinks) builds its dispatch support from it.
#pragma once

#include <QString>

#include "com/ComTypes.h"

class TCOMClient {
 public:
  // Releases the library held, then loads the file's type library without
  // registering it (REGKIND_NONE).
  HRESULT LoadTypeLibrary(const QString& Path);
  ITypeLib* TypeLib() const { return FTypeLib.Get(); }

 private:
  ComPtr<ITypeLib> FTypeLib;
};

// The one holder of the process; it lives as long as the process.
TCOMClient* COMClient();
