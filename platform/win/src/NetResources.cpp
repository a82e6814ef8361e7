/*
 * Implements the WNet connection and browse calls over the simulated network. Connecting to
 * \\machine or \\machine\share opens a hostwire connection and checks the share if one is named.
 * Explicit credentials are then remembered in shares, and cancelling forgets them per machine.
 * WNetOpenEnumW builds the list for one browse level at open time: the network, its sorted groups,
 * or the machines of one group that answer now. WNetEnumResourceW pages through that list, held in
 * an EnumObject behind a kernel handle, until WNetCloseEnum closes it.
 */
#include "win/NetResources.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "KernelObjects.h"
#include "ShareConnections.h"
#include "win/Files.h"
#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

using hostwire::Op;
using hostwire::Reader;
using hostwire::Writer;

// ---------------------------------------------------------------------------
// Connections to shares

namespace {

// "\\NAME" alone: a connection to the machine itself, without a share.
bool SplitMachinePath(std::u16string_view path, std::u16string& machine, std::u16string& share) {
  // A full \\machine\share path is tried first; the bare machine form is tried only when that
  // fails.
  std::u16string rest;
  if (SplitSharePath(path, machine, share, rest)) return true;
  auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
  // Needs two leading separators and at least one more character. For example, "\\PC\" gives
  // machine "PC" and an empty share.
  if (path.size() < 3 || !sep(path[0]) || !sep(path[1])) return false;
  machine = std::u16string(path.substr(2));
  while (!machine.empty() && sep(machine.back())) machine.pop_back();
  share.clear();
  // Any separator still inside the machine part rejects the path.
  return !machine.empty() && std::none_of(machine.begin(), machine.end(), sep);
}

}  // namespace

DWORD WNetAddConnection2W(NETRESOURCEW* resource, LPCWSTR password, LPCWSTR userName, DWORD) {
  if (!resource || !resource->lpRemoteName) return ERROR_INVALID_PARAMETER;
  std::u16string machine, share;
  if (!SplitMachinePath(resource->lpRemoteName, machine, share)) return ERROR_BAD_NET_NAME;
  // Credentials go to Connect and are remembered only when a user name is given; otherwise Connect
  // gets null.
  bool explicitAccount = userName != nullptr;
  hostwire::Credentials account = hostwire::AccountOf(userName, password);
  std::shared_ptr<hostwire::Connection> connection;
  DWORD e = hostwire::Connect(machine, connection, explicitAccount ? &account : nullptr);
  if (e) return e;
  if (!share.empty()) {
    std::string answer;
    e = connection->Call(Writer(Op::ShareCheck).Str(share), answer);
    // If the server is unavailable during the share check, this is reported as a bad network path.
    if (e == RPC_S_SERVER_UNAVAILABLE) e = ERROR_BAD_NETPATH;
    if (e) return e;
  }
  // Runs only after a successful connect and, when a share is named, a successful share check.
  if (explicitAccount) shares::Remember(machine, account);
  return ERROR_SUCCESS;
}

DWORD WNetCancelConnection2W(LPCWSTR name, DWORD, BOOL) {
  std::u16string machine, share;
  if (!name || !SplitMachinePath(name, machine, share)) return ERROR_NOT_CONNECTED;
  // Only the machine part matters, so cancelling \\PC\a forgets the credentials kept for PC.
  return shares::Forget(machine) ? ERROR_SUCCESS : ERROR_NOT_CONNECTED;
}

// ---------------------------------------------------------------------------
// The browse list

namespace {

struct BrowseEntry {
  DWORD displayType;
  DWORD usage;
  std::u16string remoteName;
};

// A snapshot of one enumeration. It never reports signalled. next is the first entry not yet
// returned, and lock serialises enumeration calls on the same handle.
class EnumObject : public winkernel::KernelObject {
 public:
  bool IsSignalled(winkernel::ThreadObject*) override { return false; }
  std::mutex lock;
  std::vector<BrowseEntry> entries;
  std::size_t next = 0;
};

constexpr char16_t kNetworkName[] = u"Windows Network";

struct NetworkMachine {
  std::string name, address, group;
};

// Reads the file named by HOST/NETWORK in this machine's machine.ini. A [name] line starts a
// machine, Address= fills its address, and Domain= or Workgroup= fills its group, with the later
// line winning. Lines before the first section are ignored.
std::vector<NetworkMachine> ReadNetwork() {
  std::vector<NetworkMachine> machines;
  auto own = ReadIniFile((MachineRoot() / "machine.ini").string());
  std::string file = own["HOST"]["NETWORK"];
  if (file.empty()) return machines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // The size > 2 check keeps "[]" from becoming a machine with an empty name.
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      machines.push_back({line.substr(1, line.size() - 2), "", ""});
    } else if (!machines.empty()) {
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "Address") machines.back().address = value;
      if (key == "Domain" || key == "Workgroup") machines.back().group = value;
    }
  }
  return machines;
}

// Whether the machine's host answers on its address.
bool IsOn(const std::string& address) {
  // The port comes from HOST/ADMINPORT or the hostwire default. Only 127.x addresses are tried,
  // and a TCP connect that completes counts as on.
  auto ini = ReadIniFile((MachineRoot() / "machine.ini").string());
  std::string portText = ini["HOST"]["ADMINPORT"];
  unsigned long port = portText.empty() ? hostwire::kDefaultAdminPort : std::strtoul(portText.c_str(), nullptr, 10);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
    return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool on = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return on;
}

}  // namespace

