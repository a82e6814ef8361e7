/*
 * Turns a text network description into a folder of machine roots, and starts and stops a host
 * process for each machine. ReadDescription parses [machine] and [domain] sections into
 * MachineDescription records. Cross-machine domain data is filled in only after the whole file is
 * read. CreateNetwork writes network.ini and, for each machine, machine.ini, a key, a hosts file,
 * drive folders and a registry service record; it copies trusted callers' keys once every
 * machine's key exists. Up forks a detached host per machine and polls run/ready, while Down asks
 * each live host to shut down over the host wire and waits for its process to end.
 */
#include "Network.h"

#include <crypt.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "win/HostWire.h"
#include "win/Machine.h"
#include "win/Registry.h"
#include "win/WinStrings.h"

namespace simnet {

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs and carriage returns at both ends. An all-blank string becomes empty because
// find_first_not_of returns npos, which erase treats as "to the end".
std::string Trim(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\r"));
  text.erase(text.find_last_not_of(" \t\r") + 1);
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Splits on the separator, trims each piece and drops empty pieces, so "a, ,b," gives {"a", "b"}.
std::vector<std::string> SplitList(const std::string& text, char separator = ',') {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, separator))
    if (!(item = Trim(item)).empty()) items.push_back(item);
  return items;
}

// Accepts 1 to 15 letters, digits, hyphens or underscores; callers upper-case names first, so case
// never matters.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= 15 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

// Creates parent folders, then creates or truncates the file. fchmod is needed because open's mode
// only applies to new files and is masked by the umask, so this way an existing file also ends
// with exactly `mode`. A short write or a failing close returns false.
bool WriteFile(const fs::path& path, const std::string& bytes, mode_t mode) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

// Generates a fresh random salt setting with crypt_gensalt_rn and hashes with the reentrant
// crypt_r. A result starting with '*' is treated as failure, and failure returns an empty string,
// which CreateNetwork reports as an error.
std::string HashPassword(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* hash = crypt_r(password.c_str(), setting, &data);
  std::string result = hash && hash[0] != '*' ? hash : "";
  // The scratch data held the password while hashing, so it is zeroed again before returning.
  std::memset(&data, 0, sizeof data);
  return result;
}

// Formats 16 random bytes as 32 upper-case hex digits in braces, with a dash before bytes 4, 6, 8
// and 10, which gives the 8-4-4-4-12 grouping.
std::string NewGuid() {
  std::string bytes = hostwire::RandomBytes(16);
  static const char* digits = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    auto b = static_cast<unsigned char>(bytes[i]);
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text + "}";
}

// kill with signal 0 only probes whether the process exists, and a zombie still answers it. The
// state letter after the closing parenthesis of /proc/PID/stat is checked too. The last ')' is
// searched because the command name inside the parentheses may itself contain one.
bool HostAlive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::size_t close = line.rfind(')');
  // If the stat line cannot be read or parsed, the process counts as alive.
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// Returns 0 when run/host.pid is missing or unreadable, and HostAlive treats 0 as not alive.
pid_t ReadPid(const fs::path& root) {
  std::ifstream in(root / "run" / "host.pid");
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// Runs `body` with DUSKLANE_MACHINE_ROOT pointing at `root`.
template <typename F>
auto WithMachine(const fs::path& root, F&& body) {
  std::string old = ::getenv("DUSKLANE_MACHINE_ROOT") ? ::getenv("DUSKLANE_MACHINE_ROOT") : "";
  ::setenv("DUSKLANE_MACHINE_ROOT", root.c_str(), 1);
  // The previous value (empty when unset) is put back by this destructor even if body throws; a
  // value that was set but empty is restored as unset.
  struct Restore {
    std::string old;
    ~Restore() {
      if (old.empty()) ::unsetenv("DUSKLANE_MACHINE_ROOT");
      else ::setenv("DUSKLANE_MACHINE_ROOT", old.c_str(), 1);
    }
  } restore{old};
  return body();
}

// Serializes the value little-endian, as REG_DWORD data is laid out: 0x20 becomes the bytes 20 00
// 00 00.
DWORD SetDword(HKEY key, const char16_t* name, DWORD value) {
  BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                  static_cast<BYTE>(value >> 24)};
  return RegSetValueExW(key, name, 0, REG_DWORD, data, 4);
}

