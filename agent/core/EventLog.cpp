/*
 * Keeps the process's event source in an atomic handle, turns typed arguments into insertion
 * strings for it, and installs the message library that the source's registry key names.
 * InstallEventSource works out the messages folder with CanonicalizePath. It copies the library
 * there only when that folder lies under the machine's drives root, then writes the EventLog
 * registry values, and only then registers and stores the source. WriteEvent answers FALSE while
 * no source is stored.
 */
#include "core/EventLog.h"

#include <atomic>
#include <filesystem>
#include <vector>

#include "values/Messages.h"
#include "values/TextResources.h"
#include "win/Files.h"
#include "win/KnownFolders.h"
#include "win/Registry.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {
// Atomic so that one thread can set the handle while others read it without a lock; nullptr means
// that no source is registered yet.
std::atomic<HANDLE> g_eventSource{nullptr};
}

// A text argument met by any letter other than 's' formats its number_, which stays 0 for text
// arguments.
std::u16string EventArgument::Format(char letter) const {
  if (letter == 's') {
    // A referenced string wins over a literal; with neither, the insertion string is empty.
    if (text_) return *text_;
    return literal_ ? std::u16string(literal_) : std::u16string();
  }
  // Every letter except 's' becomes a number: 'x' as hex through Parameter's 'X', anything else as
  // signed decimal.
  return Parameter(number_, letter == 'x' ? 'X' : 'd').Text();
}

void SetEventSource(HANDLE source) { g_eventSource = source; }
HANDLE GetEventSource() { return g_eventSource; }

BOOL WriteEvent(WORD type, WORD category, DWORD eventId, const char* format,
                std::initializer_list<EventArgument> arguments) {
  // Read once, so the null check and ReportEventW use the same handle even if another thread
  // replaces it meanwhile.
  HANDLE source = g_eventSource;
  if (!source) return FALSE;
  std::vector<std::u16string> strings;
  auto argument = arguments.begin();
  // Letters and arguments are paired in order and the loop stops at whichever runs out first.
  // Format "sx" with three arguments gives two strings, and format "ssx" with one argument gives
  // one.
  for (const char* letter = format; *letter && argument != arguments.end(); ++letter, ++argument)
    strings.push_back(argument->Format(*letter));
  // The pointers are taken only after strings is complete, because pushing into strings may move
  // its elements and leave earlier c_str pointers dangling.
  std::vector<LPCWSTR> pointers;
  for (const auto& s : strings) pointers.push_back(s.c_str());
  // No user SID and no raw data; the count of strings is cast to WORD.
  return ReportEventW(source, type, category, eventId, nullptr, static_cast<WORD>(pointers.size()), 0, pointers.data(),
                      nullptr);
}

std::u16string CanonicalizePath(const std::u16string& path) {
  // Backslash is the separator as soon as the path holds one; only a path without any backslash
  // keeps '/'.
  const char16_t separator = path.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
  std::u16string root;
  std::size_t at = 0;
  // A drive prefix such as "C:" becomes the root "C:" plus the separator. Example: "C:\a\.\b\..\c"
  // gives "C:\a\c".
  if (path.size() >= 2 && path[1] == u':') {
    root = path.substr(0, 2) + separator;
    at = 2;
  } else if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) {
    root = std::u16string(1, separator);
  }
  std::vector<std::u16string> parts;
  // The loop runs while at <= size, so the part after the last separator is read (end = size). It
  // then stops with at = size + 1. An empty path yields "".
  while (at <= path.size()) {
    std::size_t end = path.find_first_of(u"\\/", at);
    if (end == std::u16string::npos) end = path.size();
    std::u16string part = path.substr(at, end - at);
    if (part == u"..") {
      // A ".." with nothing left to pop is dropped, so "\..\x" gives "\x" and the result never
      // climbs above the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    // Consecutive separators produce empty parts, which the check above drops, so "a//b" gives
    // "a/b".
    at = end + 1;
  }
  std::u16string out = root;
  // Parts are joined with no trailing separator; a path that resolves to nothing, such as "C:\..",
  // yields just the root "C:\".
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::u16string(1, separator) : u"") + parts[i];
  return out;
}

