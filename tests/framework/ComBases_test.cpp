// The COM object bases: counting, the dual interface's dispatch, the
// thread-safe handle and the AppID registry entries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <sqlite3.h>

#include <cstring>
#include <thread>

#include "ComLib_Unit.h"
#include "ComTest.h"
#include "TAutoIntfObjectEx_Unit.h"
#include "TInterface_Unit.h"
#include "TThreadSafeInterface_Unit.h"
#include "TestFolders.h"
#include "com/ComBus.h"
#include "com/ComTypeLib.h"
#include "win/KnownFolders.h"
#include "win/Registry.h"
#include "win/WinError.h"

namespace {

// Object for the counting checks: the test decides for each instance whether references own it,
// and the destructor reports its end through a flag the test owns, so that flag must outlive the
// object.
class TSink final : public TInterfacedObjectEx, public ITestSink {
 public:
  TSink(bool RefCounted, bool* Freed) : TInterfacedObjectEx(RefCounted), FFreed(Freed) {
    // CountingIsPerInstance expects the flag to be false right after NewInterfacedObject, so this
    // reference, dropped before construction ends, must not bring the count to zero and free the
    // half-built object.
    ComPtr<ITestSink> during(this);  // a reference taken and dropped while constructing
  }
  ~TSink() override { *FFreed = true; }
  TINTERFACEDOBJECT_IMPLEMENTS(ITestSink)
  HRESULT Ping(LONG, LONG* Count) override {
    *Count = 1;
    return S_OK;
  }

