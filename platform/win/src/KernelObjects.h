// The kernel objects behind handles, for the stand-ins of this library that
// add kinds of their own (processes, named events).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win/Handles.h"

namespace winkernel {

struct ThreadObject;

class KernelObject;

// Every waitable object's state is guarded by ObjectLock(); a change that may
// satisfy a wait calls NotifyWaiters(object) with the lock held, which wakes
// only the threads that wait for that object.
std::mutex& ObjectLock();
void NotifyWaiters(KernelObject& object);

// The threads that sleep in a wait for one object (under ObjectLock()).
struct WaitList {
  struct Entry {
    ThreadObject* thread;
    bool single;  // waits for this object alone
  };
  std::vector<Entry> entries;
};

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Whether a change wakes one waiter rather than all: only one of them can
  // take the object (a mutex, an auto-reset event).
  virtual bool WakesOne() const { return false; }
  // Both with ObjectLock() held. Acquire takes a signalled object for the
  // thread (resets an auto-reset event, owns a mutex) and answers true when
  // it was abandoned.
  virtual bool IsSignalled(ThreadObject* self) = 0;
  virtual bool Acquire(ThreadObject*) { return false; }
  // For objects that change outside this process: a new descriptor, owned by
  // the caller, that turns readable when the state may have changed; -1 when
  // the object changes only through this process. Called without the lock.
  virtual int OpenChangeDescriptor() { return -1; }
  // Called without the lock once the descriptor turned readable: empties it
  // and answers whether to keep watching it (false for a descriptor that
  // stays readable, like that of an ended process).
  virtual bool DrainChangeDescriptor(int) { return false; }
  // Whether a wait must also look again every 50 ms (no descriptor could be
  // had, or the object cannot report every change through it).
  virtual bool NeedsPolling() const { return false; }

  WaitList waiters;
};

// An event whose state SetEvent and ResetEvent change. Set answers 0 or a
// Windows error; called without the lock.
class EventBase : public KernelObject {
 public:
  virtual DWORD Set(bool state) = 0;
};

// Named events (files of the machine); null with the last error set.
HANDLE CreateNamedEvent(bool manualReset, bool initialState, LPCWSTR name);
HANDLE OpenNamedEvent(DWORD access, LPCWSTR name);
// The file of a named object in the machine root's objects/ folder (made
// when missing); empty for a name that is not one plain file name after its
// "Global\" or "Local\" prefix.
std::string NamedObjectPath(std::u16string_view name);

// A new handle to `object` with the given access rights.
HANDLE NewHandle(std::shared_ptr<KernelObject> object, DWORD access);
// The object behind a handle (pseudo handles resolved), or null with
// ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> Reference(HANDLE handle, DWORD* access = nullptr);

void SetLastErrorInvalidHandle();

template <typename T>
std::shared_ptr<T> ReferenceAs(HANDLE handle, DWORD* access = nullptr) {
  auto object = std::dynamic_pointer_cast<T>(Reference(handle, access));
  if (!object) SetLastErrorInvalidHandle();
  return object;
}

// The calling thread's object (made on first use for threads of any origin).
ThreadObject* CurrentThread();
// Ends the calling thread (forced unwind) if it was terminated. A lock held
// in a std::unique_lock up the stack is released by the unwind.
void EndIfTerminated();

}  // namespace winkernel
