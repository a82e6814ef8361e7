// What the COM runtime needs of the objects it hands out: their identity,
// their apartment, word of their end, and their failure hook.
#pragma once

#include <atomic>
#include <exception>
#include <type_traits>

#include "com/ComTypes.h"

class QThread;

// The root of the system's COM objects. It records the apartment of the
// creating thread (an apartment-threaded thread's objects receive their
// calls on it; all others on the call pool) and withdraws the object from
// the bus when it ends, so that remote references keep nothing alive.
class ComObjectBase {
 public:
  ComObjectBase();
  ComObjectBase(const ComObjectBase&) = delete;
  ComObjectBase& operator=(const ComObjectBase&) = delete;
  virtual ~ComObjectBase();

  // The thread of the apartment that created the object, or none.
  QThread* ComApartment() const { return FApartment; }

 protected:
  // Withdraws the object from the bus now (a counted object does so before
  // it destroys itself, while it is still whole).
  void ComWithdraw();

 private:
  friend class ComExportTable;
  QThread* FApartment;
  std::atomic<bool> FExported{false};
};

// Objects whose methods convert their own failures (see
// HandleSafeCallException for the standard conversion).
class ComSafeCallHandler {
 public:
  virtual ~ComSafeCallHandler() = default;
  virtual HRESULT SafeCallException(std::exception_ptr Failure) = 0;
};

// QueryInterface over a list of implemented interfaces and their bases:
// the first interface is the object's identity.
template <typename T, typename Self>
void* ComFindInterface(Self* self, REFIID riid) {
  if constexpr (std::is_same_v<T, IUnknown>) {
    return nullptr;
  } else {
    if (riid == T::Iid) return static_cast<T*>(self);
    return ComFindInterface<typename T::ComBase, T>(static_cast<T*>(self), riid);
  }
}

template <typename First, typename... Rest, typename Self>
HRESULT ComQueryTable(Self* self, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  void* found = nullptr;
  if (riid == IUnknown::Iid) {
    found = static_cast<IUnknown*>(static_cast<First*>(self));
  } else {
    found = ComFindInterface<First>(self, riid);
    if (!found) ((found = found ? found : ComFindInterface<Rest>(self, riid)), ...);
  }
  *ppv = found;
  if (!found) return E_NOINTERFACE;
  static_cast<IUnknown*>(static_cast<First*>(self))->AddRef();
  return S_OK;
}
