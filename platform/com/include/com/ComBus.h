// The machine's private bus: a dbus-daemon with its own configuration in the
// machine root (run/com-bus.conf, socket run/com-bus.sock).
//
// EXTERNAL authentication; any local user may connect; names beginning
// com.quorlin.Dusklane. only for root and the admin group (AdminGroup in
// [COM] of machine.ini, else the primary group of the user who starts the
// bus); no eavesdropping; no activation; replies never time out.
#pragma once

#include <QString>

#include <sys/types.h>

#include <filesystem>

#include "win/WinTypes.h"

// The bus address of the machine root ("unix:path=<root>/run/com-bus.sock").
// Empty, with a reason, when the socket path is too long for a Unix socket.
QString ComBusAddress(const std::filesystem::path& Root, QString* Error = nullptr);
// The address of this process's machine (DUSKLANE_MACHINE_ROOT).
QString ComBusAddress(QString* Error = nullptr);

// The admin group's id by machine.ini, or the primary group of this process.
gid_t ComAdminGroup(const std::filesystem::path& Root);

class ComBus {
 public:
  ComBus() = default;
  ComBus(const ComBus&) = delete;
  ComBus& operator=(const ComBus&) = delete;
  ~ComBus() { Stop(); }

  // Writes the configuration and starts the daemon; returns once it has
  // printed its address. False with a reason.
  bool Start(const std::filesystem::path& Root, QString* Error = nullptr);
  void Stop();
  bool Running() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  const QString& Address() const { return FAddress; }

 private:
  pid_t FPid = -1;
  QString FAddress;
};
