/*
 * Parses machine.ini from the machine root into upper-cased sections and keys, and builds a
 * MachineConfig from it: computer name, Windows version, product type, domain or workgroup,
 * numbered adapter sections and the failure tables POWER, FAIL and TEST. Each LoadMachineConfig
 * call reads the file again, so edits show on the next call.
 */
#include "win/Machine.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "win/KnownFolders.h"
#include "win/WinStrings.h"

namespace {

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool ParseBool(const std::string& value) {
  std::string v = Upper(value);
  return v == "1" || v == "TRUE" || v == "YES";
}

// Base 0: "0x10" gives 16, "010" gives 8 and "10" gives 10; text that does not parse gives 0.
DWORD ParseCode(const std::string& value) {
  return static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0));
}

// First label of the host name, upper-cased and cut to 15 characters: "build-server-longname.lan"
// gives "BUILD-SERVER-LO". An error or an empty result gives LOCALHOST.
std::u16string HostComputerName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return u"LOCALHOST";
  std::string name(host);
  name = name.substr(0, name.find('.'));
  name = Upper(name.substr(0, 15));
  return Utf8ToUtf16(name.empty() ? "LOCALHOST" : name);
}

}  // namespace

// A file that cannot be opened yields an empty map. Keys before any header go into section "", a
// repeated key keeps its last value, and lines without '=' are skipped.
std::map<std::string, IniSection> ReadIniFile(const std::string& path) {
  std::map<std::string, IniSection> sections;
  std::ifstream in(path);
  std::string line, section;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // "[ adapter1 ]" becomes ADAPTER1; the section is created even when it has no keys, so the
    // ADAPTERn numbering stays unbroken.
    if (line.front() == '[' && line.back() == ']') {
      section = Upper(Trim(line.substr(1, line.size() - 2)));
      sections[section];
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    sections[section][Upper(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
  }
  return sections;
}

MachineConfig LoadMachineConfig() {
  MachineConfig config;
  config.name = HostComputerName();
  auto ini = ReadIniFile((MachineRoot() / "machine.ini").string());

  const IniSection& machine = ini["MACHINE"];
  // Missing and empty values both give null, so "NAME=" keeps the host name.
  auto get = [&machine](const char* key) -> const std::string* {
    auto it = machine.find(key);
    return it == machine.end() || it->second.empty() ? nullptr : &it->second;
  };
  if (auto* v = get("NAME")) config.name = Utf8ToUtf16(*v);
  // "6.1" gives 6 and 1; "10" gives 10 and 0.
  if (auto* v = get("WINDOWS")) {
    char* end = nullptr;
    config.majorVersion = static_cast<DWORD>(std::strtoul(v->c_str(), &end, 10));
    config.minorVersion = (end && *end == '.') ? static_cast<DWORD>(std::strtoul(end + 1, nullptr, 10)) : 0;
  }
  if (auto* v = get("PRODUCTTYPE")) {
    std::string type = Upper(*v);
    config.productType = type == "SERVER" ? MachineProductType::Server
                         : type == "DC"   ? MachineProductType::DomainController
                                          : MachineProductType::Workstation;
  }
  if (auto* v = get("PLATFORMID")) config.platformId = ParseCode(*v);
  if (auto* v = get("IS64BIT")) config.is64Bit = ParseBool(*v);
  // DOMAIN wins over WORKGROUP, and only DOMAIN sets inDomain.
  if (auto* v = get("DOMAIN")) {
    config.inDomain = true;
    config.groupConfigured = true;
    config.domainOrWorkgroup = Utf8ToUtf16(*v);
  } else if (auto* w = get("WORKGROUP")) {
    config.groupConfigured = true;
    config.domainOrWorkgroup = Utf8ToUtf16(*w);
  }
  if (auto* v = get("DNSDOMAIN")) config.dnsDomain = Utf8ToUtf16(*v);

  // Stops at the first missing number: without ADAPTER3, ADAPTER4 is never read.
  for (int i = 1;; ++i) {
    auto it = ini.find("ADAPTER" + std::to_string(i));
    if (it == ini.end()) break;
    const IniSection& s = it->second;
    auto value = [&s](const char* key) {
      auto found = s.find(key);
      return found == s.end() ? std::u16string() : Utf8ToUtf16(found->second);
    };
    MachineAdapter adapter;
    adapter.guid = value("GUID");
    adapter.mac = value("MAC");
    adapter.address = value("ADDRESS");
    adapter.mask = value("MASK");
    adapter.transport = value("TRANSPORT");
    auto dhcp = s.find("DHCP");
    adapter.dhcp = dhcp != s.end() && ParseBool(dhcp->second);
    config.adapters.push_back(std::move(adapter));
  }

  for (const auto& [key, value] : ini["POWER"]) config.powerFailures[key] = ParseCode(value);
  for (const auto& [key, value] : ini["FAIL"]) config.callFailures[key] = ParseCode(value);
  // Set only when ELEVATED is present; ELEVATED=0 denies elevation.
  if (auto elevated = ini["TEST"].find("ELEVATED"); elevated != ini["TEST"].end())
    config.elevationDenied = !ParseBool(elevated->second);
  return config;
}

bool IsLocalMachineName(const char16_t* name) {
  // Null or empty means this machine. A leading pair of backslashes is dropped before the
  // comparison, so a prefixed name matches the bare one.
  if (!name || !*name) return true;
  std::u16string_view text(name);
  if (text.rfind(u"\\\\", 0) == 0) text.remove_prefix(2);
  return SameTextAZ(text, LoadMachineConfig().name);
}
