// The simulated machine's own description: machine.ini in the machine root.
//
//   [Machine]  Name, Windows (major.minor), ProductType (workstation, server
//              or dc), PlatformId, Is64Bit, Domain or Workgroup
//   [Adapter1..n]  Guid, Mac, Address, Mask, Dhcp, Transport (the name its
//              workstation transport shows; "\Device\NetBT_Tcpip_<Guid>"
//              when not set)
//   [NetBIOS]  BusyAnswers: how many adapter-status queries the machine's
//              host answers "too many commands" before it answers them
//   [Power]    <Call>=<code>: makes that power call fail with that code
//
// Without the file the machine is the host's name (15 characters, upper
// case), Windows 10.0 workstation, 64-bit, in the workgroup "WORKGROUP".
// Nothing here ever falls back to the real computer's services.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "win/WinTypes.h"

struct MachineAdapter {
  std::u16string guid;     // "{...}"
  std::u16string mac;      // as written, e.g. "00-11-22-33-44-55"
  std::u16string address;  // dotted IPv4
  std::u16string mask;
  bool dhcp = false;
  std::u16string transport;  // empty: the TCP/IP transport of the adapter

  std::u16string TransportName() const {
    return transport.empty() ? u"\\Device\\NetBT_Tcpip_" + guid : transport;
  }
};

enum class MachineProductType { Workstation, Server, DomainController };

struct MachineConfig {
  std::u16string name;
  DWORD majorVersion = 10;
  DWORD minorVersion = 0;
  MachineProductType productType = MachineProductType::Workstation;
  DWORD platformId = 2;
  bool is64Bit = true;
  bool inDomain = false;
  std::u16string domainOrWorkgroup = u"WORKGROUP";
  std::u16string dnsDomain;
  // Whether machine.ini names a domain or a workgroup at all.
  bool groupConfigured = false;
  std::vector<MachineAdapter> adapters;
  // [Power]: call name (upper case) -> the error it answers with.
  std::map<std::string, DWORD> powerFailures;
  // [Fail] <Call> = <code>: that call fails with the code (names upper case).
  std::map<std::string, DWORD> callFailures;
  // [Test] Elevated=no: a process of uid 0 is still not elevated, so that
  // tests run as root can take the road of an ordinary user.
  bool elevationDenied = false;

  // Whether the configured Windows version is at least major.minor.
  bool VersionAtLeast(DWORD major, DWORD minor) const {
    return majorVersion > major || (majorVersion == major && minorVersion >= minor);
  }
};

// The machine of the current machine root, read from machine.ini each time
// (the file is small and tests change it).
MachineConfig LoadMachineConfig();

// Whether a server name given to an API means this machine: empty, or its
// name with or without a leading "\\\\" (without regard to case).
bool IsLocalMachineName(const char16_t* name);

// A section of an INI file: key -> value, keys without regard to the case of
// A to Z (stored upper case). Sections likewise.
using IniSection = std::map<std::string, std::string>;
std::map<std::string, IniSection> ReadIniFile(const std::string& path);
