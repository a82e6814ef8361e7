#include "win/Handles.h"
#include "win/HandleCount.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <unordered_set>
#include <vector>

#include "KernelObjects.h"
#include "win/Logon.h"
#include "win/PooledThreads.h"
#include "win/ThreadToken.h"
#include "win/WinError.h"

namespace winkernel {

struct MutexObject;

struct ThreadObject : KernelObject {
  DWORD tid = 0;
  bool ended = false;
  std::atomic<bool> terminated{false};
  DWORD exitCode = STILL_ACTIVE;
  DWORD pendingExitCode = 0;  // ExitThread's code, for the thread's end
  DWORD suspendCount = 0;
  int wakeDescriptor = -1;  // eventfd, made for the thread's first descriptor wait
  std::vector<MutexObject*> owned;

  // How the thread sleeps: on its own condition variable (with the object
  // lock), or in poll() with its wake descriptor among the descriptors.
  // `woken` is set by whoever wakes it, under the lock. A thread of the
  // pool shares its condition variable with every run's object.
  std::shared_ptr<std::condition_variable> wakeCell = std::make_shared<std::condition_variable>();
  std::condition_variable& wake() { return *wakeCell; }
  bool woken = false;
  bool inPoll = false;

  ~ThreadObject() override {
    if (wakeDescriptor >= 0) close(wakeDescriptor);
  }
  bool IsSignalled(ThreadObject*) override { return ended; }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollingMs = 50;

struct HandleEntry {
  std::shared_ptr<KernelObject> object;
  DWORD access;
};

struct Globals {
  std::mutex lock;  // every object's state and wait list

  std::mutex tableLock;  // the handle table; never taken while holding `lock`
  std::unordered_set<HandleEntry*> handles;
};

Globals& G() {
  static Globals* globals = new Globals;  // outlives every thread's exit work
  return *globals;
}

// Wakes handed out while a DeferredWakes of the thread holds them back.
thread_local std::vector<std::shared_ptr<std::condition_variable>>* t_deferredWakes = nullptr;

// Holds back the wakes the calling thread hands out until the object lock
// it takes after this is released again, so that a woken thread does not
// at once find the lock still held. Declared before the lock.
class DeferredWakes {
 public:
  DeferredWakes() : outer_(t_deferredWakes) {
    if (!outer_) t_deferredWakes = &wakes_;
  }
  ~DeferredWakes() {
    if (outer_) return;
    t_deferredWakes = nullptr;
    for (const auto& wake : wakes_) wake->notify_all();
  }
  DeferredWakes(const DeferredWakes&) = delete;
  DeferredWakes& operator=(const DeferredWakes&) = delete;

