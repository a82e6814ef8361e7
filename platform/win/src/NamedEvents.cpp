// Named events: one-byte files under the machine root's objects/ folder.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>

#include "KernelObjects.h"
#include "win/KnownFolders.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

namespace winkernel {

namespace {

// An event whose state is byte 0 of a shared file: '1' means signalled and anything else means
// not.
class NamedEventObject : public EventBase {
 public:
  NamedEventObject(std::string path, int fd, bool creator, bool manualReset)
      : path_(std::move(path)), fd_(fd), creator_(creator), manualReset_(manualReset) {}
  ~NamedEventObject() override;

  const std::string& path() const { return path_; }

  bool IsSignalled(ThreadObject*) override { return Read() == '1'; }

  // For an auto-reset event, the check and the reset to '0' happen under one exclusive flock, so a
  // Set on the same file cannot slip in between them. Only a handle that passes Writable can
  // reset.
  bool Acquire(ThreadObject*) override {
    if (!manualReset_ && Writable() == ERROR_SUCCESS) {
      flock(fd_, LOCK_EX);
      if (Read() == '1') Write('0');
      flock(fd_, LOCK_UN);
    }
    return false;
  }

  // Watches the file for writes, attribute changes and deletion. If inotify cannot be set up, -1
  // comes back and polling_ makes NeedsPolling tell the waiter to poll instead.
  int OpenChangeDescriptor() override {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, path_.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF) < 0) {
      close(fd);
      fd = -1;
    }
    polling_ = fd < 0;
    return fd;
  }
  // The descriptor is non-blocking, so this reads until it is empty and the next wait sees only
  // new changes.
  bool DrainChangeDescriptor(int fd) override {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    return true;
  }
  bool NeedsPolling() const override { return polling_; }

  // Writes the state under the exclusive lock, then wakes this process's waiters under ObjectLock.
  // Other processes see the write through their own inotify descriptors or by polling.
  DWORD Set(bool state) override {
    if (DWORD error = Writable()) return error;
    flock(fd_, LOCK_EX);
    bool written = Write(state ? '1' : '0');
    flock(fd_, LOCK_UN);
    if (!written) return Win32ErrorFromErrno(errno);
    std::lock_guard lock(ObjectLock());
    NotifyWaiters(*this);
    return ERROR_SUCCESS;
  }

 private:
  char Read() const {
    char c = '0';
    // A failed read or an empty file counts as '0', that is, not signalled.
    return pread(fd_, &c, 1, 0) == 1 ? c : '0';
  }
  bool Write(char c) { return pwrite(fd_, &c, 1, 0) == 1; }

  // Only the account that owns the file may change it, and only when the
  // file is still the event (not removed by its creator).
  DWORD Writable() {
    struct stat info {};
    if (fstat(fd_, &info) != 0 || info.st_uid != geteuid()) return ERROR_ACCESS_DENIED;
    // A link count of 0 means the creator's destructor unlinked the file. The descriptor still
    // works, but it no longer names the event.
    if (info.st_nlink == 0) return ERROR_FILE_NOT_FOUND;
    // Handles opened read-only can wait but never change the state. These come from OpenNamedEvent
    // without EVENT_MODIFY_STATE, or from the fallback after EACCES/EPERM.
    if ((fcntl(fd_, F_GETFL) & O_ACCMODE) == O_RDONLY) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
  }

  std::string path_;
  int fd_;
  bool creator_;
  bool manualReset_;
  bool polling_ = false;
};

// One object per name in a process, as Windows keeps one kernel object.
std::recursive_mutex& RegistryLock() {
  // This object is never deleted, so it stays usable while static objects are destroyed and events
  // are still being released.
  static auto* m = new std::recursive_mutex;
  return *m;
}
// Maps a file path to its live object. The weak_ptr means the map never keeps an event alive by
// itself.
std::map<std::string, std::weak_ptr<NamedEventObject>>& Open() {
  static auto* open = new std::map<std::string, std::weak_ptr<NamedEventObject>>;
  return *open;
}