DWORD WNetOpenEnumW(DWORD, DWORD, DWORD, NETRESOURCEW* container, HANDLE* enumHandle) {
  if (!enumHandle) return ERROR_INVALID_PARAMETER;
  *enumHandle = nullptr;
  // [Fail] WNetOpenEnumW = code: the browse list cannot be read.
  auto failures = LoadMachineConfig().callFailures;
  // A nonzero configured code is returned as is; zero means no failure is configured.
  if (auto failure = failures.find("WNETOPENENUMW"); failure != failures.end() && failure->second)
    return failure->second;
  auto object = std::make_shared<EnumObject>();
  std::vector<NetworkMachine> machines = ReadNetwork();
  // A null container is the top level, with one entry for the network.
  if (!container) {
    object->entries.push_back({RESOURCEDISPLAYTYPE_NETWORK, RESOURCEUSAGE_CONTAINER, kNetworkName});
  } else if (container->dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK) {
    // Groups are deduplicated with SameTextAZ, keeping the first spelling met, and then sorted by
    // byte value.
    std::vector<std::string> groups;
    for (auto& m : machines)
      if (std::find_if(groups.begin(), groups.end(), [&m](const std::string& g) {
            return SameTextAZ(Utf8ToUtf16(g), Utf8ToUtf16(m.group));
          }) == groups.end())
        groups.push_back(m.group);
    std::sort(groups.begin(), groups.end());
    for (auto& g : groups) object->entries.push_back({RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, Utf8ToUtf16(g)});
  } else if (container->dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN && container->lpRemoteName) {
    // Lists only the machines of the named group that answer right now, each as \\NAME.
    for (auto& m : machines)
      if (SameTextAZ(Utf8ToUtf16(m.group), container->lpRemoteName) && IsOn(m.address))
        object->entries.push_back({RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER, u"\\\\" + Utf8ToUtf16(m.name)});
  } else {
    // Any other container is rejected, including a domain without a remote name.
    return ERROR_INVALID_PARAMETER;
  }
  *enumHandle = winkernel::NewHandle(object, 0);
  return *enumHandle ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

DWORD WNetEnumResourceW(HANDLE enumHandle, DWORD* count, void* buffer, DWORD* bufferSize) {
  auto object = winkernel::ReferenceAs<EnumObject>(enumHandle);
  if (!object) return ERROR_INVALID_HANDLE;
  // A null buffer is allowed only with size 0, which just asks for the size needed.
  if (!count || !bufferSize || (!buffer && *bufferSize)) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(object->lock);
  if (object->next >= object->entries.size()) {
    *count = 0;
    return ERROR_NO_MORE_ITEMS;
  }
  // Each entry needs one record plus its name and the provider name, each with a NUL. For \\PC (4
  // characters): sizeof(NETRESOURCEW) + (4+1 + 15+1) * 2, which is the record plus 42 bytes.
  auto needOf = [](const BrowseEntry& e) {
    return sizeof(NETRESOURCEW) + (e.remoteName.size() + 1 + std::char_traits<char16_t>::length(kNetworkName) + 1) *
                                      sizeof(char16_t);
  };
  // Fixed records from the front, strings from the back.
  std::size_t wanted = *count == 0xFFFFFFFF ? object->entries.size() : *count;
  // A count of 0xFFFFFFFF asks for as many entries as fit. Entries are taken while the running sum
  // of needOf stays within *bufferSize.
  std::size_t taken = 0, used = 0;
  while (taken < wanted && object->next + taken < object->entries.size() &&
         used + needOf(object->entries[object->next + taken]) <= *bufferSize)
    used += needOf(object->entries[object->next + taken++]);
  // If not even the next entry fits, its size is reported and nothing is used up, so a retry with
  // that size returns it.
  if (taken == 0) {
    *bufferSize = static_cast<DWORD>(needOf(object->entries[object->next]));
    return ERROR_MORE_DATA;
  }
  auto* records = static_cast<NETRESOURCEW*>(buffer);
  // Strings are placed downward from the buffer's end, and the sizes summed above keep them clear
  // of the records.
  auto* end = reinterpret_cast<char16_t*>(static_cast<BYTE*>(buffer) + *bufferSize);
  auto place = [&end](std::u16string_view text) {
    end -= text.size() + 1;
    std::memcpy(end, text.data(), text.size() * sizeof(char16_t));
    end[text.size()] = u'\0';
    return end;
  };
  for (std::size_t i = 0; i < taken; ++i) {
    const BrowseEntry& e = object->entries[object->next + i];
    NETRESOURCEW& r = records[i];
    r = NETRESOURCEW{};
    r.dwScope = RESOURCE_GLOBALNET;
    r.dwType = RESOURCETYPE_ANY;
    r.dwDisplayType = e.displayType;
    r.dwUsage = e.usage;
    r.lpRemoteName = place(e.remoteName);
    r.lpProvider = place(kNetworkName);
  }
  // Moves past only the entries written. ERROR_NO_MORE_ITEMS comes on the call after the last one.
  object->next += taken;
  *count = static_cast<DWORD>(taken);
  return ERROR_SUCCESS;
}

DWORD WNetCloseEnum(HANDLE enumHandle) {
  // Checks first that the handle is an enumeration, so other kernel handles are not closed through
  // this call.
  if (!winkernel::ReferenceAs<EnumObject>(enumHandle)) return ERROR_INVALID_HANDLE;
  return CloseHandle(enumHandle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// No provider error is kept. The code is always 0 with empty strings, and only buffers that have
// room are written.
DWORD WNetGetLastErrorW(DWORD* error, LPWSTR errorBuffer, DWORD errorBufferSize, LPWSTR nameBuffer,
                        DWORD nameBufferSize) {
  if (!error) return ERROR_INVALID_PARAMETER;
  *error = 0;
  if (errorBuffer && errorBufferSize) errorBuffer[0] = u'\0';
  if (nameBuffer && nameBufferSize) nameBuffer[0] = u'\0';
  return ERROR_SUCCESS;
}