 private:
  std::vector<std::shared_ptr<std::condition_variable>>* outer_;
  std::vector<std::shared_ptr<std::condition_variable>> wakes_;
};

const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// The current process as a waitable object: never signalled while anyone
// can wait for it.
struct SelfProcessObject : KernelObject {
  bool IsSignalled(ThreadObject*) override { return false; }
};

std::shared_ptr<KernelObject> SelfProcess() {
  static auto* self = new std::shared_ptr<KernelObject>(std::make_shared<SelfProcessObject>());
  return *self;
}

void AbandonMutexes(ThreadObject& thread);

// Called with the lock held: the thread's handle turns signalled.
void EndThreadObject(ThreadObject& thread, DWORD exitCode) {
  if (!thread.ended) {
    thread.ended = true;
    thread.exitCode = exitCode;
  }
  AbandonMutexes(thread);
  NotifyWaiters(thread);
}

// Ties a thread's object to the thread: its handle is signalled when the
// thread ends, however it was made.
struct ThreadAttachment {
  std::shared_ptr<ThreadObject> object;
  ~ThreadAttachment();
};

thread_local bool t_attachmentGone = false;
thread_local ThreadAttachment t_attachment;

ThreadAttachment::~ThreadAttachment() {
  if (object) {
    std::lock_guard lock(G().lock);
    EndThreadObject(*object, object->pendingExitCode);
  }
  t_attachmentGone = true;
}

// The object of a thread's exit work after its attachment went: one of its
// own, so that its waits sleep apart from other threads'.
struct LateAttachment {
  std::shared_ptr<ThreadObject> object;
  ~LateAttachment();
};

thread_local bool t_lateGone = false;
thread_local LateAttachment t_late;

LateAttachment::~LateAttachment() { t_lateGone = true; }

std::shared_ptr<ThreadObject> CurrentThreadShared() {
  if (t_attachmentGone) {
    if (!t_lateGone) {
      if (!t_late.object) {
        t_late.object = std::make_shared<ThreadObject>();
        t_late.object->tid = static_cast<DWORD>(gettid());
      }
      return t_late.object;
    }
    // The very last exit work: a detached object shared by such threads.
    static auto* orphan = new std::shared_ptr<ThreadObject>(std::make_shared<ThreadObject>());
    return *orphan;
  }
  if (!t_attachment.object) {
    auto object = std::make_shared<ThreadObject>();
    object->tid = static_cast<DWORD>(gettid());
    t_attachment.object = std::move(object);
  }
  return t_attachment.object;
}

}  // namespace

struct MutexObject : KernelObject {
  ThreadObject* owner = nullptr;
  DWORD count = 0;
  bool abandoned = false;

  ~MutexObject() override {
    std::lock_guard lock(G().lock);
    if (owner) std::erase(owner->owned, this);
  }
  bool WakesOne() const override { return true; }
  bool IsSignalled(ThreadObject* self) override { return owner == nullptr || owner == self; }
  bool Acquire(ThreadObject* self) override {
    if (owner != self) {
      owner = self;
      self->owned.push_back(this);
    }
    ++count;
    return std::exchange(abandoned, false);
  }
};

namespace {

void AbandonMutexes(ThreadObject& thread) {
  for (MutexObject* mutex : thread.owned) {
    mutex->owner = nullptr;
    mutex->count = 0;
    mutex->abandoned = true;
    NotifyWaiters(*mutex);
  }
  thread.owned.clear();
}

struct EventObject : EventBase {
  bool manualReset;
  bool state;
  EventObject(bool manual, bool initial) : manualReset(manual), state(initial) {}
  bool WakesOne() const override { return !manualReset; }
  bool IsSignalled(ThreadObject*) override { return state; }
  bool Acquire(ThreadObject*) override {
    if (!manualReset) state = false;
    return false;
  }
  DWORD Set(bool newState) override {
    DeferredWakes wakes;
    std::lock_guard lock(G().lock);
    state = newState;
    if (state) NotifyWaiters(*this);
    return ERROR_SUCCESS;
  }
};

// Wakes a thread that sleeps (or is about to sleep) in a wait. With the lock.
void WakeThread(ThreadObject& thread) {
  thread.woken = true;
  // One thread sleeps on it (all, for the shared object of exiting threads).
  if (t_deferredWakes)
    t_deferredWakes->push_back(thread.wakeCell);
  else
    thread.wake().notify_all();
  if (thread.inPoll) eventfd_write(thread.wakeDescriptor, 1);
}

// Wakes the threads that wait for a list: all of them, or, for an object
// only one thread can take while each of them waits for it alone, the first
// one not woken yet. With the lock.
void WakeList(WaitList& list, bool one) {
  if (list.entries.empty()) return;
  if (one && std::all_of(list.entries.begin(), list.entries.end(), [](const WaitList::Entry& e) { return e.single; })) {
    for (const WaitList::Entry& entry : list.entries)
      if (!entry.thread->woken) {
        WakeThread(*entry.thread);
        return;
      }
    return;  // every waiter is on its way already
  }
  for (const WaitList::Entry& entry : list.entries) WakeThread(*entry.thread);
}

// The calling thread listed as a waiter of some lists while it may sleep;
// unlisted (with the lock held) when the wait ends, however it ends. A
// thread that was woken as the one to take an object and leaves without it
// (it was terminated) passes the wake on to the next waiter.
class WaitRegistration {
 public:
  WaitRegistration(ThreadObject* self, std::unique_lock<std::mutex>& held) : self_(self), lock_(held) {}
  ~WaitRegistration() {
    if (count_ == 0) return;
    std::unique_lock<std::mutex> relock(G().lock, std::defer_lock);
    if (!lock_.owns_lock()) relock.lock();
    for (std::size_t i = 0; i < count_; ++i) {
      auto& entries = lists_[i].list->entries;
      for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->thread == self_) {
          entries.erase(it);
          break;
        }
    }
    if (!taken_ && self_->woken)
      for (std::size_t i = 0; i < count_; ++i)
        if (lists_[i].object && lists_[i].object->WakesOne() && lists_[i].object->IsSignalled(nullptr))
          WakeList(*lists_[i].list, true);
  }
  WaitRegistration(const WaitRegistration&) = delete;
  WaitRegistration& operator=(const WaitRegistration&) = delete;

