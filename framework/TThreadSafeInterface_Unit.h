// An interface pointer that any thread can use, through the process's
// global interface table: the creator thread gets the stored pointer, every
// other thread a pointer of its own.
#pragma once

#include "com/ComTypes.h"

class TThreadSafeInterface {
 public:
  // Holds Intf and registers it in the global interface table; raises
  // EOleSysError when that fails.
  TThreadSafeInterface(IUnknown* Intf, REFIID IID);
  TThreadSafeInterface(const TThreadSafeInterface&) = delete;
  TThreadSafeInterface& operator=(const TThreadSafeInterface&) = delete;
  // Releases the pointer, then revokes the registration.
  ~TThreadSafeInterface();

  HRESULT GetInterface(void** Intf);
  template <typename T>
  HRESULT GetInterface(ComPtr<T>& Intf) {
    return GetInterface(reinterpret_cast<void**>(&Intf));
  }

  DWORD Cookie() const { return FCookie; }

 private:
  IUnknown* FIntf;
  GUID FIID;
  DWORD FCreatorThreadID;
  DWORD FCookie = 0;
};
