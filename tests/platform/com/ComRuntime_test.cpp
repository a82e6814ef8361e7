// COM across processes on a private bus: this binary is the client, the
// test server runs as its own process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "ComTest.h"
#include "ComTestObjects.h"
#include "TestFolders.h"
#include "com/ComBus.h"

namespace {

// Both point at objects in main's frame that live for the whole run; tests use gBus for the bus
// address.
test::ScopedMachineRoot* gRoot = nullptr;
ComBus* gBus = nullptr;

// One server process; its output lines are the names of the methods it ran.
class Server {
 public:
  // When Root is given it becomes DUSKLANE_MACHINE_ROOT in the child's environment; the
  // constructor blocks until the "registered " line, so Registered holds a code such as
  // "0x00000000", or empty if the server ended or 20 s passed.
  explicit Server(QStringList Args = {}, const std::filesystem::path& Root = {}) {
    if (!Root.empty()) {
      auto env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("DUSKLANE_MACHINE_ROOT"), QString::fromStdString(Root.string()));
      FProcess.setProcessEnvironment(env);
    }
    FProcess.setProgram(QStringLiteral(COM_TEST_SERVER));
    FProcess.setArguments(Args);
    FProcess.start();
    Registered = WaitFor(QStringLiteral("registered "));
  }
  ~Server() {
    // Killed and waited for, so no server outlives its test and the next test's server can take
    // the name.
    FProcess.kill();
    FProcess.waitForFinished();
  }

  // The rest of the first line that starts with Prefix ("" when the server ends first).
  QString WaitFor(const QString& Prefix) {
    // Every line read is kept in FLines for Ran; output is polled in 100 ms waits until the prefix
    // appears, the process ends, or 20 s pass.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      while (FProcess.canReadLine()) {
        const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
        FLines << line;
        if (line.startsWith(Prefix)) return line.mid(Prefix.size());
      }
      if (FProcess.state() == QProcess::NotRunning || timer.elapsed() > 20000) return QString();
      FProcess.waitForReadyRead(100);
    }
  }

  QStringList Ran() {
    // Waits up to 200 ms for more output, then returns the "ran " lines among all lines read so
    // far, including those read by WaitFor.
    FProcess.waitForReadyRead(200);
    while (FProcess.canReadLine()) FLines << QString::fromUtf8(FProcess.readLine()).trimmed();
    return FLines.filter(QStringLiteral("ran "));
  }

  void Kill() {
    FProcess.kill();
    FProcess.waitForFinished();
  }

  QString Registered;

 private:
  QProcess FProcess;
  QStringList FLines;
};

ComPtr<ITestServer> Connect(HRESULT* Result = nullptr) {
  ComUnknownPtr unk;
  // The first failure, lookup or interface query, is what Result receives; on failure the returned
  // pointer is empty.
  HRESULT hr = GetActiveObject(CLSID_ComTestServer, nullptr, &unk);
  ComPtr<ITestServer> server;
  if (SUCCEEDED(hr)) hr = unk.As(server);
  if (Result) *Result = hr;
  return server;
}

QString ErrorText() {
  TErrorInfo info;
  // Empty when the calling thread has no error info.
  return GetErrorInfo(info) == S_OK ? info.Description : QString();
}