  bool Registered() const { return count_ > 0; }
  // With the lock; at most MAXIMUM_WAIT_OBJECTS lists.
  void Add(WaitList& list, KernelObject* object, bool single) {
    list.entries.push_back({self_, single});
    lists_[count_++] = {&list, object};
  }
  void Taken() { taken_ = true; }

 private:
  struct Listed {
    WaitList* list;
    KernelObject* object;  // null for a critical section
  };
  ThreadObject* self_;
  std::unique_lock<std::mutex>& lock_;
  std::array<Listed, MAXIMUM_WAIT_OBJECTS> lists_{};
  std::size_t count_ = 0;
  bool taken_ = false;
};

// Sleeps on the thread's own condition variable until it is woken, or until
// the deadline. With the lock.
void SleepUntilWoken(ThreadObject* self, std::unique_lock<std::mutex>& lock,
                     const std::optional<Clock::time_point>& deadline) {
  auto woken = [self] { return self->woken || self->terminated.load(); };
  if (deadline)
    self->wake().wait_until(lock, *deadline, woken);
  else
    self->wake().wait(lock, woken);
}

// Descriptors a wait watches, closed when it ends.
struct WatchedDescriptors {
  std::vector<pollfd> fds;
  std::vector<KernelObject*> owners;
  ~WatchedDescriptors() {
    for (const pollfd& p : fds)
      if (p.fd >= 0) close(p.fd);
  }
};

DWORD WaitForObjects(KernelObject* const* objects, std::size_t count, bool waitAll, DWORD milliseconds) {
  ThreadObject* self = CurrentThread();
  EndIfTerminated();

  WatchedDescriptors watched;
  bool polling = false;
  for (std::size_t i = 0; i < count; ++i) {
    int fd = objects[i]->OpenChangeDescriptor();
    if (fd >= 0) {
      watched.fds.push_back({fd, POLLIN, 0});
      watched.owners.push_back(objects[i]);
    }
    polling = polling || objects[i]->NeedsPolling();
  }
  const bool external = polling || !watched.fds.empty();

  std::optional<Clock::time_point> deadline;
  if (milliseconds != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

  Globals& g = G();
  std::unique_lock lock(g.lock);
  if (external && self->wakeDescriptor < 0) self->wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  WaitRegistration registration(self, lock);

  for (;;) {
    EndIfTerminated();
    if (waitAll) {
      bool all = true;
      for (std::size_t i = 0; i < count && all; ++i) all = objects[i]->IsSignalled(self);
      if (all) {
        registration.Taken();
        DWORD result = WAIT_OBJECT_0;
        for (std::size_t i = 0; i < count; ++i)
          if (objects[i]->Acquire(self) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        return result;
      }
    } else {
      for (std::size_t i = 0; i < count; ++i)
        if (objects[i]->IsSignalled(self)) {
          registration.Taken();
          return (objects[i]->Acquire(self) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
        }
    }

    Clock::time_point now = Clock::now();
    if (deadline && now >= *deadline) return WAIT_TIMEOUT;
    if (!registration.Registered())
      for (std::size_t i = 0; i < count; ++i) registration.Add(objects[i]->waiters, objects[i], count == 1);
    self->woken = false;
    if (!external) {
      SleepUntilWoken(self, lock, deadline);
      continue;
    }

    int timeout = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    if (polling && (timeout < 0 || timeout > kPollingMs)) timeout = kPollingMs;
    std::vector<pollfd> fds = watched.fds;
    if (self->wakeDescriptor >= 0) fds.push_back({self->wakeDescriptor, POLLIN, 0});
    self->inPoll = self->wakeDescriptor >= 0;
    lock.unlock();
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready > 0) {
      for (std::size_t i = 0; i < watched.fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (!watched.owners[i]->DrainChangeDescriptor(watched.fds[i].fd)) {
          close(watched.fds[i].fd);
          watched.fds[i].fd = -1;  // poll() skips it from now on
        }
      }
      if (self->wakeDescriptor >= 0) {
        eventfd_t value;
        eventfd_read(self->wakeDescriptor, &value);
      }
    }
    lock.lock();
    self->inPoll = false;
  }
}

}  // namespace

std::mutex& ObjectLock() { return G().lock; }

void NotifyWaiters(KernelObject& object) { WakeList(object.waiters, object.WakesOne()); }
void SetLastErrorInvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

HANDLE NewHandle(std::shared_ptr<KernelObject> object, DWORD access) {
  auto* entry = new HandleEntry{std::move(object), access};
  Globals& g = G();
  std::lock_guard lock(g.tableLock);
  g.handles.insert(entry);
  return entry;
}

std::shared_ptr<KernelObject> Reference(HANDLE handle, DWORD* access) {
  if (handle == kCurrentThreadPseudo || handle == INVALID_HANDLE_VALUE) {
    if (access) *access = 0x1FFFFF;
    if (handle == INVALID_HANDLE_VALUE) return SelfProcess();
    return CurrentThreadShared();
  }
  Globals& g = G();
  std::lock_guard lock(g.tableLock);
  auto* entry = static_cast<HandleEntry*>(handle);
  if (!g.handles.contains(entry)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (access) *access = entry->access;
  return entry->object;
}

ThreadObject* CurrentThread() { return CurrentThreadShared().get(); }

void EndIfTerminated() {
  if (t_attachmentGone || !t_attachment.object || !t_attachment.object->terminated) return;
  pthread_exit(nullptr);
}

}  // namespace winkernel

using namespace winkernel;

BOOL CloseHandle(HANDLE object) {
  if (object == kCurrentThreadPseudo || object == INVALID_HANDLE_VALUE) return TRUE;
  std::shared_ptr<KernelObject> released;  // let go of outside the table lock
  {
    Globals& g = G();
    std::lock_guard lock(g.tableLock);
    auto* entry = static_cast<HandleEntry*>(object);
    auto it = g.handles.find(entry);
    if (it == g.handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    g.handles.erase(it);
    released = std::move(entry->object);
    delete entry;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD desiredAccess, BOOL, DWORD options) {
  auto isSelf = [](HANDLE process) { return Reference(process) == SelfProcess(); };
  if (!isSelf(sourceProcess) || !isSelf(targetProcess)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD access = 0;
  std::shared_ptr<KernelObject> object = Reference(source, &access);
  if (!object) return FALSE;
  if (!target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *target = NewHandle(std::move(object), (options & DUPLICATE_SAME_ACCESS) ? access : desiredAccess);
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  return TRUE;
}

BOOL GetProcessHandleCount(HANDLE process, DWORD* count) {
  if (process != INVALID_HANDLE_VALUE || !count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Globals& g = G();
  std::lock_guard lock(g.tableLock);
  *count = static_cast<DWORD>(g.handles.size());
  return TRUE;
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudo; }
HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }
namespace {

// The caller's id, asked of the kernel once per thread (a forked child asks again).
thread_local DWORD t_threadId = 0;
const bool kForgetThreadIdInChild = [] {
  pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });
  return true;
}();

}  // namespace

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<DWORD>(gettid());
  return t_threadId;
}
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetThreadId(HANDLE thread) {
  auto object = ReferenceAs<ThreadObject>(thread);
  if (!object) return 0;
  std::lock_guard lock(ObjectLock());
  return object->tid;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // References held for the wait, without allocating.
  std::array<std::shared_ptr<KernelObject>, MAXIMUM_WAIT_OBJECTS> held;
  std::array<KernelObject*, MAXIMUM_WAIT_OBJECTS> objects{};
  for (DWORD i = 0; i < count; ++i) {
    held[i] = Reference(handles[i]);
    if (!held[i]) return WAIT_FAILED;
    objects[i] = held[i].get();
  }
  return WaitForObjects(objects.data(), count, waitAll != FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  ThreadObject* self = CurrentThread();
  EndIfTerminated();
  if (milliseconds == 0) {
    sched_yield();
    EndIfTerminated();
    return;
  }
  // Only TerminateThread ends a sleep early.
  std::unique_lock lock(G().lock);
  auto stop = [self] { return self->terminated.load(); };
  if (milliseconds == INFINITE)
    self->wake().wait(lock, stop);
  else
    self->wake().wait_for(lock, std::chrono::milliseconds(milliseconds), stop);
  lock.unlock();
  EndIfTerminated();
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name && *name) return CreateNamedEvent(manualReset != FALSE, initialState != FALSE, name);
  SetLastError(ERROR_SUCCESS);
  return NewHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE), EVENT_ALL_ACCESS);
}

HANDLE OpenEventW(DWORD desiredAccess, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return OpenNamedEvent(desiredAccess, name);
}

namespace {

BOOL ChangeEvent(HANDLE event, bool state) {
  DWORD access = 0;
  auto object = ReferenceAs<EventBase>(event, &access);
  if (!object) return FALSE;
  if (!(access & EVENT_MODIFY_STATE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (DWORD error = object->Set(state)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE event) { return ChangeEvent(event, true); }
BOOL ResetEvent(HANDLE event) { return ChangeEvent(event, false); }

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  if (name && *name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto mutex = std::make_shared<MutexObject>();
  if (initialOwner) {
    std::lock_guard lock(ObjectLock());
    mutex->Acquire(CurrentThread());
  }
  SetLastError(ERROR_SUCCESS);
  return NewHandle(std::move(mutex), MUTEX_ALL_ACCESS);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = ReferenceAs<MutexObject>(mutex);
  if (!object) return FALSE;
  ThreadObject* self = CurrentThread();
  DeferredWakes wakes;
  std::lock_guard lock(ObjectLock());
  if (object->owner != self) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--object->count == 0) {
    object->owner = nullptr;
    std::erase(self->owned, object.get());
    NotifyWaiters(*object);
  }
  return TRUE;
}

namespace {

struct StartInfo {
  std::shared_ptr<ThreadObject> object;
  LPTHREAD_START_ROUTINE start;
  void* parameter;
};

void* ThreadMain(void* raw) {
  std::unique_ptr<StartInfo> info(static_cast<StartInfo*>(raw));
  t_attachment.object = info->object;
  ThreadObject* self = info->object.get();
  {
    std::unique_lock lock(G().lock);
    self->tid = static_cast<DWORD>(gettid());
    NotifyWaiters(*self);  // the creator, which waits for the id
    self->wake().wait(lock, [self] { return self->suspendCount == 0 || self->terminated.load(); });
  }
  EndIfTerminated();
  LPTHREAD_START_ROUTINE start = info->start;
  void* parameter = info->parameter;
  info.reset();
  DWORD exitCode = start(parameter);
  std::lock_guard lock(G().lock);
  EndThreadObject(*self, exitCode);
  return nullptr;
}

}  // namespace

namespace {

// A new thread running routine(argument), detached unless someone is to
// join it; false with the last error set when none could be made. A stack
// size of 0 is the default one.
bool StartThread(void* (*routine)(void*), void* argument, std::size_t stackSize, bool joinable = false) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) {
    long page = sysconf(_SC_PAGESIZE);
    std::size_t size = std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN);
    size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attributes, size);
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, routine, argument);
  pthread_attr_destroy(&attributes);
  if (rc != 0) SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(rc));
  return rc == 0;
}

