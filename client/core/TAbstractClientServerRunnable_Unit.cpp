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
  try {
    TDusklaneApplication* app = DusklaneApplication();
    if (!app) throw EOleSysError(QStringLiteral("Get Server Interface failed"), CLIENT_E_NOTCONNECTED);
    Server = app->GetServerInterface();
    DoExecute();
  } catch (...) {
    PassForcedUnwind();
    if (TDusklaneApplication* app = DusklaneApplication())
      app->HandleServerCallError(QStringLiteral("Client Server Runnable: %1").arg(ClassName()),
                                 std::current_exception());
  }
  Server = nullptr;
}

void TAbstractClientServerRunnable::AfterExecute() {
  Server = nullptr;
  if (FComInitialized) CoUninitialize();
  delete this;
}
