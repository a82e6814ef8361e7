/*
 * Lets one process bring forward a window that it or another process registered under a class
 * name. RegisterWindowClass creates a window marker and a local socket named "<class>.<pid>.sock"
 * in the marker folder, and serves one-line "activate" requests on it. Destroying the window
 * removes the marker, the socket and the registry entry. SendActivateToWindowClass activates this
 * process's own windows directly. Otherwise it locates the socket, sends "activate" and waits for
 * "ok". ActivateWindow raises the widget and runs the event loop until the window system reports
 * it active.
 */
#include "widgets/WindowClass.h"

#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

#include <map>

#include "win/KnownFolders.h"
#include "win/Messages.h"

namespace {

QString MarkerFolder() { return QString::fromStdString((MachineRoot() / "run" / "windows").string()); }

QString SocketPath(const QString& ClassName, qint64 Pid) {
  return MarkerFolder() + QStringLiteral("/%1.%2.sock").arg(ClassName).arg(Pid);
}

// This process's registered windows by class name as registered.
std::map<QString, QPointer<QWidget>>& Registered() {
  // Allocated and never freed, so the map still exists when destroyed handlers run late in
  // shutdown.
  static auto* windows = new std::map<QString, QPointer<QWidget>>;
  return *windows;
}

// The socket file of a class of process Pid; the class compares without
// regard to the case of A to Z, as FindWindowW does.
QString FindSocket(const QString& ClassName, qint64 Pid) {
  // Pid 4242 gives ".4242.sock"; the file "Main.4242.sock" is chopped to "Main" and matches
  // "main".
  const QString suffix = QStringLiteral(".%1.sock").arg(Pid);
  // QDir::System is needed because a socket is not a regular file, and Files alone would skip it.
  const QStringList files = QDir(MarkerFolder()).entryList({QStringLiteral("*") + suffix}, QDir::System | QDir::Files);
  for (const QString& file : files)
    if (file.chopped(suffix.size()).compare(ClassName, Qt::CaseInsensitive) == 0)
      return MarkerFolder() + QLatin1Char('/') + file;
  return QString();
}

void Serve(QLocalServer* Server, QPointer<QWidget> Window) {
  QObject::connect(Server, &QLocalServer::newConnection, Server, [Server, Window] {
    while (QLocalSocket* client = Server->nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, client, [client, Window] {
        // A partial line stays buffered until a later readyRead completes it.
        if (!client->canReadLine()) return;
        const QByteArray line = client->readLine().trimmed();
        const bool ok = line == "activate" && Window;
        client->write(ok ? "ok\n" : "error\n");
        client->flush();
        // The answer goes first: the activation may take a moment. It runs
        // after this handler, for its wait runs the event loop: a caller
        // that hangs up then would free this connection under its own
        // handler.
        if (ok)
          QMetaObject::invokeMethod(
              Window, [Window] { ActivateWindow(Window); }, Qt::QueuedConnection);
      });
    }
  });
}

}  // namespace

bool RegisterWindowClass(QWidget* Window, const QString& ClassName) {
  // The name becomes a file name in the marker folder, so "/" and the names "." and ".." are
  // refused.
  if (!Window || ClassName.isEmpty() || ClassName.contains(QLatin1Char('/')) || ClassName == QLatin1String(".") ||
      ClassName == QLatin1String(".."))
    return false;
  const std::u16string name = ClassName.toStdU16String();
  if (!CreateWindowMarker(name.c_str())) return false;
  const QString path = SocketPath(ClassName, ::getpid());
  // Clears a socket file left at this path, which would otherwise make listen fail.
  QLocalServer::removeServer(path);
  // Parented to the window, so the server is deleted along with it.
  auto* server = new QLocalServer(Window);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    delete server;
    // Undoes the marker so that a failed registration leaves nothing behind.
    RemoveWindowMarker(name.c_str());
    return false;
  }
  Registered()[ClassName] = Window;
  Serve(server, Window);
  // Captures copies because the window is already going away when this runs.
  QObject::connect(Window, &QObject::destroyed, [ClassName, name, path] {
    RemoveWindowMarker(name.c_str());
    QLocalServer::removeServer(path);
    Registered().erase(ClassName);
  });
  return true;
}

bool SendActivateToWindowClass(const QString& ClassName, int TimeoutMs) {
  // A connection to this process's own server could stall, since the blocking waits below hold the
  // thread that would answer.
  for (const auto& [registered, window] : Registered())
    if (window && registered.compare(ClassName, Qt::CaseInsensitive) == 0) return ActivateWindow(window);
  const std::u16string name = ClassName.toStdU16String();
  HWND found = FindWindowW(name.c_str(), nullptr);
  if (!found) return false;
  // The value FindWindowW returns is used as the process id in the socket name.
  const QString path = FindSocket(ClassName, reinterpret_cast<std::intptr_t>(found));
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(TimeoutMs)) return false;
  socket.write("activate\n");
  if (!socket.waitForBytesWritten(TimeoutMs)) return false;
  // One deadline spans all reads: with 500 ms and a first chunk after 300 ms, the rest of the line
  // gets 200 ms.
  QDeadlineTimer deadline(TimeoutMs);
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
  }
  return socket.readLine().trimmed() == "ok";
}

bool ActivateWindow(QWidget* Window) {
  if (!Window) return false;
  if (Window->isMinimized()) Window->showNormal();
  // An already active window returns here without raising it or alerting.
  if (Window->isActiveWindow()) return true;
  Window->raise();
  Window->activateWindow();
  QApplication::alert(Window);
  // Activation arrives through the window system: wait for it a moment.
  QDeadlineTimer deadline(1000);
  while (!Window->isActiveWindow() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return Window->isActiveWindow();
}