// The Linux id of a thread that was just made, once it has told it.
DWORD WaitForThreadId(ThreadObject& object) {
  ThreadObject* self = CurrentThread();
  std::unique_lock lock(G().lock);
  if (object.tid == 0) {
    WaitRegistration registration(self, lock);
    registration.Add(object.waiters, nullptr, false);
    while (object.tid == 0) {
      self->woken = false;
      self->wake().wait(lock, [self] { return self->woken; });
    }
  }
  return object.tid;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;

  auto* info = new StartInfo{object, start, parameter};
  if (!StartThread(ThreadMain, info, stackSize)) {
    delete info;
    return nullptr;
  }
  if (threadId) *threadId = WaitForThreadId(*object);
  return NewHandle(std::move(object), THREAD_ALL_ACCESS);
}

namespace {

// A thread of the pool and the run it was given: none while idle; during a
// run, the run that follows it, if any.
struct PoolWorker {
  std::shared_ptr<std::condition_variable> wakeCell = std::make_shared<std::condition_variable>();
  DWORD tid = 0;
  pthread_t thread{};
  bool leave = false;  // idle at the process's exit: it ends, and the exit joins it
  std::shared_ptr<ThreadObject> run;
  LPTHREAD_START_ROUTINE start = nullptr;
  void* parameter = nullptr;
};

// Idle threads of the pool (under the object lock); an idle thread ends
// after a while without work, or at once when enough others are idle.
std::vector<std::shared_ptr<PoolWorker>>& IdleWorkers() {
  static auto* idle = new std::vector<std::shared_ptr<PoolWorker>>;
  return *idle;
}
constexpr std::size_t kMaxIdleWorkers = 64;

// Threads of the pool that have ended on their own, not yet joined (under
// the object lock): the next one to end joins them, or the process's exit.
std::vector<pthread_t>& EndedWorkers() {
  static auto* ended = new std::vector<pthread_t>;
  return *ended;
}

// The process whose pool the exit work below ends (a child made by fork()
// has none of its threads).
pid_t g_poolProcess = 0;

// The process's exit ends the idle threads of the pool and joins them and
// those that ended on their own, so that none outlives the program: exit
// work registered before the pool's first thread (a leak checker's, which
// stops every thread and reads its stack and thread-local data) finds no
// thread of the pool, neither idle nor half-way through its end. A thread
// busy with a run is left alone.
void EndPoolAtExit() {
  if (getpid() != g_poolProcess) return;
  std::vector<pthread_t> ending;
  {
    std::lock_guard lock(G().lock);
    for (const std::shared_ptr<PoolWorker>& worker : IdleWorkers()) {
      worker->leave = true;
      worker->wakeCell->notify_all();
      ending.push_back(worker->thread);
    }
    IdleWorkers().clear();
    ending.insert(ending.end(), EndedWorkers().begin(), EndedWorkers().end());
    EndedWorkers().clear();
  }
  for (pthread_t thread : ending) pthread_join(thread, nullptr);
}

constexpr auto kWorkerIdleTime = std::chrono::seconds(30);

// The pool's record of the calling thread, on a thread of the pool.
thread_local PoolWorker* t_poolWorker = nullptr;

void* WorkerMain(void* raw);

// Gives a run to a new thread of the pool; false when none could be made.
// With the object lock once other threads may see the run.
bool StartWorker(std::shared_ptr<ThreadObject> run, LPTHREAD_START_ROUTINE start, void* parameter) {
  auto worker = std::make_shared<PoolWorker>();
  run->wakeCell = worker->wakeCell;
  worker->run = std::move(run);
  worker->start = start;
  worker->parameter = parameter;
  static std::once_flag atExit;
  std::call_once(atExit, [] {
    g_poolProcess = getpid();
    // OpenSSL frees a thread's own state (its error queue) when that thread
    // ends, through a key that its exit clean-up deletes. Exit work runs in
    // the reverse order of its registration: set up after this point, that
    // clean-up would run before the pool's threads end, and their state would
    // be lost. So it is not set up at all (its process-wide data is the
    // system's to take back); set up before, it runs after the pool's end.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    atexit(EndPoolAtExit);
  });
  auto* handed = new std::shared_ptr<PoolWorker>(worker);
  if (StartThread(WorkerMain, handed, 0, true)) return true;
  delete handed;
  return false;
}

void* WorkerMain(void* raw) {
  std::shared_ptr<PoolWorker> worker(std::move(*static_cast<std::shared_ptr<PoolWorker>*>(raw)));
  delete static_cast<std::shared_ptr<PoolWorker>*>(raw);
  t_poolWorker = worker.get();
  // Threads of the pool that ended before this one, joined once this one
  // has let go of the lock.
  struct TJoiner {
    std::vector<pthread_t> threads;
    ~TJoiner() {
      for (pthread_t thread : threads) pthread_join(thread, nullptr);
    }
  } joiner;
  std::unique_lock lock(G().lock);
  // A thread that ends with a next run given to it, ended by force or
  // after a run that was, hands that run to a new thread. One that ends on
  // its own is joined by the next one or by the process's exit.
  struct TNextRunKeeper {
    PoolWorker& worker;
    std::unique_lock<std::mutex>& lock;
    TJoiner& joiner;
    ~TNextRunKeeper() {
      if (!lock.owns_lock()) lock.lock();
      std::shared_ptr<ThreadObject> next = std::move(worker.run);
      if (next && !StartWorker(next, worker.start, worker.parameter)) {
        next->terminated = true;
        EndThreadObject(*next, ERROR_NOT_ENOUGH_MEMORY);
      }
      if (worker.leave) return;
      joiner.threads.swap(EndedWorkers());
      EndedWorkers().push_back(worker.thread);
    }
  } keeper{*worker, lock, joiner};
  worker->tid = static_cast<DWORD>(gettid());
  worker->thread = pthread_self();
  worker->run->tid = worker->tid;
  NotifyWaiters(*worker->run);  // the creator, which waits for the id
  for (;;) {
    auto ready = [&] {
      return worker->leave || (worker->run && (worker->run->suspendCount == 0 || worker->run->terminated.load()));
    };
    if (!worker->wakeCell->wait_for(lock, kWorkerIdleTime, ready)) {
      std::erase(IdleWorkers(), worker);
      if (!worker->run) return nullptr;
      worker->wakeCell->wait(lock, ready);
    }
    if (worker->leave) return nullptr;
    std::shared_ptr<ThreadObject> run = std::move(worker->run);
    t_attachment.object = run;
    LPTHREAD_START_ROUTINE start = worker->start;
    void* parameter = worker->parameter;
    lock.unlock();
    EndIfTerminated();
    const DWORD exitCode = start(parameter);
    // What a run leaves on its thread does not reach the next one.
    RevertToSelf();
    SetThreadCallerIdentity(nullptr);
    lock.lock();
    EndThreadObject(*run, exitCode);
    t_attachment.object.reset();
    // A run terminated on its way out ends its thread all the same.
    if (run->terminated) return nullptr;
    if (worker->run) continue;  // the run that follows it
    if (IdleWorkers().size() >= kMaxIdleWorkers) return nullptr;
    IdleWorkers().push_back(worker);
  }
}

}  // namespace

