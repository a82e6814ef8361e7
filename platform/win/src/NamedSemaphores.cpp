// Semaphores; a named one is a file under the machine root's objects/ folder
// that every open handle holds a shared lock on.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "KernelObjects.h"
#include "win/Semaphores.h"
#include "win/WinError.h"

namespace winkernel {

namespace {

class SemaphoreObject : public KernelObject {
 public:
  SemaphoreObject(LONG count, int fd) : count_(count), fd_(fd) {}
  // Closing the descriptor drops its lock: the last holder's close ends the
  // semaphore for every process.
  ~SemaphoreObject() override {
    if (fd_ >= 0) close(fd_);
  }

  bool IsSignalled(ThreadObject*) override { return count_ > 0; }
  bool Acquire(ThreadObject*) override {
    --count_;
    return false;
  }

 private:
  LONG count_;
  int fd_;
};

// Who gets to decide whether a name is new: one process at a time holds the
// guard file's lock while it looks at the object file's locks.
class NameGuard {
 public:
  explicit NameGuard(const std::string& Path)
      : fd_(open((Path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~NameGuard() {
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

}  // namespace winkernel

using namespace winkernel;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!name || !*name) {
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::make_shared<SemaphoreObject>(initialCount, -1), SYNCHRONIZE | 0x3);
  }
  const std::string path = NamedObjectPath(name);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  NameGuard guard(path);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (!guard.Held() || fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    if (fd >= 0) close(fd);
    return nullptr;
  }
  // Nobody holds the name when its file can be locked exclusively; under
  // the guard the lock then turns shared without anyone coming between.
  // Every handle opens the file afresh, so a second handle of this process
  // finds the first one's lock as another process's would be found.
  const bool existed = flock(fd, LOCK_EX | LOCK_NB) != 0;
  flock(fd, LOCK_SH);
  HANDLE handle = NewHandle(std::make_shared<SemaphoreObject>(initialCount, fd), SYNCHRONIZE | 0x3);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}
