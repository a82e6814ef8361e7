/*
 * File and folder helpers built on std::filesystem and POSIX calls, keeping Windows conventions on
 * top. Every path goes through HostPath first, names match Windows wildcards without regard to
 * case, and results use Windows attribute bits and error codes. MatchesMask and IsRealEntryName
 * filter each folder walk here, whether listing, deleting or copying. Filesystem errors are caught
 * through std::error_code and reported only as a bool, a count or an error code.
 */
#include "FileUtils_Unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "win/KnownFolders.h"
#include "win/WinError.h"

namespace fs = std::filesystem;

namespace {

// Recursive matcher from name position n and mask position m. A run of '*' collapses to one, then
// each split point of the rest of the name is tried; "a*c" against "abbc" tries the tail "c" at
// offsets 1 to 4. '?' takes exactly one character, and the match holds only when both end
// together.
bool MatchWildcard(const QString& name, qsizetype n, const QString& mask, qsizetype m) {
  while (m < mask.size()) {
    const QChar c = mask[m];
    if (c == QLatin1Char('*')) {
      while (m < mask.size() && mask[m] == QLatin1Char('*')) ++m;
      if (m == mask.size()) return true;
      for (qsizetype k = n; k <= name.size(); ++k)
        if (MatchWildcard(name, k, mask, m)) return true;
      return false;
    }
    if (n == name.size()) return false;
    if (c != QLatin1Char('?') && c.toCaseFolded() != name[n].toCaseFolded()) return false;
    ++n;
    ++m;
  }
  return n == name.size();
}

// Maps an entry onto Windows attribute bits: directory or archive, plus read-only when the owner
// lacks write permission. A failed status check leaves only the first bit.
std::uint32_t EntryAttributes(const fs::directory_entry& entry) {
  std::error_code ec;
  std::uint32_t attributes = entry.is_directory(ec) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  const fs::perms perms = entry.status(ec).permissions();
  if (!ec && (perms & fs::perms::owner_write) == fs::perms::none) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

QString EntryName(const fs::directory_entry& entry) {
  return QString::fromStdString(entry.path().filename().string());
}

}  // namespace

fs::path HostPath(const QString& Path) { return WinPathToHost(Path.toStdU16String()); }

bool FileExists(const QString& FileName) {
  std::error_code ec;
  return fs::is_regular_file(HostPath(FileName), ec);
}

bool DirectoryExists(const QString& Folder) {
  std::error_code ec;
  return fs::is_directory(HostPath(Folder), ec);
}

bool ForceDirectories(const QString& Folder) {
  if (Folder.isEmpty()) return false;
  std::error_code ec;
  const fs::path path = HostPath(Folder);
  // Creation errors are ignored. The result comes from the is_directory check, so a folder that
  // already exists also gives true.
  fs::create_directories(path, ec);
  return fs::is_directory(path, ec);
}

bool MatchesMask(const QString& Name, const QString& Mask) {
  // Example: mask "*.*" fails on "README" in the plain match, then the ".*" rule matches "README"
  // against "*".
  if (MatchWildcard(Name, 0, Mask, 0)) return true;
  // A mask ending in ".*" or "." also takes names without an extension.
  if (Name.contains(QLatin1Char('.'))) return false;
  if (Mask.endsWith(QLatin1String(".*"))) return MatchWildcard(Name, 0, Mask.left(Mask.size() - 2), 0);
  if (Mask.endsWith(QLatin1Char('.'))) return MatchWildcard(Name, 0, Mask.left(Mask.size() - 1), 0);
  return false;
}

bool IsRealEntryName(const QString& Name) {
  return Name != QLatin1String(".") && Name != QLatin1String("..") && Name != QLatin1String(" ");
}

int DeleteFilesByMask(const QString& Folder, const QString& Mask) {
  int deleted = 0;
  std::error_code ec;
  // The walk stops at the first iterator error. Each entry uses its own error_code, so one failing
  // file does not end the walk. Folders are skipped and never removed.
  for (fs::directory_iterator it(HostPath(Folder), ec), end; !ec && it != end; it.increment(ec)) {
    const QString name = EntryName(*it);
    std::error_code entryError;
    if (!IsRealEntryName(name) || !MatchesMask(name, Mask) || it->is_directory(entryError)) continue;
    // Owner write permission is added first so that read-only files can be removed too. A failed
    // permission change is ignored and the removal is still tried.
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, entryError);
    if (fs::remove(it->path(), entryError)) ++deleted;
  }
  return deleted;
}