HANDLE CreatePooledThread(LPTHREAD_START_ROUTINE start, void* parameter, DWORD creationFlags, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
  bool placed = false;
  {
    std::lock_guard lock(G().lock);
    PoolWorker* caller = (creationFlags & POOLED_RUN_FOLLOWS_CALLER) ? t_poolWorker : nullptr;
    std::shared_ptr<PoolWorker> idle;
    if (!caller || caller->run) {
      caller = nullptr;
      if (!IdleWorkers().empty()) {
        idle = std::move(IdleWorkers().back());
        IdleWorkers().pop_back();
      }
    }
    if (PoolWorker* worker = caller ? caller : idle.get()) {
      object->tid = worker->tid;
      object->wakeCell = worker->wakeCell;
      worker->run = object;
      worker->start = start;
      worker->parameter = parameter;
      if (idle && object->suspendCount == 0) worker->wakeCell->notify_all();
      placed = true;
    }
  }
  // A new thread is made outside the lock; nobody sees the run before.
  if (!placed && !StartWorker(object, start, parameter)) return nullptr;
  DWORD tid = WaitForThreadId(*object);
  if (threadId) *threadId = tid;
  return NewHandle(std::move(object), THREAD_ALL_ACCESS);
}

DWORD ResumeThread(HANDLE thread) {
  auto object = ReferenceAs<ThreadObject>(thread);
  if (!object) return static_cast<DWORD>(-1);
  DeferredWakes wakes;
  std::lock_guard lock(ObjectLock());
  DWORD previous = object->suspendCount;
  if (previous > 0 && --object->suspendCount == 0) WakeThread(*object);
  return previous;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto object = ReferenceAs<ThreadObject>(thread);
  if (!object) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(ObjectLock());
  *exitCode = object->ended ? object->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
  auto object = ReferenceAs<ThreadObject>(thread);
  if (!object) return FALSE;
  {
    std::lock_guard lock(ObjectLock());
    if (!object->ended) {
      object->terminated = true;
      EndThreadObject(*object, exitCode);
      WakeThread(*object);  // out of any wait or sleep, to unwind
    }
  }
  if (object.get() == CurrentThread()) {
    object.reset();
    EndIfTerminated();
  }
  return TRUE;
}

