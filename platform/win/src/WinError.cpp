/*
 * Holds the per-thread last error, the built-in table of system message texts, and mappings from
 * POSIX errno and getaddrinfo codes to Win32 and Winsock errors. Messages are found by binary
 * search, which is why the table's order is checked at compile time.
 */
#include "win/WinError.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {

struct SystemMessage {
  DWORD code;
  const char16_t* text;
};

constexpr SystemMessage kMessages[] = {
#include "SystemMessages.inc"
};

// Requiring strictly ascending codes rules out duplicate codes as well as disorder.
constexpr bool IsSorted() {
  for (std::size_t i = 1; i < std::size(kMessages); ++i)
    if (kMessages[i - 1].code >= kMessages[i].code) return false;
  return true;
}
static_assert(IsSorted(), "SystemMessages.inc must list each code once, in ascending order");

const char16_t* FindMessage(DWORD code) {
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                             [](const SystemMessage& m, DWORD c) { return m.code < c; });
  return it != std::end(kMessages) && it->code == code ? it->text : nullptr;
}

// Each thread has its own last error, starting at ERROR_SUCCESS.
thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() noexcept { return t_lastError; }
void SetLastError(DWORD code) noexcept { t_lastError = code; }

bool LookupSystemMessage(DWORD code, std::u16string& text) {
  const char16_t* found = FindMessage(code);
  // An HRESULT built by HRESULT_FROM_WIN32 falls back to its Win32 code, so 0x80070002 is looked
  // up as 2.
  if (!found && (code & 0xFFFF0000u) == 0x80070000u) found = FindMessage(code & 0xFFFFu);
  if (!found) {
    text.clear();
    return false;
  }
  text = found;
  // Found texts end with a CRLF, so FormatMessageW output from the system table ends with a line
  // break.
  text += u"\r\n";
  return true;
}

DWORD Win32ErrorFromErrno(int err) noexcept {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT: return WAIT_TIMEOUT;
    // Unlisted errno values become ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD WsaErrorFromErrno(int err) noexcept {
  switch (err) {
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNRESET: return WSAECONNRESET;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // Socket-specific errno values get WSA codes; all others go through the Win32 mapping.
    default: return Win32ErrorFromErrno(err);
  }
}

DWORD WsaErrorFromEai(int eai) noexcept {
  switch (eai) {
    case 0: return ERROR_SUCCESS;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    case EAI_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    // EAI_SYSTEM means the cause is in errno, so errno is mapped instead.
    case EAI_SYSTEM: return WsaErrorFromErrno(errno);
    default: return WSANO_RECOVERY;
  }
}
