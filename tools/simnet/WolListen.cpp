// simnet wol-listen: the network cards of the simulated machines. Listens on
// the loopback addresses of the network (each machine's, each subnet's
// directed broadcast, 127.0.0.1) and prints every datagram; a magic packet
// that names an adapter of a machine that is off starts that machine.
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Network.h"
#include "Tools.h"
#include "win/Machine.h"

namespace simnet {

namespace {

// Set by OnSignal and read by the receive loop, which checks it at least every 200 ms.
std::atomic<bool> g_stop{false};

// Only sets the flag: the loop notices it because poll either times out or returns early when the
// signal interrupts it.
void OnSignal(int) { g_stop = true; }

// Formats six bytes as upper-case hex pairs joined by dashes, the same form NormalMac produces, so
// packet MACs and machine.ini MACs compare as equal strings.
std::string MacText(const unsigned char* bytes) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                bytes[5]);
  return text;
}

// The MAC a magic packet carries: six 0xFF, then one MAC sixteen times.
bool MagicPacketMac(const unsigned char* data, std::size_t size, std::string& mac) {
  // 102 bytes is the 6-byte 0xFF header plus 16 copies of a 6-byte MAC; longer datagrams are
  // accepted and the extra bytes are ignored.
  if (size < 102) return false;
  for (int i = 0; i < 6; ++i)
    if (data[i] != 0xFF) return false;
  // Copies 1 to 15 are each compared with copy 0; any difference rejects the packet.
  for (int copy = 1; copy < 16; ++copy)
    if (std::memcmp(data + 6, data + 6 + copy * 6, 6) != 0) return false;
  mac = MacText(data + 6);
  return true;
}

// "00:1a-2B..." as "00-1A-2B-..."; empty when it is not six pairs.
std::string NormalMac(const std::string& text) {
  // Every character that is not a hex digit is dropped, so any separator (or none) is accepted:
  // "00:1a:2B:3c:4D:5e" gives "00-1A-2B-3C-4D-5E".
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(static_cast<char>(std::toupper(c)));
  if (digits.size() != 12) return {};
  std::string mac;
  for (int i = 0; i < 6; ++i) mac += (i ? "-" : "") + digits.substr(i * 2, 2);
  return mac;
}

}  // namespace

// Binds one UDP socket per loopback address, then loops until SIGINT or SIGTERM, printing a line
// per datagram and bringing up a machine whose MAC is in a magic packet. Returns 2 for usage
// errors, 1 if any bind fails, 0 on a signalled stop.
int WolListenCommand(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  unsigned long port = 9;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size()) {
      // A non-numeric value parses as 0 and is rejected below as a bad port; "--port" with no
      // value, or any other word, prints usage.
      port = std::strtoul(args[++i].c_str(), nullptr, 10);
    } else {
      std::cerr << "usage: simnet [-n DIR] wol-listen [--port P]\n";
      return 2;
    }
  }
  if (port == 0 || port > 65535) {
    std::cerr << "simnet: bad port\n";
    return 2;
  }

  // Addresses to listen on and the machine of every MAC.
  std::set<std::string> addresses{"127.0.0.1"};
  std::map<std::string, std::string> machineOfMac;
  for (const std::string& name : MachineNames(dir)) {
    auto ini = ReadIniFile((MachineRootOf(dir, name) / "machine.ini").string());
    if (ini["HOST"].contains("ADDRESS")) addresses.insert(ini["HOST"]["ADDRESS"]);
    // Adapters are read as ADAPTER1, ADAPTER2, ... and the scan stops at the first missing number.
    for (int i = 1; ini.contains("ADAPTER" + std::to_string(i)); ++i) {
      IniSection& adapter = ini["ADAPTER" + std::to_string(i)];
      in_addr address{}, mask{};
      if (inet_pton(AF_INET, adapter["ADDRESS"].c_str(), &address) == 1) {
        addresses.insert(adapter["ADDRESS"]);
        if (inet_pton(AF_INET, adapter["MASK"].c_str(), &mask) == 1) {
          in_addr broadcast{address.s_addr | ~mask.s_addr};
          addresses.insert(inet_ntoa(broadcast));
        }
      }
      std::string mac = NormalMac(adapter["MAC"]);
      // emplace keeps the first machine listed for a MAC that appears twice.
      if (!mac.empty()) machineOfMac.emplace(mac, name);
    }
  }

  std::vector<pollfd> fds;
  std::vector<std::string> boundTo;
  for (const std::string& text : addresses) {
    in_addr address{};
    // Only 127.x.x.x addresses are bound; any other address from machine.ini is skipped.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) continue;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr = address;
    int one = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // One failed bind ends the command: every socket opened so far is closed.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      std::cerr << "simnet: cannot listen on " << text << ":" << port << ": " << std::strerror(errno) << "\n";
      if (fd >= 0) ::close(fd);
      for (auto& p : fds) ::close(p.fd);
      return 1;
    }
    fds.push_back({fd, POLLIN, 0});
    boundTo.push_back(text);
  }

  struct sigaction action{};
  action.sa_handler = OnSignal;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  std::cout << "listening on port " << port << ":";
  for (auto& a : boundTo) std::cout << " " << a;
  std::cout << std::endl;

  while (!g_stop) {
    // A timeout or an interrupted poll just loops back, so g_stop is checked again.
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      unsigned char data[2048];
      ssize_t n = ::recv(fds[i].fd, data, sizeof data, 0);
      // A failed recv skips only this socket; the others are still read in this round.
      if (n < 0) continue;
      std::string mac, machine;
      bool magic = MagicPacketMac(data, static_cast<std::size_t>(n), mac);
      if (magic && machineOfMac.contains(mac)) machine = machineOfMac[mac];
      // Tab-separated fields: the bound address, the byte count, the packet's MAC or "-", and the
      // matching machine or "-".
      std::cout << "datagram\t" << boundTo[i] << "\t" << n << "\t" << (magic ? mac : "-") << "\t"
                << (machine.empty() ? "-" : machine) << std::endl;
      if (machine.empty()) continue;
      std::string error;
      std::filesystem::path root = MachineRootOf(dir, machine);
      // A machine counts as on when its run/ready file exists; packets for a machine that is on
      // are printed and otherwise ignored.
      bool wasOn = std::filesystem::exists(root / "run" / "ready");
      if (wasOn) continue;
      if (Up(dir, {machine}, error))
        std::cout << "started\t" << machine << std::endl;
      else
        std::cout << "failed\t" << machine << "\t" << error << std::endl;
    }
  }
  for (auto& p : fds) ::close(p.fd);
  return 0;
}

}  // namespace simnet
