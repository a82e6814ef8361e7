/*
 * Lets any thread use one interface pointer. The constructor adds a reference and registers the
 * pointer in the global interface table. GetInterface gives the creator thread the stored pointer
 * with a new reference and gives other threads the pointer the table returns. The destructor
 * releases the reference and revokes the cookie.
 */
#include "TThreadSafeInterface_Unit.h"

#include <unistd.h>

#include "ComLib_Unit.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"

namespace {
// Thread IDs come from the Linux gettid call.
DWORD CurrentThreadID() { return static_cast<DWORD>(::gettid()); }
}  // namespace

TThreadSafeInterface::TThreadSafeInterface(IUnknown* Intf, REFIID IID)
    : FIntf(Intf), FIID(IID), FCreatorThreadID(CurrentThreadID()) {
  if (FIntf) FIntf->AddRef();
  try {
    OleCheck(GetGlobalInterfaceTable()->RegisterInterfaceInGlobal(FIntf, FIID, &FCookie));
  } catch (...) {
    // The reference just added is given back before the registration error propagates.
    if (FIntf) FIntf->Release();
    throw;
  }
}

TThreadSafeInterface::~TThreadSafeInterface() {
  if (FIntf) FIntf->Release();
  if (ComPtr<IGlobalInterfaceTable> table; SUCCEEDED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, 0,
                                                                      IGlobalInterfaceTable::Iid,
                                                                      reinterpret_cast<void**>(&table))))
    table->RevokeInterfaceFromGlobal(FCookie);
}

HRESULT TThreadSafeInterface::GetInterface(void** Intf) {
  if (!Intf) return E_POINTER;
  // The creator thread never goes through the table.
  if (CurrentThreadID() == FCreatorThreadID) {
    *Intf = FIntf;
    if (FIntf) FIntf->AddRef();
    return S_OK;
  }
  return GetGlobalInterfaceTable()->GetInterfaceFromGlobal(FCookie, FIID, Intf);
}