// The byte count includes the terminating NUL: "Remote Registry" has 15 characters, so it is (15 +
// 1) * 2 = 32.
DWORD SetString(HKEY key, const char16_t* name, std::u16string_view value, DWORD type = REG_SZ) {
  std::u16string text(value);
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * 2));
}

}  // namespace

// Parses line by line. A machine header closes any open domain section and the reverse, and key
// lines go to whichever section is open. Machines are appended as they appear, so after a failure
// `machines` may hold a partial list. Domain data is applied only after the whole file is read, so
// a [domain] section may follow the machines that name it.
bool ReadDescription(const fs::path& file, std::vector<MachineDescription>& machines, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "cannot read " + file.string();
    return false;
  }
  std::string line;
  // Points at the newest element of `machines`. It is reassigned after every emplace_back, so
  // reallocation never leaves it dangling.
  MachineDescription* current = nullptr;
  // [domain NAME] sections: the domain's DNS name and directory server.
  std::map<std::string, std::string> domainDns, domainLdap;
  std::vector<std::string> domainOrder;
  std::string currentDomainName;
  // Points into domainDns; std::map nodes keep their addresses as more domains are inserted.
  std::string* currentDomain = nullptr;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    line = Trim(line);
    // Blank lines and lines starting with ';' or '#' are comments.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string header = Trim(line.substr(1, line.size() - 2));
      if (Lower(header.substr(0, 7)) == "domain ") {
        std::string name = Upper(Trim(header.substr(7)));
        if (!ValidName(name)) {
          error = "line " + std::to_string(lineNumber) + ": bad domain name";
          return false;
        }
        current = nullptr;
        // A repeated [domain NAME] reopens the same entry without adding it to domainOrder again,
        // so its later keys overwrite the earlier ones.
        if (!domainDns.count(name)) domainOrder.push_back(name);
        currentDomain = &domainDns[name];
        currentDomainName = name;
        continue;
      }
      currentDomain = nullptr;
      if (Lower(header.substr(0, 8)) != "machine ") {
        error = "line " + std::to_string(lineNumber) + ": expected [machine NAME]";
        return false;
      }
      machines.emplace_back();
      current = &machines.back();
      current->name = Upper(Trim(header.substr(8)));
      if (!ValidName(current->name)) {
        error = "line " + std::to_string(lineNumber) + ": bad machine name";
        return false;
      }
      current->address = "127.0.0." + std::to_string(10 + machines.size());
      continue;
    }
    std::size_t eq = line.find('=');
    // Inside a [domain] section only dns and ldap are accepted. Any other key falls through to the
    // key = value error, because current is null there.
    if (currentDomain && eq != std::string::npos && Lower(Trim(line.substr(0, eq))) == "dns") {
      *currentDomain = Trim(line.substr(eq + 1));
      continue;
    }
    if (currentDomain && eq != std::string::npos && Lower(Trim(line.substr(0, eq))) == "ldap") {
      // host:port of the domain's directory server; loopback only.
      std::string server = Trim(line.substr(eq + 1));
      if (server.rfind("127.", 0) != 0 || server.find(':') == std::string::npos ||
          server.find_first_of(" \t") != std::string::npos) {
        error = "line " + std::to_string(lineNumber) + ": ldap is 127.x.y.z:port";
        return false;
      }
      domainLdap[currentDomainName] = server;
      continue;
    }
    if (!current || eq == std::string::npos) {
      error = "line " + std::to_string(lineNumber) + ": expected key = value in a [machine] section";
      return false;
    }
    std::string key = Lower(Trim(line.substr(0, eq))), value = Trim(line.substr(eq + 1));
    MachineDescription& m = *current;
    if (key == "address") {
      m.address = value;
    } else if (key == "windows") {
      // "windows = 6.1 server" sets the version to 6.1 and productType to server; any further
      // words are ignored.
      auto words = SplitList(value, ' ');
      if (!words.empty()) m.windows = words[0];
      if (words.size() > 1) m.productType = Lower(words[1]);
    } else if (key == "bits") {
      // atoi yields 0 for non-numeric text; CreateNetwork treats every value other than 32 as
      // 64-bit.
      m.bits = std::atoi(value.c_str());
    } else if (key == "workgroup") {
      m.workgroup = value;
    } else if (key == "domain") {
      m.domain = value;
    } else if (key == "accounts") {
      // Comma-separated user:password[:admin] items. The third part counts only if it is "admin"
      // in any case. "user:" has one part after empty pieces are dropped, so it is rejected.
      for (auto& item : SplitList(value)) {
        auto parts = SplitList(item, ':');
        if (parts.size() < 2) {
          error = "line " + std::to_string(lineNumber) + ": an account is user:password[:admin]";
          return false;
        }
        m.accounts.push_back({parts[0], parts[1], parts.size() > 2 && Lower(parts[2]) == "admin"});
      }
    } else if (key == "adapters") {
      // Each item is MAC[/mask]. Without a slash, substr(0, npos) takes the whole item and the
      // mask defaults to 255.255.255.0.
      for (auto& item : SplitList(value)) {
        std::size_t slash = item.find('/');
        MachineDescription::Adapter adapter;
        adapter.mac = Upper(item.substr(0, slash));
        adapter.mask = slash == std::string::npos ? "255.255.255.0" : item.substr(slash + 1);
        m.adapters.push_back(adapter);
      }
    } else if (key.rfind("adapter", 0) == 0 && key.find('.') != std::string::npos) {
      // adapterN.address / adapterN.transport / adapterN.dhcp of an adapter
      // listed before.
      std::size_t dot = key.find('.');
      // Adapter numbers are 1-based indexes into the adapters listed so far, so adapter2.address
      // needs two adapters declared earlier. A missing number parses as 0, which the range check
      // rejects.
      std::size_t number = std::strtoul(key.substr(7, dot - 7).c_str(), nullptr, 10);
      std::string field = key.substr(dot + 1);
      if (number < 1 || number > m.adapters.size() ||
          (field != "address" && field != "transport" && field != "dhcp")) {
        error = "line " + std::to_string(lineNumber) + ": unknown adapter key " + key;
        return false;
      }
      auto& adapter = m.adapters[number - 1];
      if (field == "address") adapter.address = value;
      else if (field == "transport") adapter.transport = value;
      else adapter.dhcp = value == "1" || Lower(value) == "true" || Lower(value) == "yes";
    } else if (key == "trusted") {
      for (auto& item : SplitList(value)) m.trusted.push_back(Upper(item));
    } else if (key == "remoteregistry") {
      m.remoteRegistryStopped = Lower(value) == "stopped";
    } else if (key == "sessions") {
      m.sessions = SplitList(value);
    } else if (key == "helper-automation") {
      m.helperAutomation = Lower(value) == "yes" || value == "1" || Lower(value) == "true";
    } else if (key == "elevated") {
      // Defaults to true, and only no, 0 or false turn it off, the opposite polarity to
      // helper-automation.
      m.elevated = !(Lower(value) == "no" || value == "0" || Lower(value) == "false");
    } else if (key == "dns") {
      m.dns = value;
    } else if (key == "platform") {
      m.platform = std::atoi(value.c_str());
    } else {
      error = "line " + std::to_string(lineNumber) + ": unknown key " + key;
      return false;
    }
  }
  // Matches each machine's domain against the [domain] sections case-insensitively; a domain
  // without a section leaves dnsDomain empty.
  for (auto& m : machines)
    if (!m.domain.empty()) {
      auto it = domainDns.find(Upper(m.domain));
      if (it != domainDns.end()) m.dnsDomain = it->second;
    }
  std::vector<std::string> directoryDomains;
  for (auto& name : domainOrder)
    if (domainLdap.count(name) && !domainDns[name].empty())
      directoryDomains.push_back(name + " = " + domainDns[name] + " " + domainLdap[name]);
  for (auto& m : machines) m.directoryDomains = directoryDomains;
  for (auto& m : machines) {
    // The machine address and every explicit adapter address must start with 127.; adapters
    // without an address inherit the machine's and pass.
    bool loopback = m.address.rfind("127.", 0) == 0;
    for (auto& a : m.adapters) loopback = loopback && (a.address.empty() || a.address.rfind("127.", 0) == 0);
    if (!loopback) {
      error = m.name + ": only loopback addresses (127.0.0.0/8) are allowed";
      return false;
    }
  }
  return true;
}

