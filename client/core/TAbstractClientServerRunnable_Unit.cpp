#include "TAbstractClientServerRunnable_Unit.h"

#include "Exception_Unit.h"
#include "TBaseCallbackSink_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"

TAbstractClientServerRunnable::~TAbstractClientServerRunnable() = default;

void TAbstractClientServerRunnable::BeforeExecute() {
  FComInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

void TAbstractClientServerRunnable::Execute() {
  // The connection the calls are made on: when it is lost and a new one is
  // made before a call of it fails, the failure leaves the new one alone.
  std::optional<quint64> connection;
  try {
    TDusklaneApplication* app = DusklaneApplication();
    if (!app) throw EOleSysError(QStringLiteral("Get Server Interface failed"), CLIENT_E_NOTCONNECTED);
    quint64 taken = 0;
    Server = app->GetServerInterface(&taken);
    connection = taken;
    DoExecute();
  } catch (...) {
    PassForcedUnwind();
    if (TDusklaneApplication* app = DusklaneApplication())
      app->HandleServerCallError(QStringLiteral("Client Server Runnable: %1").arg(ClassName()),
                                 std::current_exception(), connection);
  }
  Server = nullptr;
}

void TAbstractClientServerRunnable::AfterExecute() {
  Server = nullptr;
  if (FComInitialized) CoUninitialize();
  delete this;
}
