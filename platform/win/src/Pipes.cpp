/*
 * Emulates anonymous pipes with a Unix stream socket pair whose two ends become kernel objects
 * behind handles. CreatePipe makes the pair and half-shuts each side so data flows only from the
 * write end to the read end; ReadFile and WriteFile look the handle up as a PipeEnd and refuse the
 * wrong direction. PipeDescriptor exposes the raw descriptor so a process launch can hand an end
 * to a child as a standard stream.
 */
#include "win/Pipes.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "KernelObjects.h"
#include "ProcessLaunch.h"
#include "win/WinError.h"

namespace winkernel {

namespace {

// The access of each end, as Windows gives it.
constexpr DWORD kGenericRead = 0x80000000;
constexpr DWORD kGenericWrite = 0x40000000;

// One end of a pipe. A stream socket pair stands for the pipe, so that a
// write to a pipe nobody reads fails with an error instead of SIGPIPE.
struct PipeEnd : KernelObject {
  // The end owns its descriptor; once the last reference goes, closing it is what the other end
  // sees as end of data or a broken pipe.
  explicit PipeEnd(int descriptor, bool reads) : fd(descriptor), readEnd(reads) {}
  ~PipeEnd() override { close(fd); }
  // Always signalled, so a wait on a pipe handle returns at once.
  bool IsSignalled(ThreadObject*) override { return true; }

  int fd;
  bool readEnd;
};

}  // namespace

// Handles that are not pipe ends give -1.
int PipeDescriptor(HANDLE handle) {
  auto end = std::dynamic_pointer_cast<PipeEnd>(Reference(handle));
  return end ? end->fd : -1;
}

}  // namespace winkernel

using namespace winkernel;

BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, LPSECURITY_ATTRIBUTES, DWORD) {
  if (!readPipe || !writePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fds[2];
  // SOCK_CLOEXEC keeps both descriptors out of spawned children unless a launch maps one
  // explicitly onto a standard stream.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  // fds[0] reads, fds[1] writes; each direction is shut on its other side.
  shutdown(fds[0], SHUT_WR);
  shutdown(fds[1], SHUT_RD);
  *readPipe = NewHandle(std::make_shared<PipeEnd>(fds[0], true), kGenericRead);
  *writePipe = NewHandle(std::make_shared<PipeEnd>(fds[1], false), kGenericWrite);
  return TRUE;
}

// Synchronous only. recv blocks until some data arrives and may return fewer bytes than asked;
// EINTR is retried. Zero bytes for a nonzero request means every writer has closed, reported as
// ERROR_BROKEN_PIPE; a zero-byte request succeeds with 0.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped) {
  if (bytesRead) *bytesRead = 0;
  if (overlapped || (!buffer && bytesToRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto end = ReferenceAs<PipeEnd>(file);
  if (!end) return FALSE;
  if (!end->readEnd) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  ssize_t n;
  do n = recv(end->fd, buffer, bytesToRead, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  if (n == 0 && bytesToRead > 0) {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  if (bytesRead) *bytesRead = static_cast<DWORD>(n);
  return TRUE;
}

// Loops until every byte is sent, since send may take only part. MSG_NOSIGNAL turns a write with
// no reader into EPIPE instead of a signal; that and ECONNRESET become ERROR_NO_DATA, with
// bytesWritten holding what went out before the failure.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, OVERLAPPED* overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  if (overlapped || (!buffer && bytesToWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto end = ReferenceAs<PipeEnd>(file);
  if (!end) return FALSE;
  if (end->readEnd) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const char* data = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < bytesToWrite) {
    const ssize_t n = send(end->fd, data + done, bytesToWrite - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(errno == EPIPE || errno == ECONNRESET ? ERROR_NO_DATA : Win32ErrorFromErrno(errno));
      if (bytesWritten) *bytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = done;
  return TRUE;
}
