#include "win/Directory.h"

#include <cstdlib>
#include <sstream>

#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/WinStrings.h"

namespace {

std::optional<DirectoryDomain> ParseDomainLine(const std::string& key, const std::string& value) {
  std::istringstream words(value);
  std::string dns, server, rest;
  if (key.empty() || !(words >> dns >> server) || (words >> rest)) return std::nullopt;
  DirectoryDomain d;
  d.netbiosName = Utf8ToUtf16(key);
  d.dnsName = Utf8ToUtf16(dns);
  std::size_t colon = server.rfind(':');
  if (colon != std::string::npos) {
    const std::string digits = server.substr(colon + 1);
    char* end = nullptr;
    unsigned long port = std::strtoul(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || port == 0 || port > 65535) return std::nullopt;
    d.port = static_cast<unsigned short>(port);
    server.resize(colon);
  }
  if (server.empty()) return std::nullopt;
  d.host = Utf8ToUtf16(server);
  return d;
}

}  // namespace

std::vector<DirectoryDomain> DirectoryDomains() {
  std::vector<DirectoryDomain> domains;
  auto ini = ReadIniFile((MachineRoot() / "machine.ini").string());
  for (const auto& [key, value] : ini["DOMAINS"])
    if (auto d = ParseDomainLine(key, value)) domains.push_back(std::move(*d));
  return domains;
}

std::optional<DirectoryDomain> FindDirectoryDomain(std::u16string_view name) {
  if (name.empty()) return std::nullopt;
  for (auto& d : DirectoryDomains())
    if (SameTextAZ(d.netbiosName, name) || SameTextAZ(d.dnsName, name)) return d;
  return std::nullopt;
}