class Sink final : public TestComObject<ITestSink> {
 public:
  // Answers after DelayMs, waiting in a local loop.
  HRESULT Ping(LONG DelayMs, LONG* Count) override {
    if (DelayMs > 0) {
      QEventLoop loop;
      QTimer::singleShot(DelayMs, &loop, &QEventLoop::quit);
      // A local loop keeps this thread's events running during the delay, which the minute-long
      // test relies on.
      loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    *Count = ++Pings;
    return S_OK;
  }
  std::atomic<int> Pings{0};
};

TEST(ComCalls, ValuesCrossUnchanged) {
  Server server;
  ASSERT_EQ(server.Registered, "0x00000000");
  HRESULT hr;
  ComPtr<ITestServer> s = Connect(&hr);
  ASSERT_EQ(hr, S_OK);

  LONG i = 0;
  EXPECT_EQ(s->EchoInt(-123456, &i), S_OK);
  EXPECT_EQ(i, -123456);
  const QString text = QString::fromUtf8("Grüße, € und 😀");
  QString echoed;
  EXPECT_EQ(s->EchoStr(text, &echoed), S_OK);
  EXPECT_EQ(echoed, text);

  QByteArray stream(1024 * 1024, '\0');
  // Bytes k*7 vary along the whole megabyte, so a shifted or cut copy would not compare equal.
  for (int k = 0; k < stream.size(); ++k) stream[k] = static_cast<char>(k * 7);
  const struct {
    QVariant sent;
    QVariant back;
  } variants[] = {
      {QVariant(stream), QVariant(stream)},
      {VarNull(), VarNull()},
      {QVariant(), VarNull()},  // Empty travels as Null
      {QVariant(42), QVariant(42)},
      {QVariant(text), QVariant(text)},
      {QVariant::fromValue(UnicodeString{text}), QVariant(text)},
      {QVariant::fromValue(AnsiString{QByteArray("\x80")}), QVariant(QString(QChar(0x20AC)))},
      {VarFromDate(36526.5), VarFromDate(36526.5)},
      {QVariant(true), QVariant(true)},
  };
  for (const auto& v : variants) {
    QVariant back;
    EXPECT_EQ(s->EchoVar(v.sent, &back), S_OK) << VarTypeName(VarType(v.sent)).toStdString();
    EXPECT_EQ(VarType(back), VarType(v.back)) << VarTypeName(VarType(v.sent)).toStdString();
    EXPECT_EQ(back, v.back) << VarTypeName(VarType(v.sent)).toStdString();
  }

  QVariant refused;
  // A Double variant is refused with E_INVALIDARG and an error text naming the type.
  EXPECT_EQ(s->EchoVar(QVariant(1.5), &refused), E_INVALIDARG);
  EXPECT_EQ(ErrorText(), "Variant 'Double' format not supported.");
  // Over the protocol's 64 MiB array limit: refused before sending.
  EXPECT_EQ(s->EchoVar(QVariant(QByteArray(64 * 1024 * 1024 + 1, 'x')), &refused), E_OUTOFMEMORY);
  EXPECT_EQ(ErrorText(), "Not enough memory resources are available to complete this operation.");
  // Nine is the table's rows only: neither the refused Double nor the oversize array ran EchoVar
  // on the server.
  EXPECT_EQ(server.Ran().count(QStringLiteral("ran EchoVar")), 9);

  LONG value = 21;
  DATE when = 0;
  EXPECT_EQ(s->Twice(&value, &when), S_OK);
  EXPECT_EQ(value, 42);
  // Twice doubles its in-out value and fills the date out-parameter.
  EXPECT_EQ(when, 36526.5);

  // On the wire, Null is a variant holding an empty byte array.
  QDBusConnection raw = QDBusConnection::connectToBus(gBus->Address(), QStringLiteral("raw"));
  // Asks the bus daemon for the unique name owning the active object's name, then calls EchoVar on
  // it directly with a variant holding an empty byte array, past the proxy.
  QDBusMessage owner = raw.call(QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
      QStringLiteral("GetNameOwner")) << ActiveObjectBusName(CLSID_ComTestServer));
  QDBusMessage call = QDBusMessage::createMethodCall(owner.arguments().value(0).toString(),
                                                     QStringLiteral("/com/quorlin/Dusklane/ActiveObject"),
                                                     QStringLiteral("com.quorlin.Dusklane.ITestServer"),
                                                     QStringLiteral("EchoVar"));
  call << QVariant::fromValue(QDBusVariant(QVariant(QByteArray())));
  const QDBusMessage reply = raw.call(call);
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  // A reply of signature "v" holding an empty byte array shows Null returns in the same wire form.
  EXPECT_EQ(reply.signature(), "v");
  const QVariant inner = reply.arguments().value(0).value<QDBusVariant>().variant();
  EXPECT_EQ(inner.typeId(), QMetaType::QByteArray);
  EXPECT_TRUE(inner.toByteArray().isEmpty());
  QDBusConnection::disconnectFromBus(QStringLiteral("raw"));
}