// Works in two passes. The first writes every machine root with its own random machine.key. The
// second copies trusted keys, because a machine may trust one described after it. The hosts text
// lists all machines and is complete before any root is written.
bool CreateNetwork(const std::vector<MachineDescription>& machines, const fs::path& dirIn, std::string& error) {
  std::error_code ec;
  fs::create_directories(dirIn, ec);
  // Paths stored in machine.ini (Network=) are absolute, so a host started from another working
  // directory still finds network.ini.
  fs::path dir = fs::absolute(dirIn);
  std::string hosts = "# The machines of this network.\n127.0.0.1 localhost\n";
  std::string network;
  for (auto& m : machines) {
    hosts += m.address + " " + m.name + "\n";
    network += "[" + m.name + "]\nAddress=" + m.address + "\n" +
               (m.domain.empty() ? "Workgroup=" + m.workgroup : "Domain=" + m.domain) + "\n\n";
  }
  if (!WriteFile(dir / "network.ini", network, 0644)) {
    error = "cannot write " + (dir / "network.ini").string();
    return false;
  }

  for (auto& m : machines) {
    fs::path root = dir / "machines" / m.name;
    fs::create_directories(root, ec);
    // PlatformId is always written as 2, while the platform key goes to [Host]. Is64Bit is 0 only
    // for bits = 32.
    std::string ini = "[Machine]\nName=" + m.name + "\nWindows=" + m.windows + "\nProductType=" + m.productType +
                      "\nPlatformId=2\nIs64Bit=" + (m.bits == 32 ? "0" : "1") + "\n" +
                      (m.domain.empty() ? "Workgroup=" + m.workgroup : "Domain=" + m.domain) + "\n";
    if (!m.dnsDomain.empty()) ini += "DnsDomain=" + m.dnsDomain + "\n";
    int index = 1;
    for (auto& a : m.adapters) {
      // Each adapter gets a fresh GUID every time the network is created, and an adapter without
      // its own address uses the machine's.
      ini += "\n[Adapter" + std::to_string(index++) + "]\nGuid=" + NewGuid() + "\nMac=" + a.mac +
             "\nAddress=" + (a.address.empty() ? m.address : a.address) + "\nMask=" + a.mask +
             "\nDhcp=" + (a.dhcp ? "1" : "0") + "\n";
      if (!a.transport.empty()) ini += "Transport=" + a.transport + "\n";
    }
    ini += "\n[Host]\nAddress=" + m.address + "\nAdminPort=" + std::to_string(hostwire::kDefaultAdminPort) +
           "\nPlatform=" + std::to_string(m.platform) + "\nNetwork=" + (dir / "network.ini").string() + "\n";
    if (!m.dns.empty()) ini += "Dns=" + m.dns + "\n";
    std::string sessions;
    for (auto& s : m.sessions) sessions += (sessions.empty() ? "" : ",") + s;
    if (!sessions.empty()) ini += "Sessions=" + sessions + "\n";
    if (!m.directoryDomains.empty()) {
      ini += "\n[Domains]\n";
      for (auto& line : m.directoryDomains) ini += line + "\n";
    }
    // [Test] is written only when at least one of its two settings differs from its default.
    if (m.helperAutomation || !m.elevated) ini += "\n[Test]\n";
    if (m.helperAutomation) ini += "HelperAutomation=yes\n";
    if (!m.elevated) ini += "Elevated=no\n";
    ini += "\n[Accounts]\n";
    for (auto& a : m.accounts) {
      // Only the hash is stored; admin accounts get a ";admin" suffix after it.
      std::string hash = HashPassword(a.password);
      if (hash.empty()) {
        error = "cannot hash a password";
        return false;
      }
      ini += a.user + "=" + hash + (a.admin ? ";admin" : "") + "\n";
    }
    // machine.ini holds password hashes and machine.key holds 32 random bytes, so both are
    // owner-only (0600).
    if (!WriteFile(root / "machine.ini", ini, 0600) ||
        !WriteFile(root / "machine.key", hostwire::RandomBytes(32), 0600)) {
      error = "cannot write the machine files of " + m.name;
      return false;
    }
    fs::path c = root / "drives" / "C";
    // Failures writing the guest hosts file or creating the drive folders are not reported.
    WriteFile(c / "Windows" / "System32" / "drivers" / "etc" / "hosts", hosts, 0644);
    for (const char* folder : {"Windows/Temp", "Windows/System32", "Program Files", "Users", "ProgramData"})
      fs::create_directories(c / folder, ec);
    if (m.bits != 32) fs::create_directories(c / "Program Files (x86)", ec);

    // The built-in service record of the remote registry.
    DWORD e = WithMachine(root, [&] {
      HKEY key;
      // Registry calls act on the machine whose root WithMachine puts in the environment. Each
      // setter runs only while the previous one returned 0, and the key is closed either way.
      DWORD r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\RemoteRegistry", 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
      if (r) return r;
      r = SetDword(key, u"Type", 0x20);
      // Start is 3 when the description says remoteregistry = stopped, and 2 otherwise.
      if (!r) r = SetDword(key, u"Start", m.remoteRegistryStopped ? 3 : 2);
      if (!r) r = SetDword(key, u"ErrorControl", 1);
      if (!r) r = SetString(key, u"ImagePath", u"C:\\Windows\\system32\\svchost.exe -k localService", REG_EXPAND_SZ);
      if (!r) r = SetString(key, u"DisplayName", u"Remote Registry");
      if (!r) r = SetString(key, u"ObjectName", u"NT AUTHORITY\\LocalService");
      RegCloseKey(key);
      return r;
    });
    // e is the first nonzero registry error code.
    if (e) {
      error = "cannot write the registry of " + m.name + " (error " + std::to_string(e) + ")";
      return false;
    }
  }
  // Trusted callers: their keys in the target's trusted/.
  for (auto& m : machines) {
    for (auto& caller : m.trusted) {
      // Reads the caller's key written in the first pass. An empty or missing file means the
      // trusted name matched no machine of this network.
      std::ifstream in(dir / "machines" / caller / "machine.key", std::ios::binary);
      std::string key(std::istreambuf_iterator<char>(in), {});
      if (key.empty()) {
        error = m.name + ": the trusted machine " + caller + " is not in the network";
        return false;
      }
      // Stored as trusted/CALLER.key; a failure here is not reported.
      WriteFile(dir / "machines" / m.name / "trusted" / (caller + ".key"), key, 0600);
    }
  }
  return true;
}