 private:
  bool* FFreed;
};

// A TInterface object with no counting of its own; the test puts one on the stack and expects
// AddRef to answer ULONG(-1).
class TNode final : public TInterface, public ITestSink {
 public:
  TINTERFACE_IMPLEMENTS(ITestSink)
  HRESULT Ping(LONG, LONG* Count) override {
    *Count = 2;
    return S_OK;
  }
};

TEST(ComBases, CountingIsPerInstance) {
  bool freed = false;
  // With true, the references own the object, so dropping the last one destroys it.
  TSink* counted = NewInterfacedObject<TSink>(true, &freed);
  EXPECT_FALSE(freed);
  ComPtr<ITestSink> held(counted);
  // The ComPtr holds the only reference, because the one taken in the constructor is already gone.
  EXPECT_EQ(counted->RefCount(), 1);
  try {
    // Free refuses an object that still has references: it throws EInvalidPointer and leaves the
    // object alive, which the Ping below proves.
    counted->Free();
    ADD_FAILURE() << "freed while referenced";
  } catch (const EInvalidPointer& e) {
    EXPECT_STREQ(e.what(), "Invalid pointer operation");
  }
  LONG count = 0;
  EXPECT_EQ(held->Ping(0, &count), S_OK);  // the object stays
  // Dropping the last reference is what frees a counted object.
  held.Reset();
  EXPECT_TRUE(freed);

  freed = false;
  // With false, references do not own the object: a temporary ComPtr adds and drops one without
  // freeing it, and only Free ends it.
  TSink* owned = NewInterfacedObject<TSink>(false, &freed);
  ComPtr<ITestSink>(owned).Reset();
  EXPECT_FALSE(freed);
  owned->Free();
  EXPECT_TRUE(freed);

  TNode node;
  ComUnknownPtr unk;
  EXPECT_EQ(node.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  // A TInterface answers AddRef with ULONG(-1) rather than with a count.
  EXPECT_EQ(node.AddRef(), static_cast<ULONG>(-1));
  ComPtr<IDispatch> none;
  // An interface the object does not list gives E_NOINTERFACE.
  EXPECT_EQ(node.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
}

// Server object whose IDispatch side is served by TAutoIntfObjectEx from the ITestServer type info
// in Lib. The echo and Label members return what they were given. Fail throws so that the
// exception mapping can be checked, and the members these tests never call return E_NOTIMPL.
class TServerObject final : public TAutoIntfObjectEx<ITestServer> {
 public:
  TServerObject(ITypeLib* Lib, bool* Freed) : TAutoIntfObjectEx(true, Lib, ITestServer::Iid), FFreed(Freed) {}
  ~TServerObject() override { *FFreed = true; }
  HRESULT EchoInt(LONG Value, LONG* Result) override {
    *Result = Value;
    return S_OK;
  }
  HRESULT EchoStr(const QString& Value, QString* Result) override {
    *Result = Value;
    return S_OK;
  }
  HRESULT EchoVar(const QVariant& Value, QVariant* Result) override {
    *Result = Value;
    return S_OK;
  }
  HRESULT CallSink(ITestSink*, LONG, LONG*) override { return E_NOTIMPL; }
  // Through Invoke this throw comes back as E_UNEXPECTED, with "boom" as the EXCEPINFO
  // description.
  HRESULT Fail(LONG) override { throw std::runtime_error("boom"); }
  HRESULT Sleep(LONG, bool*) override { return E_NOTIMPL; }
  HRESULT get_CallerUid(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Label(QString* Value) override {
    *Value = FLabel;
    return S_OK;
  }
  HRESULT put_Label(const QString& Value) override {
    FLabel = Value;
    return S_OK;
  }
  HRESULT Twice(LONG* Value, DATE* When) override {
    *Value *= 2;
    *When = 1;
    return S_OK;
  }
  HRESULT Consume(const QVariant&, LONG*) override { return E_NOTIMPL; }
  HRESULT WaitForLabel(const QString&, bool*) override { return E_NOTIMPL; }

 private:
  QString FLabel;
  bool* FFreed;
};

// Loads the server's type library straight from its file, and REGKIND_NONE leaves the registry
// untouched. EXPECT_EQ is used because a function that returns a value cannot use ASSERT. On
// failure the pointer comes back empty, and the caller's ASSERT_TRUE stops the test.
ComPtr<ITypeLib> ServerTypeLib() {
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(LoadTypeLibEx(QStringLiteral(COM_TEST_SERVER), REGKIND_NONE, &lib), S_OK);
  return lib;
}

TEST(ComBases, AutomationObjectDispatchesThroughItsTypeInfo) {
  ComPtr<ITypeLib> lib = ServerTypeLib();
  ASSERT_TRUE(lib);
  bool freed = false;
  ComPtr<ITestServer> server(NewInterfacedObject<TServerObject>(lib.Get(), &freed));

  UINT count = 0;
  // One type info is exposed, so index 0 is the only valid one.
  EXPECT_EQ(server->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  // An index past the count gives DISP_E_BADINDEX and leaves the out pointer empty.
  EXPECT_EQ(server->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_FALSE(info);
  EXPECT_EQ(server->GetTypeInfo(0, 0, &info), S_OK);
  EXPECT_TRUE(info);

  DISPID id = 0;
  // Names resolve through the type library, and EchoInt gets dispid 1, the number the Invoke below
  // uses.
  EXPECT_EQ(server->GetIDsOfNames(GUID_NULL, {QStringLiteral("EchoInt")}, 0, &id), S_OK);
  EXPECT_EQ(id, 1);
  DISPPARAMS params{{QVariant(7)}};
  QVariant result;
  // METHOD and PROPERTYGET combined in one flag word still reach EchoInt, whose output lands in
  // result.
  EXPECT_EQ(server->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result, QVariant(7));

  // Both put flags reach put_Label at dispid 8, and each round reads the value back through
  // PROPERTYGET on the same dispid.
  for (WORD put : {DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF}) {
    // The flag's number goes into the text, so each round writes a value the previous round did
    // not, e.g. "label 4" then "label 8".
    const QString label = QStringLiteral("label %1").arg(put);
    DISPPARAMS value{{QVariant(label)}};
    EXPECT_EQ(server->Invoke(8, GUID_NULL, 0, put, &value, nullptr, nullptr, nullptr), S_OK);
    DISPPARAMS none;
    EXPECT_EQ(server->Invoke(8, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.toString(), label);
  }

  DISPPARAMS kind{{QVariant(1)}};
  EXCEPINFO excep;
  // Dispid 5 is Fail: its exception becomes E_UNEXPECTED, and the exception's text is copied into
  // the description.
  EXPECT_EQ(server->Invoke(5, GUID_NULL, 0, DISPATCH_METHOD, &kind, nullptr, &excep, nullptr), E_UNEXPECTED);
  EXPECT_EQ(excep.Description, "boom");

  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(server.As(support), S_OK);
  // The test expects S_OK for GUID_NULL and S_FALSE for the server's own interface id.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(GUID_NULL), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(ITestServer::Iid), S_FALSE);

  // The same object handles exceptions for safe calls, which lets the test feed it exceptions
  // directly.
  auto* handler = dynamic_cast<ComSafeCallHandler*>(server.Get());
  ASSERT_TRUE(handler);
  const HRESULT locked = static_cast<HRESULT>(0x8004A002);
  // An EOleSysError keeps its own error code as the result and posts its message as error info,
  // which GetErrorInfo reads back below.
  EXPECT_EQ(handler->SafeCallException(std::make_exception_ptr(EOleSysError(QStringLiteral("Record 7 is locked."), locked))),
            locked);
  TErrorInfo error;
  ASSERT_EQ(GetErrorInfo(error), S_OK);
  EXPECT_EQ(error.Description, "Record 7 is locked.");
  // Any other exception maps to E_UNEXPECTED.
  EXPECT_EQ(handler->SafeCallException(std::make_exception_ptr(std::runtime_error("boom"))), E_UNEXPECTED);

  // support holds a reference too, so both pointers must be dropped before the object is freed.
  support.Reset();
  server.Reset();
  EXPECT_TRUE(freed);

  try {
    // A complete implementation with empty bodies, used only to construct one with the wrong
    // interface id.
    struct TWrong final : TAutoIntfObjectEx<ITestServer> {
      using TAutoIntfObjectEx::TAutoIntfObjectEx;
      HRESULT EchoInt(LONG, LONG*) override { return S_OK; }
      HRESULT EchoStr(const QString&, QString*) override { return S_OK; }
      HRESULT EchoVar(const QVariant&, QVariant*) override { return S_OK; }
      HRESULT CallSink(ITestSink*, LONG, LONG*) override { return S_OK; }
      HRESULT Fail(LONG) override { return S_OK; }
      HRESULT Sleep(LONG, bool*) override { return S_OK; }
      HRESULT get_CallerUid(LONG*) override { return S_OK; }
      HRESULT get_Label(QString*) override { return S_OK; }
      HRESULT put_Label(const QString&) override { return S_OK; }
      HRESULT Twice(LONG*, DATE*) override { return S_OK; }
      HRESULT Consume(const QVariant&, LONG*) override { return S_OK; }
      HRESULT WaitForLabel(const QString&, bool*) override { return S_OK; }
    };
    // Looking up IID_IDispatch in the server's type library fails, so the constructor throws
    // EOleSysError with TYPE_E_ELEMENTNOTFOUND and the next line is never reached.
    TWrong wrong(true, lib.Get(), IID_IDispatch);
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, TYPE_E_ELEMENTNOTFOUND);
  }
}

TEST(ComBases, NoBusIsServerUnavailable) {
  test::ScopedMachineRoot root;  // no bus runs there
  ComUnknownPtr unk;
  // Without a bus the lookup fails with RPC_E_SERVER_UNAVAILABLE and also posts error info with
  // the matching text.
  EXPECT_EQ(GetActiveObject(CLSID_ComTestServer, nullptr, &unk), RPC_E_SERVER_UNAVAILABLE);
  TErrorInfo error;
  ASSERT_EQ(GetErrorInfo(error), S_OK);
  EXPECT_EQ(error.Description, "The RPC server is unavailable.");
}

TEST(ComBases, ThreadSafeInterfaceGivesEachThreadAPointer) {
  test::ScopedMachineRoot root;
  ComBus bus;
  QString error;
  // The bus serves the machine root, so the server started next registers on it.
  ASSERT_TRUE(bus.Start(root.path(), &error)) << error.toStdString();
  QProcess server;
  server.start(QStringLiteral(COM_TEST_SERVER), {});
  ASSERT_TRUE(server.waitForReadyRead(20000));
  // The server prints one line once its registration is done. Waiting for it keeps GetActiveObject
  // from running ahead, and the line must carry the code 0x00000000.
  ASSERT_TRUE(server.readLine().startsWith("registered 0x00000000"));

  ComUnknownPtr unk;
  ASSERT_EQ(GetActiveObject(CLSID_ComTestServer, nullptr, &unk), S_OK);
  ComPtr<ITestServer> remote;
  ASSERT_EQ(unk.As(remote), S_OK);
  bool freed = false;
  ComPtr<ITestSink> local(NewInterfacedObject<TSink>(true, &freed));

  DWORD remoteCookie = 0;
  {
    // Each handle puts its interface into the global interface table under a cookie; the entry
    // lasts as long as the handle's scope.
    TThreadSafeInterface remoteHandle(remote.Get(), ITestServer::Iid);
    TThreadSafeInterface localHandle(local.Get(), ITestSink::Iid);
    remoteHandle.GetInterface(nullptr);
    remoteCookie = remoteHandle.Cookie();
    // Each handle gets a non-zero cookie of its own.
    EXPECT_NE(remoteCookie, 0u);
    EXPECT_NE(localHandle.Cookie(), remoteCookie);

    ComPtr<ITestServer> same;
    // On the thread that made the handle, the original pointer comes back.
    ASSERT_EQ(remoteHandle.GetInterface(same), S_OK);
    EXPECT_EQ(same.Get(), remote.Get());

    // The worker uses the handles by reference, so it must be joined before they leave scope.
    std::thread worker([&] {
      ComPtr<ITestServer> mine;
      ASSERT_EQ(remoteHandle.GetInterface(mine), S_OK);
      // On another thread the remote object comes back as a different pointer, and calls through
      // it still reach the server.
      EXPECT_NE(mine.Get(), remote.Get());
      LONG value = 0;
      EXPECT_EQ(mine->EchoInt(11, &value), S_OK);
      EXPECT_EQ(value, 11);
      ComPtr<ITestSink> sink;
      ASSERT_EQ(localHandle.GetInterface(sink), S_OK);
      // The in-process sink comes back as the very same pointer, even on the worker thread.
      EXPECT_EQ(sink.Get(), local.Get());
    });
    worker.join();
  }
  ComPtr<ITestServer> revoked;
  // Leaving the scope destroyed both handles and revoked their entries, so the old cookie now
  // gives E_INVALIDARG.
  EXPECT_EQ(GetGlobalInterfaceTable()->GetInterfaceFromGlobal(remoteCookie, ITestServer::Iid,
                                                             reinterpret_cast<void**>(&revoked)),
            E_INVALIDARG);
  server.kill();
  server.waitForFinished();
}

// Reads one value under HKEY_CLASSES_ROOT. It returns an empty string with Found false when the
// key is absent, "<missing>" when the key exists but the value does not, "dword:N" for a REG_DWORD
// and the UTF-16 text otherwise. An empty Name reads the key's default value.
QString ReadString(const QString& Key, const QString& Name, bool* Found = nullptr) {
  HKEY key = nullptr;
  if (Found) *Found = false;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Key.toStdU16String().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  if (Found) *Found = true;
  char16_t data[256] = {};
  // The size is in bytes, as the registry call expects.
  DWORD size = sizeof data;
  DWORD type = 0;
  const LSTATUS rc = RegQueryValueExW(key, Name.toStdU16String().c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return QStringLiteral("<missing>");
  if (type == REG_DWORD) {
    DWORD value = 0;
    // The first four bytes of the buffer hold the DWORD.
    std::memcpy(&value, data, sizeof value);
    return QStringLiteral("dword:%1").arg(value);
  }
  return QString::fromUtf16(data);
}

// Used both as the AppID and as the CLSID; the key strings below spell the same GUID in its braced
// text form.
constexpr GUID kServerAppID{0x684FC04C, 0xF862, 0x4AEA, {0x87, 0xFD, 0x91, 0x28, 0x5B, 0x83, 0x17, 0x1E}};
const QString kAppKey = QStringLiteral("AppID\\{684FC04C-F862-4AEA-87FD-91285B83171E}");
const QString kClsidKey = QStringLiteral("CLSID\\{684FC04C-F862-4AEA-87FD-91285B83171E}");

// The AppID entry named after the running program's file name.
QString FileKey() { return QStringLiteral("AppID\\") + QString::fromStdString(ProgramFilePath().filename().string()); }

TEST(ComBases, AppIDEntries) {
  test::ScopedMachineRoot root;
  // true registers, and the same call with false removes its keys, as the second half shows.
  RegisterComServerAppID(kServerAppID, kServerAppID, QStringLiteral("Dusklane Control Server"), true);
  RegisterAppIDLocalService(QStringLiteral("QuorlinDusklaneControlServer5"), kServerAppID);
  EXPECT_EQ(ReadString(kAppKey, QString()), "Dusklane Control Server");
  // RegisterComServerAppID also writes ROTFlags as the DWORD 1.
  EXPECT_EQ(ReadString(kAppKey, QStringLiteral("ROTFlags")), "dword:1");
  // RegisterAppIDLocalService adds the service name under the same AppID key.
  EXPECT_EQ(ReadString(kAppKey, QStringLiteral("LocalService")), "QuorlinDusklaneControlServer5");
  EXPECT_EQ(ReadString(kClsidKey, QStringLiteral("AppID")), "{684FC04C-F862-4AEA-87FD-91285B83171E}");
  EXPECT_EQ(ReadString(FileKey(), QStringLiteral("AppID")), "{684FC04C-F862-4AEA-87FD-91285B83171E}");

  RegisterComServerAppID(kServerAppID, kServerAppID, QStringLiteral("Dusklane Control Server"), false);
  for (const QString& key : {kAppKey, kClsidKey, FileKey()}) {
    bool found = true;
    // Only the key's presence matters here; the value read is ignored.
    ReadString(key, QString(), &found);
    EXPECT_FALSE(found) << key.toStdString();
  }
}

TEST(ComBases, AppIDRegistrationStopsAtTheFirstFailure) {
  test::ScopedMachineRoot root;
  // Its only job here is to make the registry database exist, so that a trigger can be added to
  // it.
  RegisterAppIDLocalService(QStringLiteral("probe"), GUID_NULL);  // makes registry.db
  // The test makes every new key under CLSID fail.
  sqlite3* db = nullptr;
  // The registry lives in registry.db under the machine root; the trigger below relies on its keys
  // table, where each row holds the id of its parent.
  ASSERT_EQ(sqlite3_open((root / "registry.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse_clsid BEFORE INSERT ON keys WHEN NEW.parent IN "
                         "(SELECT id FROM keys WHERE upper(name) = 'CLSID') BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  HKEY clsid = nullptr;
  // CLSID itself must exist for the trigger's subquery to find its id. Making it is not refused,
  // since the trigger checks only a new key's parent.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &clsid, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(clsid);

  try {
    // The AppID key goes in first, then the CLSID entry, then the file-name entry, and the refusal
    // at the CLSID step throws.
    RegisterComServerAppID(kServerAppID, kServerAppID, QStringLiteral("Dusklane Control Server"), true);
    ADD_FAILURE() << "no exception";
  } catch (const EOleRegistrationError& e) {
    EXPECT_EQ(e.Message(), "Error creating system registry entry");
    EXPECT_NE(e.ErrorCode, 0);
    EXPECT_EQ(e.HelpContext, -1);
  }
  // The key written before the failure stays, and the file-name key that would follow it is never
  // written.
  EXPECT_EQ(ReadString(kAppKey, QString()), "Dusklane Control Server");
  bool found = true;
  ReadString(FileKey(), QString(), &found);
  EXPECT_FALSE(found);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Runs once, before any test.
  RegisterComTest();
  return RUN_ALL_TESTS();
}
