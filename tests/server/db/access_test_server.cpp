// access-test-server: a running object guarded by the control server's
// access rule.
//
//   access-test-server [--empty-list]
//
// Installs TServerAccessConrol as the control server does (the inner list
// alone below Windows Vista), registers the object and prints
// "registered 0x<hr>"; every get_Version that runs prints "ran <uid>".
// --empty-list empties the inner list, so that only the elevation rule
// admits anyone.
#include <QCoreApplication>

#include <cstdio>

#include "AccessTest.h"
#include "TServerAccessConrol_Unit.h"
#include "com/ComRuntime.h"

namespace {

class AccessProbe final : public ComObjectBase, public IAccessProbe {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComQueryTable<IAccessProbe>(this, riid, ppv); }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* Count) override {
    *Count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT get_Version(LONG* Value) override {
    std::printf("ran %d\n", static_cast<int>(CoGetCallerUid()));
    std::fflush(stdout);
    *Value = 1;
    return S_OK;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RegisterAccessTest();
  TServerAccessConrol control;
  HRESULT hr = control.PrepareAccessControl();
  if (SUCCEEDED(hr) && app.arguments().contains(QStringLiteral("--empty-list"))) {
    ACTRL_ACCESSW empty;
    hr = control.GetInnerAccessControl()->SetAccessRights(&empty);
  }
  if (SUCCEEDED(hr)) hr = CoInitializeSecurity(ServerSecurityObject(control, GetWindowsVersion()));
  static AccessProbe probe;
  DWORD registration = 0;
  if (SUCCEEDED(hr)) hr = RegisterActiveObject(&probe, CLSID_AccessProbe, ACTIVEOBJECT_WEAK, &registration);
  std::printf("registered 0x%08X\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
  if (FAILED(hr)) return 1;
  return app.exec();
}