// Every bracketed line of network.ini is a machine name, in file order. A missing file gives an
// empty list, and lines under three characters such as "[]" are skipped.
std::vector<std::string> MachineNames(const fs::path& dir) {
  std::vector<std::string> names;
  std::ifstream in(dir / "network.ini");
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') names.push_back(line.substr(1, line.size() - 2));
  }
  return names;
}

// Upper-cases the name to match the folder names CreateNetwork writes.
fs::path MachineRootOf(const fs::path& dir, const std::string& name) {
  return fs::absolute(dir) / "machines" / Upper(name);
}

// Starts every host that is not already running and only then waits, so the hosts come up
// concurrently.
bool Up(const fs::path& dir, const std::vector<std::string>& names, std::string& error) {
  // machine-host is looked up next to the running executable.
  fs::path host = fs::read_symlink("/proc/self/exe").parent_path() / "machine-host";
  std::vector<std::pair<std::string, pid_t>> started;
  for (auto& name : names) {
    fs::path root = MachineRootOf(dir, name);
    if (!fs::exists(root / "machine.ini")) {
      error = "no such machine: " + name;
      return false;
    }
    // A machine counts as up when run/ready exists and the pid in run/host.pid is alive; such a
    // machine is skipped, not restarted.
    if (fs::exists(root / "run" / "ready") && HostAlive(ReadPid(root))) continue;
    std::error_code ec;
    fs::create_directories(root / "run", ec);
    // The strings are built before fork, so the child only passes ready-made buffers to open and
    // execv.
    std::string hostPath = host.string(), rootPath = root.string();
    std::string logPath = (root / "run" / "host.log").string();
    // Double fork. The intermediate child starts a new session, points stdin at /dev/null and
    // stdout/stderr at run/host.log, forks the host and exits at once. The parent reaps it with
    // waitpid, so the host is reparented and never becomes this process's zombie.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, 0);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      // A second fork, so that the host is nobody's child here.
      if (::fork() != 0) _exit(0);
      char* argv[] = {hostPath.data(), rootPath.data(), nullptr};
      ::execv(hostPath.c_str(), argv);
      // Reached only if execv fails; 127 is the usual exit status for a program that could not be
      // run.
      _exit(127);
    }
    if (pid > 0) {
      int status;
      ::waitpid(pid, &status, 0);
    }
    // pid here is the intermediate child, already reaped; the wait loop below uses only the name.
    started.emplace_back(name, pid);
  }
  // Every host is waited for, also after one failed, so that a following
  // down finds them all.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // One 60-second deadline is shared by all hosts rather than given to each.
  bool ok = true;
  for (auto& [name, pid] : started) {
    fs::path root = MachineRootOf(dir, name);
    // Polls every 5 ms. The whole log is rescanned each time, and a line starting with
    // "machine-host: " marks a host that failed to start.
    while (!fs::exists(root / "run" / "ready")) {
      // A host that could not start says why in its log and ends.
      bool failed = false;
      {
        std::ifstream log(root / "run" / "host.log");
        std::string line;
        while (!failed && std::getline(log, line)) failed = line.rfind("machine-host: ", 0) == 0;
      }
      if (failed || std::chrono::steady_clock::now() > deadline) {
        std::ifstream log(root / "run" / "host.log");
        std::string text(std::istreambuf_iterator<char>(log), {});
        // Only the first failure sets error, with at most the last 2000 characters of that host's
        // log: a 5000-byte log is cut to its bytes from 3000 onward.
        if (ok) error = name + ": the host did not get ready: " + text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
        ok = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return ok;
}

// Asks each live host to shut down, then waits for each process to vanish and kills it with
// SIGKILL if it outlives its deadline. Machines whose host is not alive are skipped.
bool Down(const fs::path& dir, const std::vector<std::string>& names, std::string& error) {
  std::vector<std::pair<std::string, pid_t>> stopping;
  for (auto& name : names) {
    fs::path root = MachineRootOf(dir, name);
    pid_t pid = ReadPid(root);
    if (!HostAlive(pid)) continue;
    // An empty name connects to the host of the machine root set in the environment. If connecting
    // or the Shutdown call fails, the host gets SIGTERM instead.
    DWORD code = WithMachine(root, [] {
      std::shared_ptr<hostwire::Connection> connection;
      DWORD e = hostwire::Connect(u"", connection);
      if (e) return e;
      std::string answer;
      return connection->Call(hostwire::Writer(hostwire::Op::Shutdown), answer);
    });
    if (code) ::kill(pid, SIGTERM);
    stopping.emplace_back(name, pid);
  }
  bool ok = true;
  for (auto& [name, pid] : stopping) {
    // Unlike Up, each host gets its own 60-second deadline, starting when its wait begins.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (HostAlive(pid)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        error = name + ": the host did not end in time and was killed";
        ok = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return ok;
}

}  // namespace simnet
