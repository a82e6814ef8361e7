// com-bench: round trips and stream throughput of COM on the machine's bus,
// against plain QtDBus calls of the same shape on the same bus.
//
//   com-bench [--seconds S]
//
// Starts its own bus in a temporary machine root and itself as the server
// (com-bench --serve), then prints calls per second from a worker thread
// (blocking) and from the main (apartment) thread, MB/s (10^6 payload bytes
// per second) for a 1 MiB stream sent to the server, and the ratios of the
// COM layer to plain calls with their goals; each pair is measured in
// alternating blocks. Ends with 0 only when every goal holds.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <thread>

#include "ComTest.h"
#include "ComTestObjects.h"
#include "com/ComBus.h"

namespace {

// Object path and interface of the plain QtDBus twin; the client in main builds every plain call
// from these two and the unique name that the server prints.
const QString kPlainPath = QStringLiteral("/plain");
const QString kPlainInterface = QStringLiteral("bench.Plain");

// Only EchoInt and Consume do work, because they are the two methods the benchmark calls; every
// other method returns E_NOTIMPL. Nothing is printed per call, so the COM side does no output work
// that the plain side skips.
class BenchServer final : public TestComObject<ITestServer> {
 public:
  HRESULT GetTypeInfoCount(UINT* Count) override {
    *Count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // The round-trip probe echoes Value, so the client can check that the reply is the number it
  // sent (7 in main).
  HRESULT EchoInt(LONG Value, LONG* Result) override {
    *Result = Value;
    return S_OK;
  }
  HRESULT EchoStr(const QString&, QString*) override { return E_NOTIMPL; }
  HRESULT EchoVar(const QVariant&, QVariant*) override { return E_NOTIMPL; }
  HRESULT CallSink(ITestSink*, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT Fail(LONG) override { return E_NOTIMPL; }
  HRESULT Sleep(LONG, bool*) override { return E_NOTIMPL; }
  HRESULT get_CallerUid(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Label(QString*) override { return E_NOTIMPL; }
  HRESULT put_Label(const QString&) override { return E_NOTIMPL; }
  HRESULT Twice(LONG*, DATE*) override { return E_NOTIMPL; }
  HRESULT WaitForLabel(const QString&, bool*) override { return E_NOTIMPL; }
  // The stream sink reports the byte length of the payload, which the client compares with the 1
  // MiB it sent.
  HRESULT Consume(const QVariant& Payload, LONG* Size) override {
    *Size = static_cast<LONG>(Payload.toByteArray().size());
    return S_OK;
  }
};

// The same two methods as plain QtDBus: answered at once where they arrive.
class PlainServer final : public QDBusVirtualObject {
 public:
  // Returns no introspection XML, because the benchmark's calls go straight to handleMessage.
  QString introspect(const QString&) const override { return QString(); }
  // Any member other than EchoInt is treated as Consume. Argument 0 is unwrapped and its byte
  // count is sent back as an int. Returning true marks each message as handled.
  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override {
    if (Message.member() == QLatin1String("EchoInt")) {
      Connection.send(Message.createReply(Message.arguments().value(0)));
    } else {
      // The client wraps the payload in a QDBusVariant, so it arrives as one and must be unwrapped
      // twice before toByteArray.
      const QByteArray payload = Message.arguments().value(0).value<QDBusVariant>().variant().toByteArray();
      Connection.send(Message.createReply(QVariant(static_cast<int>(payload.size()))));
    }
    return true;
  }
};

// Child side of the benchmark: it puts both servers in one process on the same bus. It prints two
// lines that main waits for, first the plain connection's unique name and then the registration
// result. The order matters because main stops reading at the registered line.
int Serve(QCoreApplication& app) {
  RegisterComTest();
  // A connection of its own, named "plain", gives the plain server a unique name on the bus, which
  // is printed below for the client.
  QDBusConnection plain = QDBusConnection::connectToBus(ComBusAddress(), QStringLiteral("plain"));
  PlainServer plainServer;
  plain.registerVirtualObject(kPlainPath, &plainServer);
  ComPtr<ITestServer> server(new BenchServer);
  DWORD registration = 0;
  const HRESULT hr = RegisterActiveObject(server.Get(), CLSID_ComTestServer, ACTIVEOBJECT_WEAK, &registration);
  // The flush is needed because stdout to a pipe is buffered, and main blocks in waitForReadyRead
  // until these lines arrive.
  std::printf("plain %s\nregistered 0x%08X\n", qPrintable(plain.baseService()), static_cast<unsigned>(hr));
  std::fflush(stdout);
  // A failed registration ends the child with 1 before exec; main then sees a registered line
  // other than 0x00000000 and gives up.
  return FAILED(hr) ? 1 : app.exec();
}

// Calls per second of Com and of Plain over about Seconds each, in
// alternating blocks of 200 ms, so that a change in the machine's load
// falls on both alike.
struct Rates {
  double Com = 0;
  double Plain = 0;
};

// Even blocks run Com and odd blocks run Plain; the loop stops once both sides together have spent
// 2*Seconds. Example: Seconds=2 gives 4e9 ns, about 20 blocks of 200 ms, 10 per side. Each rate
// divides a side's calls by its own measured time.
Rates Interleaved(double Seconds, const std::function<bool()>& Com, const std::function<bool()>& Plain) {
  constexpr qint64 kBlock = 200'000'000;  // ns
  qint64 calls[2] = {0, 0}, spent[2] = {0, 0};
  const std::function<bool()>* sides[2] = {&Com, &Plain};
  for (int block = 0; spent[0] + spent[1] < static_cast<qint64>(2 * Seconds * 1e9); ++block) {
    const int side = block % 2;
    QElapsedTimer timer;
    timer.start();
    while (timer.nsecsElapsed() < kBlock) {
      // A call that fails or returns a wrong value ends the whole process with 1, so no rate is
      // computed from a broken run.
      if (!(*sides[side])()) {
        std::fprintf(stderr, "com-bench: a call failed\n");
        std::exit(1);
      }
      ++calls[side];
    }
    // The time is read again after the loop, so it includes the last call that crossed the end of
    // the block.
    spent[side] += timer.nsecsElapsed();
  }
  return {calls[0] / (spent[0] / 1e9), calls[1] / (spent[1] / 1e9)};
}

// Runs Measure on a new std::thread and waits for it; capturing result by reference holds because
// join comes before return. That thread is never passed to CoInitializeEx, unlike the main thread.
Rates OnWorker(const std::function<Rates()>& Measure) {
  Rates result;
  std::thread worker([&] { result = Measure(); });
  worker.join();
  return result;
}

// Looks up the running object the child registered and queries it for ITestServer; either failure
// ends the process with 1. Each measuring thread calls this for itself rather than sharing the
// main thread's pointer.
ComPtr<ITestServer> ComServer() {
  ComUnknownPtr unk;
  ComPtr<ITestServer> server;
  if (FAILED(GetActiveObject(CLSID_ComTestServer, nullptr, &unk)) || FAILED(unk.As(server))) {
    std::fprintf(stderr, "com-bench: no server\n");
    std::exit(1);
  }
  return server;
}

}  // namespace

// Parent side: starts the bus and spawns itself with --serve, then waits for the child's two
// lines. It measures worker round trips, then main-thread round trips, then worker streams, and
// prints the results. It kills the child and returns 0 only if all three ratios meet their goals.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (app.arguments().contains(QStringLiteral("--serve"))) return Serve(app);
  double seconds = 2;
  // The at > 0 test skips index 0, the program name; S is the time each side of a pair is
  // measured.
  if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--seconds")); at > 0)
    seconds = app.arguments().value(at + 1).toDouble();

  // The root and the environment variable are set before the bus starts and before the child is
  // spawned, so the child inherits the same machine root.
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/com-bench-XXXXXX"));
  qputenv("DUSKLANE_MACHINE_ROOT", root.path().toLocal8Bit());
  ComBus bus;
  QString error;
  if (!bus.Start(root.path().toStdString(), &error)) {
    std::fprintf(stderr, "com-bench: %s\n", qPrintable(error));
    return 1;
  }
  QProcess serverProcess;
  serverProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
  QString plainName;
  for (;;) {
    // Each line from the child is awaited for up to 20 s; a silent or dead child ends main with 1.
    if (!serverProcess.canReadLine() && !serverProcess.waitForReadyRead(20000)) return 1;
    const QString line = QString::fromUtf8(serverProcess.readLine()).trimmed();
    // mid(6) drops the "plain " prefix, leaving the unique name that the plain calls are addressed
    // to.
    if (line.startsWith(QStringLiteral("plain "))) plainName = line.mid(6);
    if (line.startsWith(QStringLiteral("registered "))) {
      // Only S_OK, printed as 0x00000000, lets the benchmark go on.
      if (line != QStringLiteral("registered 0x00000000")) return 1;
      break;
    }
  }
  RegisterComTest();
  // Only the main thread enters an apartment here; the threads started by OnWorker never call
  // CoInitializeEx.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  QDBusConnection plain = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("plain-client"));
  auto plainCall = [&](const QString& Member, const QVariant& Argument) {
    QDBusMessage call = QDBusMessage::createMethodCall(plainName, kPlainPath, kPlainInterface, Member);
    call << Argument;
    // The call blocks with an INT_MAX ms timeout. Only a ReplyMessage counts as success, so an
    // error reply stops the run through Interleaved.
    return plain.call(call, QDBus::Block, INT_MAX).type() == QDBusMessage::ReplyMessage;
  };

  // Both payloads are built once, before measuring, so their cost is not timed. The plain one is
  // wrapped in a QDBusVariant, the form PlainServer unwraps.
  const QByteArray stream(1024 * 1024, 'x');
  const QVariant payload(stream);
  const QVariant plainPayload = QVariant::fromValue(QDBusVariant(QVariant(stream)));
  auto echo = [](ITestServer* Server) {
    LONG v = 0;
    return SUCCEEDED(Server->EchoInt(7, &v)) && v == 7;
  };
  // The lambdas capture s and the payloads by reference; these outlive the lambdas because
  // Interleaved returns before the enclosing scope ends.
  const Rates worker = OnWorker([&] {
    ComPtr<ITestServer> s = ComServer();
    return Interleaved(seconds, [&] { return echo(s.Get()); }, [&] { return plainCall(QStringLiteral("EchoInt"), 7); });
  });
  ComPtr<ITestServer> mainServer = ComServer();
  const Rates onMain = Interleaved(
      seconds, [&] { return echo(mainServer.Get()); }, [&] { return plainCall(QStringLiteral("EchoInt"), 7); });
  const Rates streams = OnWorker([&] {
    ComPtr<ITestServer> s = ComServer();
    return Interleaved(
        seconds,
        [&] {
          LONG size = 0;
          return SUCCEEDED(s->Consume(payload, &size)) && size == stream.size();
        },
        [&] { return plainCall(QStringLiteral("Consume"), plainPayload); });
  });

  constexpr double kRoundTripGoal = 1.25, kStreamGoal = 0.8;
  // Round trips compare the plain rate with the COM rate, so the ratio is how much longer a COM
  // call takes. For example, 8000 plain and 6400 COM calls/s give 1.25, right at the goal. Streams
  // compare COM with plain, so higher is better: 0.8 means COM moves at least 80% of the plain
  // MB/s.
  const double workerRatio = worker.Plain / worker.Com, mainRatio = onMain.Plain / onMain.Com;
  const double streamRatio = streams.Com / streams.Plain;
  // The payload in units of 10^6 bytes: 1048576/1e6 = 1.048576, so calls per second times mb gives
  // MB/s.
  const double mb = stream.size() / 1e6;
  std::printf("com calls/s, worker thread (blocking): %.0f\n", worker.Com);
  std::printf("plain calls/s, worker thread: %.0f\n", worker.Plain);
  std::printf("com calls/s, main thread (apartment): %.0f\n", onMain.Com);
  std::printf("plain calls/s, main thread: %.0f\n", onMain.Plain);
  std::printf("round-trip ratio com/plain, worker thread: %.2f (goal at most %.2f)\n", workerRatio, kRoundTripGoal);
  std::printf("round-trip ratio com/plain, main thread: %.2f (goal at most %.2f)\n", mainRatio, kRoundTripGoal);
  std::printf("com 1 MiB stream to the server: %.1f MB/s\n", streams.Com * mb);
  std::printf("plain 1 MiB stream to the server: %.1f MB/s\n", streams.Plain * mb);
  std::printf("stream throughput com/plain: %.2f (goal at least %.2f)\n", streamRatio, kStreamGoal);
  // The child runs app.exec until it is killed; waitForFinished reaps it before main returns.
  serverProcess.kill();
  serverProcess.waitForFinished();
  return workerRatio <= kRoundTripGoal && mainRatio <= kRoundTripGoal && streamRatio >= kStreamGoal ? 0 : 1;
}
