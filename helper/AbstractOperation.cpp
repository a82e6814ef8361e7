/*
 * Parses the helper's options and numbers, and gives every operation an abort path. DoInitialize
 * takes the value after "-id", opens the event of that name, and starts a thread that watches it.
 * Finish records the finished flag and exit code once, under finishLock_, so the operation,
 * FinishedOrAborted and the watcher race to finish and only the first code stands. The watcher
 * calls Close only when its own Finish won. DoFinalize marks the operation finished so the watcher
 * leaves its loop, then waits for it and closes both handles.
 */
#include "AbstractOperation.h"

#include <climits>

#include "values/WindowsVersion.h"
#include "win/SystemInfo.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace nimbrel {

bool IsOption(const std::u16string& argument, std::u16string_view option) { return SameTextAZ(argument, option); }

// The value is capped at 2^32 while digits are read, so a long digit string cannot overflow. For
// example, " -99999999999x" is capped at 4294967296, negated, and clamped to INT32_MIN; "abc"
// gives 0.
LONG ReadNumber(const std::u16string& text) {
  std::size_t i = 0;
  auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > 1LL << 32) value = 1LL << 32;  // far beyond either limit: stop growing
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(value);
}

// Returns 0, the unknown class, when the version query fails.
DWORD GetWindowsVersionClass() {
  OSVERSIONINFOEXW info;
  if (!GetVersionExW(&info)) return 0;
  return WindowsVersionClass(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.wProductType);
}

void AbstractOperation::Close(DWORD) {}

bool AbstractOperation::Finish(DWORD exitCode) {
  std::lock_guard lock(finishLock_);
  // The check and the set share one lock, so two callers cannot both see the operation unfinished
  // and both return true.
  if (finished_.load()) return false;
  exitCode_ = exitCode;
  finished_.store(true);
  return true;
}

bool AbstractOperation::FinishedOrAborted() {
  // A wait of 0 only tests the event and never blocks.
  if (event_ && WaitForSingleObject(event_, 0) == WAIT_OBJECT_0) Finish(EXIT_ABORTED);
  return IsFinished();
}

DWORD AbstractOperation::ExitCode() const {
  std::lock_guard lock(finishLock_);
  return exitCode_;
}

HANDLE OpenHelperEvent(const std::u16string& id) {
  // The name becomes a file under the machine's objects: a separator or a
  // dot name would lead elsewhere, and no event is ever named so.
  if (id.empty() || id == u"." || id == u".." || id.find_first_of(u"/\\") != std::u16string::npos) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Class 1 opens the bare name; every other class opens it in the global namespace, which spans
  // sessions.
  std::u16string name = GetWindowsVersionClass() == 1 ? id : u"Global\\" + id;
  return OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
}

// The 500 ms wait lets the thread notice a finish that came some other way. Any result other than
// a timeout ends the loop, so a failed wait also counts as an abort unless the operation had
// already finished.
DWORD HelperEventWatcher(void* parameter) {
  auto* operation = static_cast<AbstractOperation*>(parameter);
  DWORD wait;
  do {
    wait = WaitForSingleObject(operation->event_, 500);
  } while (wait == WAIT_TIMEOUT && !operation->IsFinished());
  if (operation->IsFinished()) return 0;
  if (operation->Finish(EXIT_ABORTED)) operation->Close(EXIT_ABORTED);
  return 0;
}

DWORD AbstractOperation::DoInitialize(const OperationParams* params) {
  id_.clear();
  const auto& options = params->Options();
  // The bound skips a "-id" given as the last argument, which has no value after it; the first
  // "-id" with a value wins.
  for (std::size_t i = 0; i + 1 < options.size(); ++i) {
    if (IsOption(options[i], u"-id")) {
      id_ = options[i + 1];
      break;
    }
  }
  // Without an id there is no event to watch, so initialization fails with E_INVALIDARG.
  if (id_.empty()) return static_cast<DWORD>(E_INVALIDARG);
  event_ = OpenHelperEvent(id_);
  if (!event_) return GetLastError();
  watcher_ = CreateThread(nullptr, 0, HelperEventWatcher, this, 0, nullptr);
  if (!watcher_) {
    DWORD error = GetLastError();
    // The event is closed so that a failed initialization keeps no handle.
    CloseHandle(event_);
    event_ = nullptr;
    return error;
  }
  return ERROR_SUCCESS;
}

DWORD AbstractOperation::DoFinalize(const OperationParams*) {
  // The flag is set directly rather than through Finish, which keeps the exit code already
  // recorded. The watcher sees the flag at its next 500 ms wake.
  finished_.store(true);
  if (watcher_) {
    // The wait allows 1000 ms, twice the watcher's poll. A watcher still running after that is
    // terminated with the recorded exit code.
    if (WaitForSingleObject(watcher_, 1000) != WAIT_OBJECT_0) TerminateThread(watcher_, ExitCode());
    CloseHandle(watcher_);
    watcher_ = nullptr;
  }
  if (event_) {
    CloseHandle(event_);
    event_ = nullptr;
  }
  return ERROR_SUCCESS;
}

}  // namespace nimbrel
