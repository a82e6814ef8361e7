/*
 * Maps Windows-style paths and folders onto the host file system. Everything lives under a
 * per-user machine root, where drive letters are folders under drives/. WinPathToHost resolves
 * each drive-path component by searching for an entry whose name matches in either case.
 * HostPathToWin reverses the mapping for paths inside drives/, and HostPathToDisplay falls back to
 * the host spelling. SHGetFolderPathW answers with Windows paths that callers then pass through
 * WinPathToHost.
 */
#include "win/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "win/WinError.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Components of a path, with "." and ".." resolved lexically; ".." at the
// top is dropped.
std::vector<std::u16string> SplitComponents(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !IsSeparator(path[j])) ++j;
    std::u16string part(path.substr(i, j - i));
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  return parts;
}

// The existing entry of `folder` named like `name` without regard to the case
// of A to Z; `name` itself when there is none.
std::string MatchEntry(const fs::path& folder, const std::u16string& name) {
  // An exact match is tried first. Otherwise the first case-insensitive match found in directory
  // order wins. A directory that cannot be read falls back to the name as given.
  std::string spelled = Utf16ToUtf8(name);
  std::error_code ec;
  if (fs::exists(folder / spelled, ec)) return spelled;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (SameTextAZ(Utf8ToUtf16(entry), name)) return entry;
  }
  return spelled;
}

}  // namespace

fs::path MachineRoot() {
  // The override is only made absolute and normalized; it is not created. The default root is
  // created, and any failure to create it is ignored.
  if (const char* root = std::getenv("DUSKLANE_MACHINE_ROOT"); root && *root) {
    std::error_code ec;
    fs::path absolute = fs::absolute(root, ec);
    return (ec ? fs::path(root) : absolute).lexically_normal();
  }
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    // Falls back from HOME to the password entry's home, then to /tmp.
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(geteuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    base = fs::path(home) / ".local" / "share";
  }
  fs::path root = base / "dusklane" / "machine";
  std::error_code ec;
  fs::create_directories(root, ec);
  return root;
}

std::u16string CurrentUserName() {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return Utf8ToUtf16(found->pw_name);
  // Without a password entry, the numeric user id stands in as the name.
  return Utf8ToUtf16(std::to_string(geteuid()));
}

HRESULT SHGetFolderPathW(void*, int csidl, void*, DWORD, std::u16string& path) {
  // Only these two folder ids are known; any other clears the path and fails.
  switch (csidl) {
    case CSIDL_COMMON_APPDATA:
      path = u"C:\\ProgramData";
      return S_OK;
    case CSIDL_APPDATA:
      path = u"C:\\Users\\" + CurrentUserName() + u"\\AppData\\Roaming";
      return S_OK;
    default:
      path.clear();
      return E_INVALIDARG;
  }
}

fs::path WinPathToHost(std::u16string_view path) {
  // For example, "c:\Foo\bar" becomes <root>/drives/C/<Foo as found>/<bar as found>. Each part is
  // matched inside the folder built so far, so a missing part keeps its given spelling.
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':') {
    fs::path host = MachineRoot() / "drives" / std::string(1, static_cast<char>(UpperCaseAZ(path[0])));
    for (const std::u16string& part : SplitComponents(path.substr(2))) host /= MatchEntry(host, part);
    return host;
  }
  // Any other path keeps its text, with backslashes turned to slashes. A relative one then
  // resolves against the current directory.
  if (!path.empty() && path[0] == u'/') return fs::path(Utf16ToUtf8(path));
  std::u16string relative(path);
  for (char16_t& c : relative)
    if (c == u'\\') c = u'/';
  return fs::path(Utf16ToUtf8(relative));
}

std::optional<std::u16string> HostPathToWin(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  const fs::path drives = (MachineRoot() / "drives").lexically_normal();
  const fs::path relative = absolute.lexically_relative(drives);
  // Paths outside drives/, or drives/ itself, have no Windows form.
  if (ec || relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return std::nullopt;
  auto it = relative.begin();
  const std::string letter = it->string();
  // The first component must be one letter; a lowercase folder name is reported as its uppercase
  // drive.
  if (letter.size() != 1 || !IsDriveLetter(static_cast<char16_t>(letter[0]))) return std::nullopt;
  std::u16string win(1, UpperCaseAZ(static_cast<char16_t>(letter[0])));
  win += u":";
  // The drive folder itself maps to the drive's root, for example "C:\".
  if (++it == relative.end()) return win + u"\\";
  for (; it != relative.end(); ++it) {
    if (it->empty()) continue;  // a trailing separator
    win += u"\\";
    win += Utf8ToUtf16(it->string());
  }
  return win;
}

std::u16string HostPathToDisplay(const fs::path& path) {
  if (auto win = HostPathToWin(path)) return *win;
  return Utf8ToUtf16(path.string());
}

// Gives an empty path when the link cannot be read.
fs::path ProgramFilePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}
