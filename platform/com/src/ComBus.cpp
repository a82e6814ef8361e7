/*
 * Starts and stops a private dbus-daemon for one machine root, listening on a Unix socket in the
 * root's run directory. Start derives the address from the root, resolves the COM admin group from
 * machine.ini, writes a bus configuration that reserves the system's service names to root and
 * that group, then forks the daemon and waits until it prints its address. The daemon's pid and
 * the address stay in the ComBus until Stop terminates and reaps it. Start calls Stop first, so
 * one ComBus runs at most one daemon.
 */
#include "com/ComBus.h"

#include <QSettings>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "win/KnownFolders.h"

namespace {

constexpr char kDaemon[] = "/usr/bin/dbus-daemon";

bool Fail(QString* Error, const QString& Reason) {
  if (Error) *Error = Reason;
  return false;
}

// The socket's place is fixed under the root, so ComBusAddress and Start agree on it without
// sharing any state.
std::filesystem::path SocketPath(const std::filesystem::path& Root) { return Root / "run" / "com-bus.sock"; }

// Escapes ampersands, angle brackets and quotes, so a socket path or group name cannot break the
// generated XML.
QString XmlEscape(const QString& Text) { return Text.toHtmlEscaped(); }

QString GroupName(gid_t Gid) {
  if (const group* g = ::getgrgid(Gid)) return QString::fromLocal8Bit(g->gr_name);
  return QString();
}

// Whether something answers on the socket.
bool Listening(const std::filesystem::path& Socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Start has already checked through ComBusAddress that the path fits in sun_path, so the copy is
  // not truncated there.
  std::strncpy(addr.sun_path, Socket.c_str(), sizeof addr.sun_path - 1);
  // A successful connect means a daemon accepts on the socket; a leftover socket file with no
  // listener refuses, and Start then removes it.
  const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return answered;
}

}  // namespace

QString ComBusAddress(const std::filesystem::path& Root, QString* Error) {
  const std::string socket = SocketPath(std::filesystem::absolute(Root)).string();
  // sun_path must also hold the terminating NUL, so the path gets one byte less than the field's
  // size.
  if (socket.size() > sizeof(sockaddr_un{}.sun_path) - 1) {
    Fail(Error, QStringLiteral("The bus socket path %1 is longer than 107 bytes, the limit of a Unix socket.")
                    .arg(QString::fromStdString(socket)));
    return QString();
  }
  return QStringLiteral("unix:path=") + QString::fromStdString(socket);
}

QString ComBusAddress(QString* Error) { return ComBusAddress(MachineRoot(), Error); }

gid_t ComAdminGroup(const std::filesystem::path& Root) {
  const QSettings ini(QString::fromStdString((Root / "machine.ini").string()), QSettings::IniFormat);
  const QString name = ini.value(QStringLiteral("COM/AdminGroup")).toString();
  if (!name.isEmpty()) {
    if (const group* g = ::getgrnam(name.toLocal8Bit().constData())) return g->gr_gid;
    // A named group that does not exist yields the -1 sentinel, which Start refuses; only an
    // absent or empty setting falls back to the process's own group.
    return static_cast<gid_t>(-1);
  }
  return ::getgid();
}

bool ComBus::Start(const std::filesystem::path& RootIn, QString* Error) {
  Stop();
  const std::filesystem::path root = std::filesystem::absolute(RootIn);
  const QString address = ComBusAddress(root, Error);
  if (address.isEmpty()) return false;
  const gid_t admin = ComAdminGroup(root);
  const QString group = admin == static_cast<gid_t>(-1) ? QString() : GroupName(admin);
  // Also covers a gid with no group entry, for which GroupName returns an empty name.
  if (group.isEmpty()) return Fail(Error, QStringLiteral("The admin group of the machine does not exist."));

  std::error_code ec;
  std::filesystem::create_directories(root / "run", ec);
  const std::filesystem::path socket = SocketPath(root);
  // A live daemon on the socket is left running; only a stale socket file is removed, so the new
  // daemon can bind.
  if (Listening(socket)) return Fail(Error, QStringLiteral("A bus already runs at %1.").arg(address));
  std::filesystem::remove(socket, ec);

  const std::filesystem::path conf = root / "run" / "com-bus.conf";
  {
    std::ofstream out(conf, std::ios::trunc);
    // Anyone may connect, send and own names except those under the reserved prefix, which only
    // root and the admin group may own; the limits set the reply timeout, pending replies per
    // connection and the largest message.
    out << QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <listen>unix:path=%1</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n"
               "    <allow send_destination=\"*\"/>\n"
               "    <allow receive_sender=\"*\"/>\n"
               "    <allow own=\"*\"/>\n"
               "    <deny own_prefix=\"com.quorlin.Dusklane\"/>\n"
               "  </policy>\n"
               "  <policy user=\"root\">\n"
               "    <allow own_prefix=\"com.quorlin.Dusklane\"/>\n"
               "  </policy>\n"
               "  <policy group=\"%2\">\n"
               "    <allow own_prefix=\"com.quorlin.Dusklane\"/>\n"
               "  </policy>\n"
               "  <limit name=\"reply_timeout\">2147483647</limit>\n"
               "  <limit name=\"max_replies_per_connection\">50000</limit>\n"
               "  <limit name=\"max_message_size\">134217728</limit>\n"
               "</busconfig>\n")
               .arg(XmlEscape(QString::fromStdString(socket.string())), XmlEscape(group))
               .toStdString();
    if (!out) return Fail(Error, QStringLiteral("Cannot write %1.").arg(QString::fromStdString(conf.string())));
  }

  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the daemon; only the copy that dup2 makes on descriptor
  // 3 lacks the flag and survives execve.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(Error, QStringLiteral("pipe failed"));
  const std::string confArg = "--config-file=" + conf.string();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return Fail(Error, QStringLiteral("fork failed"));
  }
  if (pid == 0) {
    // The bus ends with the process that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The address goes to descriptor 3; nothing else is inherited.
    if (::dup2(fds[1], 3) < 0) ::_exit(127);
    // Standard input and output go to /dev/null, while standard error stays inherited.
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
    }
    const char* argv[] = {kDaemon, "--nofork", confArg.c_str(), "--print-address=3", nullptr};
    // A fixed environment, so the daemon inherits none of the caller's variables.
    const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
    ::execve(kDaemon, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string printed;
  char buffer[256];
  // Reads until the first newline, which the daemon prints once it listens; end of file or an
  // error before it means the daemon exited or never ran.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    printed.append(buffer, static_cast<std::size_t>(n));
    if (printed.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  // The printed text only signals readiness; the address kept is the one computed from the root.
  if (printed.find('\n') == std::string::npos) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return Fail(Error, QStringLiteral("The bus daemon did not start."));
  }
  FPid = pid;
  FAddress = address;
  return true;
}

void ComBus::Stop() {
  if (FPid <= 0) return;
  ::kill(FPid, SIGTERM);
  // Retries the wait when a signal interrupts it, so the daemon is reaped and leaves no zombie.
  while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
  FAddress.clear();
}
