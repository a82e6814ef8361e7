// com-test-server: the running object of the COM tests.
//
//   com-test-server [--allow-uids UID,...] [--as-uid UID]
//
// Registers ComTestServer as the running object on the machine's bus and
// prints "registered 0x<hr>"; then serves until it is ended. Every method
// prints "ran <name>" when it runs (names only, never arguments).
// --allow-uids installs an access list; --as-uid drops to that user first.
#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QThread>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "ComTest.h"
#include "ComTestObjects.h"

namespace {

// Flushes at once, so a test reading the pipe sees each call as it happens rather than when the
// buffer fills.
void Ran(const char* name) {
  std::printf("ran %s\n", name);
  std::fflush(stdout);
}

// The IDispatch part is stubbed. get_Label, put_Label and Consume print nothing, and every other
// test method prints its ran line first.
class TestServer final : public TestComObject<ITestServer> {
 public:
  HRESULT GetTypeInfoCount(UINT* Count) override {
    *Count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT EchoInt(LONG Value, LONG* Result) override {
    Ran("EchoInt");
    *Result = Value;
    return S_OK;
  }
  HRESULT EchoStr(const QString& Value, QString* Result) override {
    Ran("EchoStr");
    *Result = Value;
    return S_OK;
  }
  HRESULT EchoVar(const QVariant& Value, QVariant* Result) override {
    Ran("EchoVar");
    *Result = Value;
    return S_OK;
  }
  // Calls back into the client's sink and returns its HRESULT unchanged; a null sink gives
  // E_POINTER, after the ran line.
  HRESULT CallSink(ITestSink* Sink, LONG DelayMs, LONG* Count) override {
    Ran("CallSink");
    if (!Sink) return E_POINTER;
    return Sink->Ping(DelayMs, Count);
  }
  // Never returns normally. Kind 1 throws an EOleSysError with a message and its own HRESULT, and
  // Kind 2 throws a plain std::runtime_error. Any other Kind throws an EOleSysError with code 5,
  // so tests can see how each kind of exception reaches the caller.
  HRESULT Fail(LONG Kind) override {
    Ran("Fail");
    if (Kind == 1) throw EOleSysError(QStringLiteral("Record 7 is locked."), static_cast<HRESULT>(0x8004A002));
    if (Kind == 2) throw std::runtime_error("boom");
    throw EOleSysError(QStringLiteral("code five"), 5);
  }
  // Sleeps on whatever thread received the call, then reports whether that was the Qt main thread.
  HRESULT Sleep(LONG Ms, bool* OnMainThread) override {
    Ran("Sleep");
    QThread::msleep(static_cast<unsigned long>(Ms));
    *OnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    return S_OK;
  }
  // Returns the user id that CoGetCallerUid reports for the client making this call.
  HRESULT get_CallerUid(LONG* Value) override {
    Ran("get_CallerUid");
    *Value = CoGetCallerUid();
    return S_OK;
  }
  HRESULT get_Label(QString* Value) override {
    std::lock_guard lock(FLabelLock);
    *Value = FLabel;
    return S_OK;
  }
  // The lock is released before notify_all, so the woken waiters do not block straight away on the
  // mutex.
  HRESULT put_Label(const QString& Value) override {
    {
      std::lock_guard lock(FLabelLock);
      FLabel = Value;
    }
    FLabelChanged.notify_all();
    return S_OK;
  }
  // Blocks its pool thread until put_Label, running on another thread, sets the label to Value, or
  // until 20 s pass. Seen is the predicate's final result, so a label already equal to Value
  // returns true at once.
  HRESULT WaitForLabel(const QString& Value, bool* Seen) override {
    Ran("WaitForLabel");
    std::unique_lock lock(FLabelLock);
    *Seen = FLabelChanged.wait_for(lock, std::chrono::seconds(20), [&] { return FLabel == Value; });
    return S_OK;
  }
  // Doubles the caller's value in place and sets When to a fixed date, so both directions of
  // by-reference parameters are exercised.
  HRESULT Twice(LONG* Value, DATE* When) override {
    Ran("Twice");
    *Value *= 2;
    *When = 36526.5;
    return S_OK;
  }
  HRESULT Consume(const QVariant& Payload, LONG* Size) override {
    *Size = static_cast<LONG>(Payload.toByteArray().size());
    return S_OK;
  }

 private:
  // Calls run on the server's pool threads, side by side.
  std::mutex FLabelLock;
  std::condition_variable FLabelChanged;
  QString FLabel;
};

// Only IsAccessAllowed is answered: a caller is allowed when its trustee maps to a non-negative
// uid in the list. Every other method returns E_NOTIMPL.
class AccessList final : public TestComObject<IAccessControl> {
 public:
  explicit AccessList(QList<DWORD> Uids) : FUids(std::move(Uids)) {}
  HRESULT GrantAccessRights(ACTRL_ACCESSW*) override { return E_NOTIMPL; }
  HRESULT SetAccessRights(ACTRL_ACCESSW*) override { return E_NOTIMPL; }
  HRESULT SetOwner(TRUSTEE_W*, TRUSTEE_W*) override { return E_NOTIMPL; }
  HRESULT RevokeAccessRights(LPWSTR, ULONG, TRUSTEE_W*) override { return E_NOTIMPL; }
  HRESULT GetAllAccessRights(LPWSTR, ACTRL_ACCESSW**, TRUSTEE_W**, TRUSTEE_W**) override { return E_NOTIMPL; }
  HRESULT IsAccessAllowed(TRUSTEE_W* Trustee, LPWSTR, ACCESS_RIGHTS, BOOL* Allowed) override {
    const LONG uid = TrusteeUid(Trustee);
    *Allowed = uid >= 0 && FUids.contains(static_cast<DWORD>(uid));
    return S_OK;
  }

 private:
  QList<DWORD> FUids;
};

}  // namespace

// --as-uid is found by a raw argv scan before QCoreApplication exists, and the same number serves
// as both group and user id. setgid comes first because after setuid to an unprivileged user the
// group could no longer be changed.
int main(int argc, char** argv) {
  // Dropping privileges comes before anything else runs.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--as-uid") {
      const auto uid = static_cast<uid_t>(std::stoul(argv[i + 1]));
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
        std::printf("setuid failed\n");
        return 2;
      }
    }
  QCoreApplication app(argc, argv);
  RegisterComTest();
  const QStringList args = app.arguments();
  // --allow-uids takes a comma list; an entry that is not a number becomes uid 0 through toUInt.
  // The list is installed before the object is registered.
  if (const qsizetype at = args.indexOf(QStringLiteral("--allow-uids")); at >= 0 && at + 1 < args.size()) {
    QList<DWORD> uids;
    for (const QString& uid : args[at + 1].split(QLatin1Char(','))) uids << uid.toUInt();
    ComPtr<IAccessControl> access(new AccessList(uids));
    CoInitializeSecurity(access.Get());
  }
  ComPtr<ITestServer> server(new TestServer);
  DWORD registration = 0;
  const HRESULT hr = RegisterActiveObject(server.Get(), CLSID_ComTestServer, ACTIVEOBJECT_WEAK, &registration);
  // Tests wait for this line before calling; on failure it is still printed, and then the process
  // exits with 1.
  std::printf("registered 0x%08X\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
  if (FAILED(hr)) return 1;
  return app.exec();
}