bool DeleteFolder(const QString& Folder) {
  // "*.*" matches every name, so all files directly inside are removed. Subfolders stay, and rmdir
  // then fails while any remain.
  DeleteFilesByMask(Folder, QStringLiteral("*.*"));
  return ::rmdir(HostPath(Folder).c_str()) == 0;
}

QString GetSpecialFolderPath(int CSIDL) {
  std::u16string path;
  // Any failure of the folder lookup gives an empty string.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL, nullptr, 0, path))) return {};
  return QString::fromStdU16String(path);
}

std::uint32_t ListFolderEntries(const QString& Folder, QStringList& List, std::uint32_t Attributes,
                                const QString& Mask) {
  std::error_code ec;
  fs::directory_iterator it(HostPath(Folder), ec);
  // ENOENT becomes ERROR_PATH_NOT_FOUND; other errors on opening are translated from errno.
  if (ec) return ec.value() == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(ec.value());
  QStringList found;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    const QString name = EntryName(*it);
    if (IsRealEntryName(name) && MatchesMask(name, Mask) && (EntryAttributes(*it) & Attributes) != 0)
      found.append(name);
  }
  // An error during iteration discards everything found and leaves List unchanged.
  if (ec) return Win32ErrorFromErrno(ec.value());
  // New names are sorted among themselves and then appended, so earlier entries of List stay in
  // front.
  std::sort(found.begin(), found.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  List.append(found);
  return ERROR_SUCCESS;
}

std::uint32_t ListFolder(const QString& Folder, QStringList& List, const QString& Mask) {
  return ListFolderEntries(Folder, List, faAnyFile, Mask);
}

bool AppendTextToFile(const QString& FileName, const QString& Text) {
  // O_APPEND puts each write at the current end of the file. A missing file is created with mode
  // 0644.
  const int fd = ::open(HostPath(FileName).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<char> bytes;
  bytes.reserve(static_cast<std::size_t>(Text.size()) * 2);
  // Each UTF-16 code unit is written low byte first, so "A" becomes the bytes 41 00.
  for (QChar c : Text) {
    bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
    bytes.push_back(static_cast<char>(c.unicode() >> 8));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write interrupted by a signal is retried. Any other error or a zero-byte write ends the
    // loop, and the length check below then gives false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  return written == bytes.size() && closed;
}

bool AppendStringsToFile(const QString& FileName, const QStringList& Lines) {
  QString text;
  // Every line, the last one included, ends in CR LF.
  for (const QString& line : Lines) text += line + QStringLiteral("\r\n");
  return AppendTextToFile(FileName, text);
}

namespace {

// Folders are created before the walk descends into them. An error on one entry skips only that
// entry or its subtree.
void CopyFolderContents(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    const QString name = EntryName(*it);
    if (!IsRealEntryName(name)) continue;
    std::error_code entryError;
    const fs::path target = destination / it->path().filename();
    if (it->is_directory(entryError)) {
      fs::create_directories(target, entryError);
      if (!entryError) CopyFolderContents(it->path(), target);
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, entryError);
    }
  }
}

}  // namespace

bool CopyFolder(const QString& Source, const QString& Destination) {
  if (!DirectoryExists(Source) || !ForceDirectories(Destination)) return false;
  CopyFolderContents(HostPath(Source), HostPath(Destination));
  return true;
}

QString ExcludeTrailingPathDelimiter(const QString& Folder) {
  const auto IsSeparator = [](QChar C) { return C == QLatin1Char('\\') || C == QLatin1Char('/'); };
  QString Result = Folder;
  // Example: "C:\Data\\" gives "C:\Data", while "C:\" and "/" stay as they are. "//" keeps one
  // separator because the loop stops at size 1. The drive letter must be ASCII to count as a root.
  while (!Result.isEmpty() && IsSeparator(Result.back())) {
    const bool DriveRoot = Result.size() == 3 && Result[0].unicode() < 128 && Result[0].isLetter() &&
                           Result[1] == QLatin1Char(':');
    if (Result.size() == 1 || DriveRoot) break;
    Result.chop(1);
  }
  return Result;
}