TEST(ComCalls, FailuresArriveAsHResults) {
  Server server;
  ComPtr<ITestServer> s = Connect();
  ASSERT_TRUE(s);
  const struct {
    LONG kind;
    HRESULT code;
    const char* text;
  } cases[] = {
      {1, static_cast<HRESULT>(0x8004A002), "Record 7 is locked."},
      {2, E_UNEXPECTED, "boom"},
      {3, E_UNEXPECTED, "code five"},
  };
  for (const auto& c : cases) {
    // Each failure is checked twice: as the raw HRESULT with its error text, then through
    // SafeCallCheck, which must throw EOleException with the same code and text.
    const HRESULT hr = s->Fail(c.kind);
    EXPECT_EQ(hr, c.code) << c.kind;
    EXPECT_EQ(ErrorText(), c.text) << c.kind;
    try {
      SafeCallCheck(s->Fail(c.kind));
      ADD_FAILURE() << "no exception";
    } catch (const EOleException& e) {
      EXPECT_EQ(e.ErrorCode, c.code);
      EXPECT_EQ(e.Message(), c.text);
    }
  }
  LONG i = 0;
  // The connection still answers after the failures.
  EXPECT_EQ(s->EchoInt(5, &i), S_OK);
}

// Calls from many threads at once over the process's one connection, each
// answered with a failure: every thread gets its own answer, and the
// connection's shared state is not written by them all at once (that once
// freed the same error text twice and corrupted the heap).
TEST(ComCalls, FailuresOnManyThreadsAtOnceEachArriveWhole) {
  Server server;
  ASSERT_TRUE(Connect());
  constexpr int kThreads = 8;
  constexpr int kCalls = 1500;
  std::atomic<int> wrong{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread connects for itself, getting its own proxy on that thread.
      if (ComPtr<ITestServer> s = Connect()) {
        for (int i = 0; i < kCalls; ++i) {
          LONG echoed = 0;
          bool right = false;
          // (i + t) % 3 gives neighbouring threads different calls at the same time; any mismatch,
          // or a failed Connect, counts in wrong.
          switch ((i + t) % 3) {
            case 0: right = s->Fail(1) == static_cast<HRESULT>(0x8004A002) && ErrorText() == "Record 7 is locked."; break;
            case 1: right = s->Fail(2) == E_UNEXPECTED && ErrorText() == "boom"; break;
            default: right = s->EchoInt(i, &echoed) == S_OK && echoed == i; break;
          }
          if (!right) ++wrong;
        }
      } else {
        ++wrong;
      }
      ++done;
    });
  // The server writes a line per call: read them while the threads call.
  while (done < kThreads) server.Ran();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(ComCalls, NoServerIsUnavailable) {
  ComUnknownPtr unk;
  EXPECT_EQ(GetActiveObject(CLSID_ComTestServer, nullptr, &unk), MK_E_UNAVAILABLE);
  // With no server running, the lookup fails with MK_E_UNAVAILABLE and leaves the pointer empty.
  EXPECT_FALSE(unk);
}

TEST(ComCalls, KilledServerIsALostConnection) {
  auto server = std::make_unique<Server>();
  ComPtr<ITestServer> s = Connect();
  ASSERT_TRUE(s);
  DWORD cookie = 0;
  ComPtr<IGlobalInterfaceTable> git;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IGlobalInterfaceTable::Iid,
                             reinterpret_cast<void**>(&git)),
            S_OK);
  // The proxy goes through the global interface table so the worker gets its own usable pointer by
  // cookie.
  ASSERT_EQ(git->RegisterInterfaceInGlobal(s.Get(), ITestServer::Iid, &cookie), S_OK);

  std::atomic<HRESULT> during{S_OK};
  std::thread worker([&] {
    ComPtr<ITestServer> mine;
    git->GetInterfaceFromGlobal(cookie, ITestServer::Iid, reinterpret_cast<void**>(&mine));
    bool onMain = false;
    // The 10 s Sleep keeps the call pending on the server when it is killed.
    during = mine ? mine->Sleep(10000, &onMain) : E_POINTER;
  });
  // The line is exactly "ran Sleep", so the rest after the prefix is empty.
  ASSERT_EQ(server->WaitFor(QStringLiteral("ran Sleep")), "");
  server->Kill();
  worker.join();
  git->RevokeInterfaceFromGlobal(cookie);
  // The pending call ends with RPC_E_DISCONNECTED, while later calls on the dead proxy get
  // RPC_E_SERVER_UNAVAILABLE.
  EXPECT_EQ(during.load(), RPC_E_DISCONNECTED);

  LONG i = 0;
  EXPECT_EQ(s->EchoInt(1, &i), RPC_E_SERVER_UNAVAILABLE);
  EXPECT_EQ(ErrorText(), "The RPC server is unavailable.");
  // A transport failure must raise EOleSysError, not EOleException; EOleException is caught first
  // so such a case is reported.
  try {
    SafeCallCheck(s->EchoInt(1, &i));
    ADD_FAILURE() << "no exception";
  } catch (const EOleException&) {
    ADD_FAILURE() << "a transport failure raised EOleException";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, RPC_E_SERVER_UNAVAILABLE);
  }

  Server second;
  ASSERT_EQ(second.Registered, "0x00000000");
  // A new server under the same name does not revive the old proxy: the call still fails and the
  // new server logs no call.
  EXPECT_EQ(s->EchoInt(1, &i), RPC_E_SERVER_UNAVAILABLE);
  EXPECT_TRUE(second.Ran().isEmpty());
}

