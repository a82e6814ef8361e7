/*
 * Carries out the Windows file calls (copy, create and remove directory, delete, attributes, find)
 * on host paths, or sends them as requests to a remote host when SplitSharePath reads the path as
 * \\machine\share\rest. Share requests go through ShareCall, which takes a connection from
 * shares::Connect; that keeps the last connection and any remembered account per machine, all
 * under one lock. Copies move data in kCopyPiece pieces through CopyTarget, which creates or
 * truncates its file on the first piece and appends the rest. FindFirstFileW collects and filters
 * every entry at once into a FindObject handle that FindNextFileW walks by index.
 */
#include "win/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "KernelObjects.h"
#include "LogonToken.h"
#include "ShareConnections.h"
#include "win/KnownFolders.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;
using hostwire::Op;
using hostwire::Reader;
using hostwire::Writer;

namespace shares {
namespace {

// Allocated once and never deleted, so no static destructor ever runs on it; the same holds for
// the two maps below.
std::mutex& Lock() {
  static auto* m = new std::mutex;
  return *m;
}
// Credentials remembered per machine key, read and written only under Lock().
std::map<std::u16string, hostwire::Credentials>& Accounts() {
  static auto* accounts = new std::map<std::u16string, hostwire::Credentials>;
  return *accounts;
}
// Drops a leading pair of backslashes and upper-cases A to Z only, so \\srv1 and SRV1 give the
// same key "SRV1".
std::u16string Key(std::u16string_view machine) {
  if (machine.rfind(u"\\\\", 0) == 0) machine.remove_prefix(2);
  return UpperCaseAZ(machine);
}

// The last connection per machine and account: a logon costs a password
// check on the other side, so share calls reuse it, as Windows keeps its
// session to a server.
struct CachedConnection {
  // The remembered account the connection was made with, or none.
  std::optional<hostwire::Credentials> account;
  // The calling thread's credentials when it was made; compared by pointer when no account was
  // remembered.
  std::shared_ptr<const hostwire::Credentials> token;
  std::shared_ptr<hostwire::Connection> connection;
};
std::map<std::u16string, CachedConnection>& Cache() {
  static auto* cache = new std::map<std::u16string, CachedConnection>;
  return *cache;
}

// Equal when both are empty, or when user, domain and password all match.
bool Same(const std::optional<hostwire::Credentials>& a, const std::optional<hostwire::Credentials>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->user == b->user && a->domain == b->domain && a->password == b->password);
}

}  // namespace

// Reuses the cached connection only if fresh is false, the remembered account is unchanged, and
// either an account is remembered or the thread's credentials pointer is the one cached.
DWORD Connect(std::u16string_view machine, std::shared_ptr<hostwire::Connection>& connection, bool fresh) {
  std::optional<hostwire::Credentials> account;
  auto token = winlogon::ThreadCredentials();
  std::u16string key = Key(machine);
  {
    std::lock_guard lock(Lock());
    auto it = Accounts().find(key);
    if (it != Accounts().end()) account = it->second;
    auto cached = Cache().find(key);
    if (!fresh && cached != Cache().end() && Same(cached->second.account, account) &&
        (account || cached->second.token == token)) {
      connection = cached->second.connection;
      return ERROR_SUCCESS;
    }
  }
  // Connecting runs without the lock, so a slow logon does not hold up other machines' calls; two
  // callers may both connect, and the later one's connection replaces the cached one.
  DWORD e = hostwire::Connect(machine, connection, account ? &*account : nullptr);
  std::lock_guard lock(Lock());
  // A failed connect drops the cached entry, so the next call connects anew.
  if (e) {
    Cache().erase(key);
    return e;
  }
  Cache()[key] = CachedConnection{account, token, connection};
  return ERROR_SUCCESS;
}

void Remember(std::u16string_view machine, const hostwire::Credentials& credentials) {
  std::lock_guard lock(Lock());
  Accounts()[Key(machine)] = credentials;
}

// Drops the kept connection too, so the next call logs on again; true only if an account was
// remembered.
bool Forget(std::u16string_view machine) {
  std::lock_guard lock(Lock());
  Cache().erase(Key(machine));
  return Accounts().erase(Key(machine)) > 0;
}

