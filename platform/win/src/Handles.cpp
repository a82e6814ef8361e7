#include "win/Handles.h"
#include "win/HandleCount.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <optional>
#include <set>
#include <utility>
#include <unordered_set>
#include <vector>

#include "KernelObjects.h"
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
  std::set<MutexObject*> owned;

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
  std::mutex lock;  // every object's state
  std::condition_variable changed;
  std::set<int> descriptorWaiters;  // wake descriptors of threads in poll()

  std::mutex tableLock;  // the handle table; never taken while holding `lock`
  std::unordered_set<HandleEntry*> handles;
};

Globals& G() {
  static Globals* globals = new Globals;  // outlives every thread's exit work
  return *globals;
}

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
  NotifyWaiters();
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

std::shared_ptr<ThreadObject> CurrentThreadShared() {
  if (t_attachmentGone) {
    // Exit work of the thread's other thread_local objects: a detached object.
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
    if (owner) owner->owned.erase(this);
  }
  bool IsSignalled(ThreadObject* self) override { return owner == nullptr || owner == self; }
  bool Acquire(ThreadObject* self) override {
    if (owner != self) {
      owner = self;
      self->owned.insert(this);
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
  }
  thread.owned.clear();
}

struct EventObject : EventBase {
  bool manualReset;
  bool state;
  EventObject(bool manual, bool initial) : manualReset(manual), state(initial) {}
  bool IsSignalled(ThreadObject*) override { return state; }
  bool Acquire(ThreadObject*) override {
    if (!manualReset) state = false;
    return false;
  }
  DWORD Set(bool newState) override {
    std::lock_guard lock(G().lock);
    state = newState;
    if (state) NotifyWaiters();
    return ERROR_SUCCESS;
  }
};

// Descriptors a wait watches, closed when it ends.
struct WatchedDescriptors {
  std::vector<pollfd> fds;
  std::vector<KernelObject*> owners;
  ~WatchedDescriptors() {
    for (const pollfd& p : fds)
      if (p.fd >= 0) close(p.fd);
  }
};

// Keeps the thread's wake descriptor registered while it may sleep in poll().
struct DescriptorWaitRegistration {
  int fd;
  std::unique_lock<std::mutex>& lock;
  DescriptorWaitRegistration(int wakeFd, std::unique_lock<std::mutex>& held) : fd(wakeFd), lock(held) {
    if (fd >= 0) G().descriptorWaiters.insert(fd);
  }
  ~DescriptorWaitRegistration() {
    if (fd < 0) return;
    if (lock.owns_lock()) {
      G().descriptorWaiters.erase(fd);
    } else {
      std::lock_guard relock(G().lock);
      G().descriptorWaiters.erase(fd);
    }
  }
};

DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll,
                     DWORD milliseconds) {
  std::shared_ptr<ThreadObject> selfRef = CurrentThreadShared();
  ThreadObject* self = selfRef.get();
  EndIfTerminated();

  WatchedDescriptors watched;
  bool polling = false;
  for (const auto& object : objects) {
    int fd = object->OpenChangeDescriptor();
    if (fd >= 0) {
      watched.fds.push_back({fd, POLLIN, 0});
      watched.owners.push_back(object.get());
    }
    polling = polling || object->NeedsPolling();
  }
  const bool external = polling || !watched.fds.empty();

  std::optional<Clock::time_point> deadline;
  if (milliseconds != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

  Globals& g = G();
  std::unique_lock lock(g.lock);
  if (external && self->wakeDescriptor < 0) self->wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  DescriptorWaitRegistration registration(external ? self->wakeDescriptor : -1, lock);

  for (;;) {
    EndIfTerminated();
    if (waitAll) {
      bool all = true;
      for (const auto& object : objects) all = all && object->IsSignalled(self);
      if (all) {
        DWORD result = WAIT_OBJECT_0;
        for (std::size_t i = 0; i < objects.size(); ++i)
          if (objects[i]->Acquire(self) && result == WAIT_OBJECT_0)
            result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        return result;
      }
    } else {
      for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->IsSignalled(self))
          return (objects[i]->Acquire(self) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
    }

    Clock::time_point now = Clock::now();
    if (deadline && now >= *deadline) return WAIT_TIMEOUT;
    if (!external) {
      if (deadline)
        g.changed.wait_until(lock, *deadline);
      else
        g.changed.wait(lock);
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
  }
}

}  // namespace

std::mutex& ObjectLock() { return G().lock; }

void NotifyWaiters() {
  Globals& g = G();
  g.changed.notify_all();
  for (int fd : g.descriptorWaiters) eventfd_write(fd, 1);
}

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
DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }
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
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = Reference(handles[i]);
    if (!object) return WAIT_FAILED;
    objects.push_back(std::move(object));
  }
  return WaitForObjects(objects, waitAll != FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  ThreadObject* self = CurrentThread();
  EndIfTerminated();
  if (milliseconds == 0) {
    sched_yield();
    EndIfTerminated();
    return;
  }
  Globals& g = G();
  std::unique_lock lock(g.lock);
  auto stop = [self] { return self->terminated.load(); };
  if (milliseconds == INFINITE)
    g.changed.wait(lock, stop);
  else
    g.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), stop);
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
  std::lock_guard lock(ObjectLock());
  if (object->owner != self) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--object->count == 0) {
    object->owner = nullptr;
    self->owned.erase(object.get());
    NotifyWaiters();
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
    NotifyWaiters();
    G().changed.wait(lock, [self] { return self->suspendCount == 0 || self->terminated.load(); });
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

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) {
    long page = sysconf(_SC_PAGESIZE);
    std::size_t size = std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN);
    size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attributes, size);
  }
  auto* info = new StartInfo{object, start, parameter};
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, ThreadMain, info);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    delete info;
    SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(rc));
    return nullptr;
  }
  DWORD tid;
  {
    std::unique_lock lock(G().lock);
    G().changed.wait(lock, [&] { return object->tid != 0; });
    tid = object->tid;
  }
  if (threadId) *threadId = tid;
  return NewHandle(std::move(object), THREAD_ALL_ACCESS);
}

DWORD ResumeThread(HANDLE thread) {
  auto object = ReferenceAs<ThreadObject>(thread);
  if (!object) return static_cast<DWORD>(-1);
  std::lock_guard lock(ObjectLock());
  DWORD previous = object->suspendCount;
  if (previous > 0 && --object->suspendCount == 0) NotifyWaiters();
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
  int waiting = 0;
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
  while (impl->owner && impl->owner != self) {
    ++impl->waiting;
    G().changed.wait(lock);
    --impl->waiting;
    EndIfTerminated();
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
    if (impl->waiting > 0) NotifyWaiters();
  }
}

ULONGLONG GetTickCount64() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