// Until Condition holds, with this thread's events running; false after 20 s.
bool Eventually(const std::function<bool()>& Condition) {
  // Unlike a plain sleep, this thread's events run between checks, in 10 ms slices with 5 ms
  // pauses, for up to 20 s.
  QElapsedTimer timer;
  timer.start();
  while (!Condition()) {
    if (timer.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

TEST(ComWatch, AServerThatLeavesTheBusIsToldOnceAndAnEndedWatchTellsNothing) {
  auto server = std::make_unique<Server>();
  ComPtr<ITestServer> s = Connect();
  ASSERT_TRUE(s);
  std::atomic<int> told{0}, toldEnded{0};
  std::atomic<QThread*> toldOn{nullptr};
  const DWORD watch = ComWatchServer(s.Get(), [&] {
    toldOn = QThread::currentThread();
    ++told;
  });
  // Two watches on one proxy get distinct nonzero cookies; the second is removed at once and must
  // never fire.
  const DWORD ended = ComWatchServer(s.Get(), [&] { ++toldEnded; });
  ASSERT_NE(watch, 0u);
  ASSERT_NE(ended, 0u);
  EXPECT_NE(watch, ended);
  ComUnwatchServer(ended);
  LONG i = 0;
  EXPECT_EQ(s->EchoInt(1, &i), S_OK);
  EXPECT_EQ(told, 0);

  server->Kill();
  ASSERT_TRUE(Eventually([&] { return told == 1; }));
  // The callback runs on a thread other than the test thread.
  EXPECT_NE(toldOn.load(), QThread::currentThread());

  // A watch on a server that has gone already is told as well.
  std::atomic<int> late{0};
  const DWORD afterwards = ComWatchServer(s.Get(), [&] { ++late; });
  ASSERT_NE(afterwards, 0u);
  ASSERT_TRUE(Eventually([&] { return late == 1; }));

  // A server that takes the name again is another process: nothing more.
  Server second;
  ASSERT_EQ(second.Registered, "0x00000000");
  ComPtr<ITestServer> again = Connect();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->EchoInt(2, &i), S_OK);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(late, 1);
  EXPECT_EQ(toldEnded, 0);
  ComUnwatchServer(watch);
  ComUnwatchServer(afterwards);
  // The same cookie is unwatched twice here, and the test goes on unaffected.
  ComUnwatchServer(afterwards);

  // Only a proxy has a server to watch.
  ComPtr<ITestSink> local(new Sink);
  // A local object is no proxy, so the watch returns 0.
  EXPECT_EQ(ComWatchServer(local.Get(), [] {}), 0u);
}

TEST(ComCalls, SlowCallDoesNotHoldUpOthers) {
  Server server;
  ComPtr<ITestServer> s = Connect();
  ASSERT_TRUE(s);
  std::atomic<int> finished{0};
  std::atomic<int> slowOrder{0};
  std::atomic<bool> slowOnMain{true};
  std::thread slow([&] {
    ComPtr<ITestServer> mine = Connect();
    bool onMain = true;
    if (mine && mine->Sleep(2000, &onMain) == S_OK) slowOnMain = onMain;
    slowOrder = ++finished;
  });
  // The slow Sleep has reached the server before the quick one starts, so finishing first proves
  // the quick call was not queued behind it; onMain false for both shows the server ran them off
  // its main thread.
  ASSERT_EQ(server.WaitFor(QStringLiteral("ran Sleep")), "");
  bool onMain = true;
  EXPECT_EQ(s->Sleep(0, &onMain), S_OK);
  const int quickOrder = ++finished;
  slow.join();
  EXPECT_EQ(quickOrder, 1);
  EXPECT_EQ(slowOrder.load(), 2);
  EXPECT_FALSE(onMain);
  EXPECT_FALSE(slowOnMain.load());
}

// A call made by the handler of a posted event (a queued slot, a callback
// from the server) while events posted with it wait behind it: they are
// handled while the call waits. Here the second event's call gives the
// server the label that the first event's call waits for.
TEST(ComCalls, EventsPostedWithTheCallersAreHandledWhileItsCallWaits) {
  Server server;
  ComPtr<ITestServer> s = Connect();
  ASSERT_TRUE(s);
  // Once a sink has been passed, this thread waits for answers in a loop.
  ComPtr<Sink> sink(new Sink);
  LONG count = 0;
  ASSERT_EQ(s->CallSink(sink.Get(), 0, &count), S_OK);
  ASSERT_EQ(s->put_Label(QStringLiteral("before")), S_OK);

  HRESULT waited = E_FAIL, labelled = E_FAIL;
  bool seen = false;
  int handled = 0;
  QEventLoop both;
  const auto one = [&] {
    // The loop quits after both queued handlers have run.
    if (++handled == 2) both.quit();
  };
  // Posted from inside the loop, both handlers are queued together; the first blocks in
  // WaitForLabel until the label is "after", which only the second sets, so seen true means the
  // second ran while the first's call waited.
  QTimer::singleShot(0, [&] {
    QObject* app = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        app,
        [&] {
          waited = s->WaitForLabel(QStringLiteral("after"), &seen);
          one();
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        app,
        [&] {
          labelled = s->put_Label(QStringLiteral("after"));
          one();
        },
        Qt::QueuedConnection);
  });
  both.exec();
  EXPECT_EQ(waited, S_OK);
  EXPECT_TRUE(seen) << "the second event waited for the first one's call";
  EXPECT_EQ(labelled, S_OK);
}

TEST(ComCalls, SinkAcceptsOnlyWhomItWasPassedTo) {
  Server server;
  ComPtr<ITestServer> s = Connect();
  ASSERT_TRUE(s);
  ComPtr<Sink> sink(new Sink);
  LONG count = 0;
  ASSERT_EQ(s->CallSink(sink.Get(), 0, &count), S_OK);
  EXPECT_EQ(count, 1);

  QProcess send;
  // dbus-send calls Ping on the sink's object path from another connection; it must fail with an
  // HResult error name while Pings stays at the server's one call.
  send.start(QStringLiteral("/usr/bin/dbus-send"),
             {QStringLiteral("--bus=") + gBus->Address(), QStringLiteral("--print-reply"),
              QStringLiteral("--dest=") + ComUniqueName(), ComObjectPath(sink.Get()),
              QStringLiteral("com.quorlin.Dusklane.ITestSink.Ping"), QStringLiteral("int32:0")});
  ASSERT_TRUE(send.waitForFinished(20000));
  EXPECT_NE(send.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(send.readAllStandardError()).contains(QStringLiteral("com.quorlin.Dusklane.HResult.E80070005")));
  EXPECT_EQ(sink->Pings.load(), 1);
}

TEST(ComCalls, SinkAnswersAfterAMinute) {
  Server server;
  ComPtr<ITestServer> s = Connect();
  ASSERT_TRUE(s);
  ComPtr<Sink> sink(new Sink);
  LONG count = 0;
  // The sink waits 60000 ms, yet the server's call succeeds and the connection still serves
  // EchoInt afterwards.
  EXPECT_EQ(s->CallSink(sink.Get(), 60000, &count), S_OK);
  EXPECT_EQ(count, 1);
  LONG i = 0;
  EXPECT_EQ(s->EchoInt(3, &i), S_OK);
  EXPECT_EQ(i, 3);
}

TEST(ComCalls, AccessListDecides) {
  {
    // Even the interface query (the object's introspection) is refused.
    Server server({QStringLiteral("--allow-uids"), QStringLiteral("12345")});
    HRESULT hr = S_OK;
    EXPECT_FALSE(Connect(&hr));
    EXPECT_EQ(hr, E_ACCESSDENIED);
    EXPECT_TRUE(server.Ran().isEmpty());
  }
  Server server({QStringLiteral("--allow-uids"), QStringLiteral("12345,%1").arg(::getuid())});
  ComPtr<ITestServer> s = Connect();
  ASSERT_TRUE(s);
  LONG uid = -1;
  EXPECT_EQ(s->get_CallerUid(&uid), S_OK);
  EXPECT_EQ(uid, static_cast<LONG>(::getuid()));
  // With this uid allowed, get_CallerUid reports it and is the only method run.
  EXPECT_EQ(server.Ran(), QStringList{QStringLiteral("ran get_CallerUid")});
}

TEST(ComCalls, ServerNameOnlyForRootAndAdmins) {
  test::ScopedMachineRoot root;
  QStringList args;
  // As root, the root folder is opened to others and the server runs as uid 65534; otherwise
  // machine.ini names another admin group; either way registration must be refused with the code
  // checked.
  if (::getuid() == 0) {
    ::chmod(root.path().c_str(), 0755);
    args << QStringLiteral("--as-uid") << QStringLiteral("65534");
  } else {
    test::WriteFile(root / "machine.ini", "[COM]\nAdminGroup=nogroup\n");
  }
  ComBus bus;
  QString error;
  ASSERT_TRUE(bus.Start(root.path(), &error)) << error.toStdString();
  ::chmod((root.path() / "run").c_str(), 0755);
  Server server(args, root.path());
  EXPECT_EQ(server.Registered, "0x80070005");
}

TEST(ComBus, RefusesASocketPathOverTheLimit) {
  QString error;
  // "/tmp/" plus 100 characters is 105 bytes; with "/run/com-bus.sock" added the socket path
  // exceeds 107, so no address is given and Start creates nothing.
  const std::filesystem::path longRoot = "/tmp/" + std::string(100, 'r');
  EXPECT_TRUE(ComBusAddress(longRoot, &error).isEmpty());
  EXPECT_TRUE(error.contains(QStringLiteral("longer than 107 bytes"))) << error.toStdString();
  ComBus bus;
  EXPECT_FALSE(bus.Start(longRoot, &error));
  EXPECT_FALSE(std::filesystem::exists(longRoot));
  EXPECT_EQ(ComBusAddress("/tmp/m", &error), "unix:path=/tmp/m/run/com-bus.sock");
}

// The running object table as the control server registers itself.
TEST(RunningObjects, ItemMonikerNamesAClassOnly) {
  ComPtr<IMoniker> moniker;
  // Only the "!" delimiter with a braced class id is accepted, and the display name comes back
  // uppercased; a backslash delimiter, an unbraced id or a plain name give MK_E_SYNTAX and no
  // moniker.
  EXPECT_EQ(CreateItemMoniker(QStringLiteral("!"), QStringLiteral("{684fc04c-f862-4aea-87fd-91285b83171e}"), &moniker),
            S_OK);
  QString name;
  ASSERT_TRUE(moniker);
  moniker->GetDisplayName(&name);
  EXPECT_EQ(name, QStringLiteral("!{684FC04C-F862-4AEA-87FD-91285B83171E}"));
  for (const auto& [delimiter, item] : {std::pair{"\\", "{684FC04C-F862-4AEA-87FD-91285B83171E}"},
                                        std::pair{"!", "684FC04C-F862-4AEA-87FD-91285B83171E"},
                                        std::pair{"!", "Dusklane.Server"}}) {
    ComPtr<IMoniker> bad;
    EXPECT_EQ(CreateItemMoniker(QString::fromLatin1(delimiter), QString::fromLatin1(item), &bad), MK_E_SYNTAX) << item;
    EXPECT_FALSE(bad);
  }
}

TEST(RunningObjects, ExternalLockHoldsOneReference) {
  ComPtr<ITestSink> object(new Sink);
  // AddRef then Release returns the current count without changing it.
  auto count = [&] {
    object->AddRef();
    return object->Release();
  };
  const ULONG before = count();
  EXPECT_EQ(CoLockObjectExternal(object.Get(), TRUE, TRUE), S_OK);
  EXPECT_EQ(count(), before + 1);
  EXPECT_EQ(CoLockObjectExternal(object.Get(), FALSE, TRUE), S_OK);
  EXPECT_EQ(count(), before);
  // An unlock without a lock drops nothing.
  EXPECT_EQ(CoLockObjectExternal(object.Get(), FALSE, TRUE), E_INVALIDARG);
  EXPECT_EQ(count(), before);
}

}  // namespace

int main(int argc, char** argv) {
  // The application object comes first, since the bus and event loops need it; gtest then strips
  // its own flags.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // One machine root and bus serve the whole run; tests needing their own root start another.
  test::ScopedMachineRoot root;
  ComBus bus;
  QString error;
  if (!bus.Start(root.path(), &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  gRoot = &root;
  gBus = &bus;
  RegisterComTest();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  return RUN_ALL_TESTS();
}