bool RememberedAccount(std::u16string_view machine, hostwire::Credentials& credentials) {
  std::lock_guard lock(Lock());
  auto it = Accounts().find(Key(machine));
  if (it == Accounts().end()) return false;
  credentials = it->second;
  return true;
}

}  // namespace shares

bool SplitSharePath(std::u16string_view path, std::u16string& machine, std::u16string& share,
                    std::u16string& rest) {
  auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (path.size() < 3 || !sep(path[0]) || !sep(path[1])) return false;
  std::size_t i = 2;
  std::size_t end = i;
  while (end < path.size() && !sep(path[end])) ++end;
  machine = std::u16string(path.substr(i, end - i));
  if (machine.empty() || end >= path.size()) return false;
  i = end + 1;
  end = i;
  while (end < path.size() && !sep(path[end])) ++end;
  share = std::u16string(path.substr(i, end - i));
  rest = end < path.size() ? std::u16string(path.substr(end + 1)) : std::u16string();
  return !share.empty();
}

namespace {

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

std::u16string View(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

struct SharePath {
  std::u16string machine, share, rest;
};

// A null path is never a share.
bool IsShare(LPCWSTR path, SharePath& out) { return path && SplitSharePath(path, out.machine, out.share, out.rest); }

// One share request; the answer after its code.
DWORD ShareCall(const SharePath& path, Writer& request, std::string& answer) {
  std::shared_ptr<hostwire::Connection> connection;
  if (DWORD e = shares::Connect(path.machine, connection)) return e;
  DWORD code = connection->Call(request, answer);
  // Only RPC_S_SERVER_UNAVAILABLE is retried, once, with a fresh connection; if it repeats the
  // caller sees ERROR_BAD_NETPATH, and any other code passes through unchanged.
  if (code == RPC_S_SERVER_UNAVAILABLE) {
    // A kept connection may have ended: once more with a new one.
    if (DWORD e = shares::Connect(path.machine, connection, true)) return e;
    code = connection->Call(request, answer);
  }
  return code == RPC_S_SERVER_UNAVAILABLE ? ERROR_BAD_NETPATH : code;
}

DWORD ShareSimple(Op op, const SharePath& path) {
  std::string answer;
  Writer request(op);
  request.Str(path.share).Str(path.rest);
  return ShareCall(path, request, answer);
}

// A whole file from a share, as one answer.
DWORD ReadShareFile(const SharePath& share, std::string& data, DWORD& mode) {
  std::string answer;
  Writer request(Op::FileRead);
  request.Str(share.share).Str(share.rest);
  if (DWORD e = ShareCall(share, request, answer)) return e;
  Reader in(answer);
  mode = in.U32();
  data = in.Bytes();
  return ERROR_SUCCESS;
}

// The pieces a copy reads and sends at a time: a file of any size costs
// this much memory, and a piece always fits a frame.
constexpr std::size_t kCopyPiece = 1u << 20;
// A piece stays below half a frame, leaving room for the names, mode and flags sent with it.
static_assert(kCopyPiece < hostwire::kMaxFrame / 2);

// Where a copy writes, a local file or a file on a share, piece by piece:
// the first piece creates or truncates the file, the others append.
class CopyTarget {
 public:
  // Keeps only permission bits and drops group and other write: 0100666 becomes 0644.
  CopyTarget(LPCWSTR name, DWORD mode, bool failIfExists)
      : name_(name), mode_(mode & 07777 & ~static_cast<DWORD>(S_IWGRP | S_IWOTH)), failIfExists_(failIfExists) {
    onShare_ = IsShare(name, share_);
  }
  CopyTarget(const CopyTarget&) = delete;
  CopyTarget& operator=(const CopyTarget&) = delete;
  ~CopyTarget() {
    if (fd_ >= 0) ::close(fd_);
  }

  DWORD Write(std::string_view piece) {
    if (onShare_) {
      // The first piece is sent without append, so the host creates or truncates (or refuses an
      // existing file); every later piece appends.
      const DWORD flags = started_ ? hostwire::kShareWriteAppend : failIfExists_ ? hostwire::kShareWriteFailIfExists : 0u;
      std::string answer;
      Writer request(Op::FileWrite);
      request.Str(share_.share).Str(share_.rest).U32(mode_).U32(flags).Bytes(piece);
      if (DWORD e = ShareCall(share_, request, answer)) return e;
      started_ = true;
      return ERROR_SUCCESS;
    }
    if (!started_) {
      // O_EXCL turns failIfExists into EEXIST, reported as ERROR_FILE_EXISTS; ETXTBSY (a running
      // executable) becomes a sharing violation.
      fd_ = ::open(WinPathToHost(View(name_)).c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists_ ? O_EXCL : 0), mode_);
      if (fd_ < 0)
        return errno == EEXIST ? ERROR_FILE_EXISTS : errno == ETXTBSY ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno);
      started_ = true;
      // open only applies its mode to a file it creates, and then reduced by the umask, so the
      // mode is set again explicitly for a truncated existing file too.
      if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return Win32ErrorFromErrno(errno);
    }
    std::size_t done = 0;
    // Loops over short writes and retries on EINTR.
    while (done < piece.size()) {
      ssize_t n = ::write(fd_, piece.data() + done, piece.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Win32ErrorFromErrno(errno);
      done += static_cast<std::size_t>(n);
    }
    return ERROR_SUCCESS;
  }

  // Writes all of Data (at least one piece, so that an empty file is made).
  DWORD WriteAll(std::string_view data) {
    // The do-while sends at least one piece, so empty data still creates the file; 2.5 MiB goes as
    // 1 MiB, 1 MiB and 0.5 MiB.
    std::size_t sent = 0;
    do {
      const std::size_t size = std::min(kCopyPiece, data.size() - sent);
      if (DWORD e = Write(data.substr(sent, size))) return e;
      sent += size;
    } while (sent < data.size());
    return ERROR_SUCCESS;
  }

  DWORD Close() {
    // Share targets hold no descriptor and always succeed here.
    if (fd_ < 0) return ERROR_SUCCESS;
    const int fd = fd_;
    // Cleared before closing, so a second Close or the destructor never closes it again.
    fd_ = -1;
    return ::close(fd) != 0 ? Win32ErrorFromErrno(errno) : ERROR_SUCCESS;
  }

  // The source failed half way: the part written goes again.
  void Discard() {
    // Nothing is deleted when no piece reached the target, so an existing file is left as it was.
    if (!started_) return;
    Close();
    if (onShare_)
      ShareSimple(Op::FileDelete, share_);
    else
      ::unlink(WinPathToHost(View(name_)).c_str());
  }

 private:
  LPCWSTR name_;
  DWORD mode_;
  bool failIfExists_;
  bool onShare_ = false;
  SharePath share_;
  // Set once the first piece reached the target: chooses create or append, and whether Discard
  // deletes.
  bool started_ = false;
  int fd_ = -1;
};

// Copies a local file piece by piece, so that the copy never holds more
// than one piece of it.
DWORD CopyLocalFile(LPCWSTR from, LPCWSTR to, bool failIfExists) {
  int fd = ::open(WinPathToHost(View(from)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  // Closes the source on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  // A directory as source, or a failed fstat, is reported as access denied.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  CopyTarget target(to, st.st_mode & 07777, failIfExists);
  // A file copied onto itself keeps its content (truncating it first would
  // lose what was not read yet).
  SharePath toShare;
  struct stat existing{};
  // Same device and inode means a copy onto itself; only a local target is checked, and then only
  // the mode is set as a copy would set it.
  if (!IsShare(to, toShare) && ::stat(WinPathToHost(View(to)).c_str(), &existing) == 0 &&
      existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
    if (failIfExists) return ERROR_FILE_EXISTS;
    return ::fchmod(fd, st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) == 0 ? ERROR_SUCCESS
                                                                                         : Win32ErrorFromErrno(errno);
  }
  std::string buffer(kCopyPiece, '\0');
  // Each pass fills the whole buffer unless end of file comes first. Example: a 2 MiB file writes
  // 1 MiB twice, then a third pass reads nothing and stops; an empty file still writes one empty
  // first piece, creating the target.
  for (bool first = true;; first = false) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const DWORD e = Win32ErrorFromErrno(errno);
        target.Discard();
        return e;
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (filled == 0 && !first) break;
    if (DWORD e = target.Write(std::string_view(buffer.data(), filled))) return e;
    // A short buffer means end of file was reached.
    if (filled < buffer.size()) break;
  }
  return target.Close();
}

DWORD AttributesOf(const struct stat& st) {
  // Anything not a directory is marked archive; read-only when the owner has no write bit.
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

// Windows wildcards: * any run, ? one character; A to Z without case.
bool MatchMask(std::u16string_view mask, std::u16string_view name) {
  // Greedy match that backtracks to the last star. Example: "*.txt" against "a.b.txt" first
  // matches the star to "a", fails at "b", then widens it to "a.b" and matches. "*.*" matches even
  // names without a dot.
  if (mask == u"*" || mask == u"*.*") return true;
  std::size_t m = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || UpperCaseAZ(mask[m]) == UpperCaseAZ(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == u'*') {
      star = m++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

struct FoundEntry {
  std::u16string name;
  DWORD attributes;
  std::uint64_t size, mtime;
};

// Never signalled; entries are fixed when it is made, and next, the index FindNextFileW returns,
// is guarded by lock.
class FindObject : public winkernel::KernelObject {
 public:
  bool IsSignalled(winkernel::ThreadObject*) override { return false; }
  std::mutex lock;
  std::vector<FoundEntry> entries;
  std::size_t next = 0;
};

void Fill(const FoundEntry& entry, WIN32_FIND_DATAW* data) {
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = entry.attributes;
  data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(entry.size);
  // FILETIME: 100 ns steps since 1601.
  std::uint64_t ft = (entry.mtime + 11644473600ull) * 10000000ull;
  data->ftLastWriteTime = FILETIME{static_cast<DWORD>(ft), static_cast<DWORD>(ft >> 32)};
  data->ftCreationTime = data->ftLastAccessTime = data->ftLastWriteTime;
  // The name is cut to MAX_PATH - 1 characters; the struct was zeroed, so it stays terminated.
  std::size_t count = std::min<std::size_t>(entry.name.size(), MAX_PATH - 1);
  std::copy_n(entry.name.begin(), count, data->cFileName);
}

}  // namespace

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
  if (!existingFileName || !newFileName) return Fail(ERROR_INVALID_PARAMETER);
  SharePath source;
  // A local source is streamed piece by piece; a share source is read whole into memory and then
  // written out in pieces.
  if (!IsShare(existingFileName, source)) {
    DWORD e = CopyLocalFile(existingFileName, newFileName, failIfExists);
    return e ? Fail(e) : TRUE;
  }
  std::string data;
  DWORD mode = 0644;
  if (DWORD e = ReadShareFile(source, data, mode)) return Fail(e);
  CopyTarget target(newFileName, mode, failIfExists);
  DWORD e = target.WriteAll(data);
  if (!e) e = target.Close();
  return e ? Fail(e) : TRUE;
}

namespace {

// A call on one path: on an administrative share its request to that
// machine's host, else `local` on this machine's file (0 or a Windows code).
template <typename Local>
BOOL OnPath(LPCWSTR path, Op shareOp, Local local) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  SharePath share;
  // The local call gets the path already turned into a host path.
  const DWORD e = IsShare(path, share) ? ShareSimple(shareOp, share) : local(WinPathToHost(path));
  return e ? Fail(e) : TRUE;
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  return OnPath(pathName, Op::FileCreateDirectory, [](const fs::path& directory) -> DWORD {
    // The 0755 mode is further reduced by the umask.
    if (::mkdir(directory.c_str(), 0755) == 0) return 0;
    return errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
  });
}

BOOL DeleteFileW(LPCWSTR fileName) {
  return OnPath(fileName, Op::FileDelete, [](const fs::path& file) -> DWORD {
    struct stat st{};
    // lstat, so a link to a directory is unlinked as a link, while a real directory is refused.
    if (::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    return ::unlink(file.c_str()) == 0 ? 0 : Win32ErrorFromErrno(errno);
  });
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
  return OnPath(pathName, Op::FileRemoveDirectory, [](const fs::path& directory) -> DWORD {
    if (::rmdir(directory.c_str()) == 0) return 0;
    // POSIX lets rmdir report a non-empty directory as ENOTEMPTY or EEXIST.
    return errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno);
  });
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  SharePath share;
  if (IsShare(fileName, share)) {
    std::string answer;
    Writer request(Op::FileAttributes);
    request.Str(share.share).Str(share.rest);
    if (DWORD e = ShareCall(share, request, answer)) {
      SetLastError(e);
      return INVALID_FILE_ATTRIBUTES;
    }
    // The host's answer starts with the attribute bits, returned as given.
    return Reader(answer).U32();
  }
  struct stat st{};
  if (::stat(WinPathToHost(fileName).c_str(), &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData) {
  if (!fileName || !findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string pattern = fileName;
  // The last component is the mask; what comes before it is the folder listed.
  std::size_t cut = pattern.find_last_of(u"\\/");
  std::u16string folder = cut == std::u16string::npos ? u"" : pattern.substr(0, cut);
  std::u16string mask = cut == std::u16string::npos ? pattern : pattern.substr(cut + 1);
  auto object = std::make_shared<FindObject>();
  std::vector<FoundEntry> all;
  SharePath share;
  if (IsShare(fileName, share)) {
    // For a share the folder comes from the path's rest, not from the whole path.
    std::size_t restCut = share.rest.find_last_of(u"\\/");
    std::u16string restFolder = restCut == std::u16string::npos ? u"" : share.rest.substr(0, restCut);
    std::string answer;
    Writer request(Op::FileList);
    request.Str(share.share).Str(restFolder);
    if (DWORD e = ShareCall(share, request, answer)) {
      SetLastError(e);
      return INVALID_HANDLE_VALUE;
    }
    Reader in(answer);
    std::uint32_t count = in.U32();
    // Reading stops early once the answer runs out or is malformed.
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
      FoundEntry e;
      e.name = in.Str();
      e.attributes = in.U32();
      e.size = in.U64();
      e.mtime = in.U64();
      all.push_back(std::move(e));
    }
  } else {
    std::error_code ec;
    // No folder means the current directory; errors land in ec and are checked after the loop.
    fs::path dir = folder.empty() ? fs::path(".") : WinPathToHost(folder);
    for (auto& entry : fs::directory_iterator(dir, ec)) {
      struct stat st{};
      // stat follows links; entries it cannot read (a dangling link) are left out.
      if (::stat(entry.path().c_str(), &st) != 0) continue;
      all.push_back({Utf8ToUtf16(entry.path().filename().string()), AttributesOf(st),
                     static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtime)});
    }
    if (ec) {
      SetLastError(ec.value() == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(ec.value()));
      return INVALID_HANDLE_VALUE;
    }
    // Local entries are sorted by name with A to Z compared without case; share entries keep the
    // host's order.
    std::sort(all.begin(), all.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return UpperCaseAZ(a.name) < UpperCaseAZ(b.name); });
  }
  for (auto& e : all)
    if (MatchMask(mask, e.name)) object->entries.push_back(std::move(e));
  // No match, an empty folder included, is ERROR_FILE_NOT_FOUND.
  if (object->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Fill(object->entries[0], findData);
  // The first entry is returned now, so FindNextFileW starts at index 1.
  object->next = 1;
  return winkernel::NewHandle(object, 0);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* findData) {
  auto object = winkernel::ReferenceAs<FindObject>(find);
  if (!object) return FALSE;
  if (!findData) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(object->lock);
  if (object->next >= object->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  Fill(object->entries[object->next++], findData);
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // Refuses any handle that is not a find handle, so this never closes other kinds of objects.
  if (!winkernel::ReferenceAs<FindObject>(find)) return FALSE;
  return CloseHandle(find);
}
