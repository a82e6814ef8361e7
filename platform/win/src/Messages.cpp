/*
 * Gives each thread a message queue and lets processes find one another by window class. A
 * thread's queue is made on its first GetMessageW or PeekMessageW call, registered by thread id in
 * a process-wide table, and removed when the thread ends. PostThreadMessageW appends to the queue
 * and sets its event, on which GetMessageW waits. Window lookup uses empty marker files named
 * "class.pid" in the machine root's run folder.
 */
#include "win/Messages.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "win/KnownFolders.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

namespace {

struct MessageQueue {
  std::mutex lock;
  std::deque<MSG> messages;
  HANDLE arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset
  ~MessageQueue() { CloseHandle(arrived); }
};

// Queues are shared, so a poster that found one can still use it after its thread ended and erased
// it from the table.
struct QueueTable {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<MessageQueue>> queues;
};

QueueTable& Queues() {
  static auto* table = new QueueTable;  // threads may end after static destruction
  return *table;
}

// Removes the thread's queue when the thread ends.
struct QueueOwner {
  DWORD thread = 0;
  std::shared_ptr<MessageQueue> queue;
  ~QueueOwner() {
    if (!queue) return;
    QueueTable& t = Queues();
    std::lock_guard lock(t.lock);
    t.queues.erase(thread);
  }
};
thread_local QueueOwner tOwner;

// A thread that has never read messages has no queue, so posts to it fail with
// ERROR_INVALID_THREAD_ID.
MessageQueue& OwnQueue() {
  if (!tOwner.queue) {
    tOwner.thread = GetCurrentThreadId();
    tOwner.queue = std::make_shared<MessageQueue>();
    QueueTable& t = Queues();
    std::lock_guard lock(t.lock);
    t.queues[tOwner.thread] = tOwner.queue;
  }
  return *tOwner.queue;
}

// A filter of 0,0 takes anything; otherwise the range is inclusive, so 10,20 takes both 10 and 20.
bool Matches(const MSG& m, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return m.message >= filterMin && m.message <= filterMax;
}

// Takes (or, without remove, copies) the first matching message.
bool Take(MessageQueue& q, MSG* msg, UINT filterMin, UINT filterMax, bool remove) {
  std::lock_guard lock(q.lock);
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!Matches(*it, filterMin, filterMax)) continue;
    if (msg) *msg = *it;
    if (remove) q.messages.erase(it);
    return true;
  }
  return false;
}

fs::path MarkerFolder() { return MachineRoot() / "run" / "windows"; }

std::string FoldAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Rejects names that could leave the marker folder.
bool ValidClassName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

}  // namespace

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<MessageQueue> queue;
  {
    QueueTable& t = Queues();
    std::lock_guard lock(t.lock);
    const auto it = t.queues.find(threadId);
    if (it != t.queues.end()) queue = it->second;
  }
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  {
    std::lock_guard lock(queue->lock);
    queue->messages.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount()});
  }
  SetEvent(queue->arrived);
  return TRUE;
}

BOOL GetMessageW(MSG* msg, HWND, UINT filterMin, UINT filterMax) {
  MessageQueue& q = OwnQueue();
  MSG taken;
  while (!Take(q, &taken, filterMin, filterMax, true)) WaitForSingleObject(q.arrived, INFINITE);
  if (msg) *msg = taken;
  // WM_QUIT is still copied out before FALSE is returned.
  return taken.message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND, UINT filterMin, UINT filterMax, UINT removeMsg) {
  MessageQueue& q = OwnQueue();
  return Take(q, msg, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  if (!className || windowName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string wanted = FoldAscii(Utf16ToUtf8(className));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(MarkerFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    const auto dot = name.rfind('.');
    // The pid follows the last dot: "a.b.42" is class "a.b" with pid 42.
    if (dot == std::string::npos || FoldAscii(name.substr(0, dot)) != wanted) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + dot + 1, &end, 10);
    if (pid <= 0 || !end || *end) continue;
    // Signal 0 only probes, and EPERM still means the process exists. Markers of ended processes
    // are skipped, not removed. The pid itself becomes the handle.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
      return reinterpret_cast<HWND>(static_cast<std::intptr_t>(pid));
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

BOOL CreateWindowMarker(LPCWSTR className) {
  const std::string name = className ? Utf16ToUtf8(className) : std::string();
  if (!ValidClassName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::error_code ec;
  fs::create_directories(MarkerFolder(), ec);
  // Case is kept in the file name; FindWindowW folds A-Z on both sides when it compares.
  std::ofstream marker(MarkerFolder() / (name + "." + std::to_string(::getpid())));
  if (!marker) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

void RemoveWindowMarker(LPCWSTR className) {
  const std::string name = className ? Utf16ToUtf8(className) : std::string();
  if (!ValidClassName(name)) return;
  std::error_code ec;
  fs::remove(MarkerFolder() / (name + "." + std::to_string(::getpid())), ec);
}
