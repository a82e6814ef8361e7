// The network folder: network.ini, the machine roots under machines/, and
// the machine hosts that bring machines up and down.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace simnet {

struct MachineDescription {
  std::string name;
  std::string address;
  std::string windows = "10.0";
  std::string productType = "workstation";
  int bits = 64;
  std::string workgroup = "WORKGROUP";
  std::string domain;
  struct Account {
    std::string user, password;
    bool admin = false;
  };
  std::vector<Account> accounts;
  struct Adapter {
    std::string mac, mask;
    std::string address;    // empty: the machine's address
    std::string transport;  // empty: the adapter's TCP/IP transport
    bool dhcp = false;
  };
  std::vector<Adapter> adapters;
  std::vector<std::string> trusted;
  bool remoteRegistryStopped = false;
  std::vector<std::string> sessions;
  bool helperAutomation = false;  // session helpers keep their state under run/helpers
  bool elevated = true;           // "elevated = no": root processes count as not elevated
  std::string dns;
  int platform = 500;
  // The DNS name of its domain, from the description's [domain NAME] dns = ...
  std::string dnsDomain;
  // The directory domains every machine knows: "NAME = dns.name host:port"
  // for each [domain NAME] with dns and ldap (written as [Domains]).
  std::vector<std::string> directoryDomains;
};

// Reads a network description; false with a message.
bool ReadDescription(const std::filesystem::path& file, std::vector<MachineDescription>& machines,
                     std::string& error);
// Writes network.ini and every machine root below `dir`.
bool CreateNetwork(const std::vector<MachineDescription>& machines, const std::filesystem::path& dir,
                   std::string& error);

// The machine names of network.ini, in its order.
std::vector<std::string> MachineNames(const std::filesystem::path& dir);
std::filesystem::path MachineRootOf(const std::filesystem::path& dir, const std::string& name);

// Starts the hosts of `names` in parallel and waits for each to be ready.
bool Up(const std::filesystem::path& dir, const std::vector<std::string>& names, std::string& error);
// Shuts the hosts down and waits for each to end.
bool Down(const std::filesystem::path& dir, const std::vector<std::string>& names, std::string& error);

}  // namespace simnet