// The creator unlinks the file, so the name disappears with its creating object even while others
// still hold descriptors. The map entry is erased only if it has expired, because a new object for
// the same path may already have replaced it.
NamedEventObject::~NamedEventObject() {
  if (creator_) unlink(path_.c_str());
  close(fd_);
  std::lock_guard lock(RegistryLock());
  auto it = Open().find(path_);
  if (it != Open().end() && it->second.expired()) Open().erase(it);
}

HANDLE HandleTo(const std::shared_ptr<NamedEventObject>& object, DWORD access) {
  return NewHandle(object, access);
}

}  // namespace

// The file of a name; empty (ERROR_INVALID_NAME) for a name that is not one
// plain file name after its prefix.
std::string NamedObjectPath(std::u16string_view name) {
  // "Global\\X" goes to objects/Global/X. "Local\\X" and plain "X" go to objects/X. Prefixes are
  // compared with SameTextAZ.
  fs::path folder = MachineRoot() / "objects";
  auto strip = [&name](std::u16string_view prefix) {
    // The strict > keeps a bare "Global\\" whole, and its backslash then gets it rejected below.
    if (name.size() > prefix.size() && SameTextAZ(name.substr(0, prefix.size()), prefix)) {
      name.remove_prefix(prefix.size());
      return true;
    }
    return false;
  };
  if (strip(u"Global\\"))
    folder /= "Global";
  else
    strip(u"Local\\");
  // Rejects names that are not one plain path component or that would be cut short at a NUL.
  if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"\\/") != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos)
    return std::string();
  std::error_code ec;
  // The error is ignored here; a missing folder shows up as the later open's failure.
  fs::create_directories(folder, ec);
  return (folder / Utf16ToUtf8(name)).string();
}

HANDLE CreateNamedEvent(bool manualReset, bool initialState, LPCWSTR name) {
  std::string path = NamedObjectPath(name);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::lock_guard lock(RegistryLock());
  // operator[] inserts an empty weak_ptr when the path is absent, and lock() on that gives null.
  if (auto existing = Open()[path].lock()) {
    HANDLE handle = HandleTo(existing, EVENT_ALL_ACCESS);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  // O_EXCL decides which caller creates the file. Only that one is creator_ and unlinks the file
  // later.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool creator = fd >= 0;
  if (fd >= 0) {
    fchmod(fd, 0644);  // whatever the umask
    char c = initialState ? '1' : '0';
    // If the initial byte cannot be written, the new file is removed so the name stays free.
    if (pwrite(fd, &c, 1, 0) != 1) {
      DWORD error = Win32ErrorFromErrno(errno);
      close(fd);
      unlink(path.c_str());
      SetLastError(error);
      return nullptr;
    }
  } else if (errno == EEXIST) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // A file owned by another account may still open read-only. Such a handle can wait, but Set
    // fails in Writable.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return nullptr;
  }
  auto object = std::make_shared<NamedEventObject>(path, fd, creator, manualReset);
  Open()[path] = object;
  HANDLE handle = HandleTo(object, EVENT_ALL_ACCESS);
  // Opening a file that already exists reports ERROR_ALREADY_EXISTS even though a handle is
  // returned.
  SetLastError(creator ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

HANDLE OpenNamedEvent(DWORD access, LPCWSTR name) {
  std::string path = NamedObjectPath(name);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::lock_guard lock(RegistryLock());
  if (auto existing = Open()[path].lock()) return HandleTo(existing, access);
  // Write access is tried only when the caller asks for EVENT_MODIFY_STATE, with read-only as the
  // fallback.
  int fd = (access & EVENT_MODIFY_STATE) ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
  if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return nullptr;
  }
  // Opened objects are never the creator. They are treated as manual-reset because the file does
  // not store the reset mode, so Acquire never resets through them.
  auto object = std::make_shared<NamedEventObject>(path, fd, false, true);
  Open()[path] = object;
  return HandleTo(object, access);
}

}  // namespace winkernel