void ExitThread(DWORD exitCode) {
  CurrentThread()->pendingExitCode = exitCode;
  {
    std::lock_guard lock(ObjectLock());
    EndThreadObject(*CurrentThread(), exitCode);
  }
  pthread_exit(nullptr);
}

namespace {

struct CriticalSectionImpl {
  ThreadObject* owner = nullptr;
  DWORD count = 0;
  WaitList waiters;
};

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) { section->impl = new CriticalSectionImpl; }

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  delete static_cast<CriticalSectionImpl*>(section->impl);
  section->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  auto* impl = static_cast<CriticalSectionImpl*>(section->impl);
  ThreadObject* self = CurrentThread();
  EndIfTerminated();
  std::unique_lock lock(ObjectLock());
  if (impl->owner && impl->owner != self) {
    WaitRegistration registration(self, lock);
    registration.Add(impl->waiters, nullptr, true);
    while (impl->owner && impl->owner != self) {
      self->woken = false;
      SleepUntilWoken(self, lock, std::nullopt);
      if (self->terminated && impl->owner == nullptr) WakeList(impl->waiters, true);  // the wake goes to another
      EndIfTerminated();
    }
    registration.Taken();
  }
  impl->owner = self;
  ++impl->count;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  auto* impl = static_cast<CriticalSectionImpl*>(section->impl);
  ThreadObject* self = CurrentThread();
  std::lock_guard lock(ObjectLock());
  if (impl->owner && impl->owner != self) return FALSE;
  impl->owner = self;
  ++impl->count;
  return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  auto* impl = static_cast<CriticalSectionImpl*>(section->impl);
  ThreadObject* self = CurrentThread();
  std::lock_guard lock(ObjectLock());
  if (impl->owner != self || impl->count == 0) return;
  if (--impl->count == 0) {
    impl->owner = nullptr;
    WakeList(impl->waiters, true);
  }
}

ULONGLONG GetTickCount64() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
