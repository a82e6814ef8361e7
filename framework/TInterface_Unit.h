// The bases of the system's objects that implement interfaces.
//
// TInterface: implements interfaces but is never freed by reference
// counting; its owner frees it. TInterfacedObjectEx: reference counting
// switched on or off per instance. A class lists the interfaces it
// implements with the matching macro:
//
//   class TNode : public TInterface, public INode {
//    public:
//     TINTERFACE_IMPLEMENTS(INode)
//   };
//   class TSink : public TInterfacedObjectEx, public ISink {
//    public:
//     TSink() : TInterfacedObjectEx(true) {}
//     TINTERFACEDOBJECT_IMPLEMENTS(ISink)
//   };
//   ComPtr<ISink> sink(NewInterfacedObject<TSink>());
#pragma once

#include <QString>

#include <atomic>
#include <stdexcept>
#include <utility>

#include "com/ComObject.h"
#include "com/ComTypes.h"

// A programming error with a pointer: an object freed while still referenced.
class EInvalidPointer : public std::runtime_error {
 public:
  EInvalidPointer() : std::runtime_error("Invalid pointer operation") {}
};

class TInterface : public ComObjectBase {
 public:
  TInterface() = default;
  ~TInterface() override = default;
};

// QueryInterface answers S_OK for the listed interfaces (and their bases),
// else E_NOINTERFACE; AddRef and Release do nothing and return -1.
#define TINTERFACE_IMPLEMENTS(...)                                                                      \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComQueryTable<__VA_ARGS__>(this, riid, ppv); } \
  ULONG AddRef() override { return static_cast<ULONG>(-1); }                                            \
  ULONG Release() override { return static_cast<ULONG>(-1); }

class TInterfacedObjectEx : public ComObjectBase {
 public:
  // The count starts at 1 so that references taken during construction
  // cannot free the object; AfterConstruction takes it back to 0.
  explicit TInterfacedObjectEx(bool RefCounted) : FRefCounted(RefCounted) {}
  ~TInterfacedObjectEx() override = default;

  void AfterConstruction() { FRefCount.fetch_sub(1); }

  virtual ULONG _AddRef() { return static_cast<ULONG>(FRefCount.fetch_add(1) + 1); }
  // Without RefCounted the count still moves, but the owner frees the object.
  virtual ULONG _Release() {
    const LONG count = FRefCount.fetch_sub(1) - 1;
    if (count == 0 && FRefCounted) {
      ComWithdraw();
      delete this;
    }
    return static_cast<ULONG>(count);
  }

  // The owner's free. A counted object that is still referenced is not
  // freed: only its last release may free it (EInvalidPointer).
  void Free() {
    if (FRefCounted && FRefCount.load() != 0) throw EInvalidPointer();
    delete this;
  }

  bool RefCounted() const { return FRefCounted; }
  LONG RefCount() const { return FRefCount.load(); }

 private:
  const bool FRefCounted;
  std::atomic<LONG> FRefCount{1};
};

#define TINTERFACEDOBJECT_IMPLEMENTS(...)                                                               \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComQueryTable<__VA_ARGS__>(this, riid, ppv); } \
  ULONG AddRef() override { return _AddRef(); }                                                        \
  ULONG Release() override { return _Release(); }

// Creates an interfaced object and ends its construction (count 0).
template <typename T, typename... Args>
T* NewInterfacedObject(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  object->AfterConstruction();
  return object;
}