namespace {

constexpr char16_t kProductFolder[] = u"Dusklane";
constexpr char16_t kMajorVersionFolder[] = u"v5";
// Ends in a backslash so that the source name can be appended directly as the subkey.
constexpr char16_t kEventLogKey[] = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Whether a path lies on a drive of this machine (inside its root).
bool OnMachineDrive(const std::u16string& path) {
  std::error_code ec;
  const std::filesystem::path drives = std::filesystem::weakly_canonical(MachineRoot() / "drives", ec);
  const std::filesystem::path host = std::filesystem::weakly_canonical(WinPathToHost(path), ec);
  if (ec || drives.empty()) return false;
  // Every element of the drives path must equal the host path's element at the same place. The
  // host must also have at least one element more, so ".../drives/c/x" counts and ".../drives"
  // itself does not.
  auto d = drives.begin();
  auto h = host.begin();
  for (; d != drives.end(); ++d, ++h)
    if (h == host.end() || *d != *h) return false;
  return h != host.end();
}

// NotFound also covers a missing folder, which lets the caller go on and create it; Failed stops
// any file work.
enum class Search { Found, NotFound, Failed };

// Deletes other versions of the library; whether the current one is there,
// or that the folder could not be searched.
Search RemoveOtherVersions(const std::u16string& folder, const std::u16string& baseName,
                           const std::u16string& current) {
  WIN32_FIND_DATAW data;
  // Matches every "<baseName>.Messages*.dll" in the folder, the current version included.
  HANDLE find = FindFirstFileW((folder + u"\\" + baseName + u".Messages*.dll").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A missing file or path means nothing is installed yet; any other error makes the search
    // Failed, so nothing is copied.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Search::NotFound : Search::Failed;
  }
  bool found = false;
  do {
    const std::u16string name = data.cFileName;
    if (name == current)
      found = true;
    else
      DeleteFileW((folder + u"\\" + name).c_str());
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // Found tells InstallEventSource that the current version is already in place, so it skips the
  // copy.
  return found ? Search::Found : Search::NotFound;
}

}  // namespace

DWORD InstallEventSource(const std::u16string& sourceName, const std::u16string& programPath,
                         const std::u16string& installFolder, DWORD version) {
  // installFolder is concatenated without a separator, so it must end in one. "C:\P\Agent\bin\"
  // gives a messages folder of "C:\P\Event Log Messages\Dusklane\v5".
  const std::u16string above = installFolder + u"..\\..\\Event Log Messages";
  const std::u16string messagesFolder = CanonicalizePath(above + u"\\" + kProductFolder + u"\\" + kMajorVersionFolder);
  const std::size_t slash = programPath.find_last_of(u"\\/");
  std::u16string baseName = slash == std::u16string::npos ? programPath : programPath.substr(slash + 1);
  // The base name is the file name up to its first dot: "C:\x\agent.svc.exe" gives "agent", and
  // version 12 then gives "agent.Messages12.dll".
  baseName = baseName.substr(0, baseName.find(u'.'));
  const std::u16string current = baseName + u".Messages" + IntToString(static_cast<LONG>(version)) + u".dll";
  const std::u16string installed = messagesFolder + u"\\" + current;

  // Files only inside the machine: never delete or copy anywhere else.
  if (OnMachineDrive(messagesFolder) && RemoveOtherVersions(messagesFolder, baseName, current) == Search::NotFound) {
    // Creates the three levels top-down and skips any that exist. After the first failure the
    // remaining levels are not tried and no copy is made.
    bool folders = true;
    for (const std::u16string& folder :
         {CanonicalizePath(above), CanonicalizePath(above + u"\\" + kProductFolder), messagesFolder})
      if (folders && GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES &&
          !CreateDirectoryW(folder.c_str(), nullptr))
        folders = false;
    // The source file is spelled in lowercase ".messages.dll"; CopyFileW with TRUE leaves an
    // existing target untouched.
    if (folders) CopyFileW((installFolder + baseName + u".messages.dll").c_str(), installed.c_str(), TRUE);
  }

  HKEY key = nullptr;
  // The registry values are written even when the copy was skipped or failed, always naming the
  // path in the messages folder. Registry failures are ignored; only the registration's error is
  // returned.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kEventLogKey + sourceName).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) == ERROR_SUCCESS) {
    const DWORD categories = 4, types = 7;
    const auto* file = reinterpret_cast<const BYTE*>(installed.c_str());
    // Byte size including the terminating null, as REG_SZ needs: a 10-character path gives 22
    // bytes.
    const DWORD fileSize = static_cast<DWORD>((installed.size() + 1) * sizeof(char16_t));
    RegSetValueExW(key, u"CategoryCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&categories), 4);
    for (const char16_t* name : {u"EventMessageFile", u"CategoryMessageFile", u"ParameterMessageFile"})
      RegSetValueExW(key, name, 0, REG_SZ, file, fileSize);
    RegSetValueExW(key, u"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), 4);
    RegCloseKey(key);
  }

  // nullptr registers the source on the local machine.
  HANDLE source = RegisterEventSourceW(nullptr, sourceName.c_str());
  if (!source) return GetLastError();
  SetEventSource(source);
  return ERROR_SUCCESS;
}
