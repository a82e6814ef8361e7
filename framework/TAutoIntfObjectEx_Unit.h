// The base of the control server's COM objects: the dual interface's
// IDispatch over the type library, and failures that leave a method turned
// into an HRESULT with the thread's error information.
//
//   class TServerObject : public TAutoIntfObjectEx<IDusklaneServer> {
//    public:
//     TServerObject(ITypeLib* Lib) : TAutoIntfObjectEx(true, Lib, IDusklaneServer::Iid) {}
//     HRESULT Method(...) override;  // may raise; the caller gets the HRESULT
//   };
#pragma once

#include "TInterface_Unit.h"
#include "com/ComErrors.h"
#include "com/ComTypes.h"

template <typename DualIntf, typename... Others>
class TAutoIntfObjectEx : public TInterfacedObjectEx,
                          public ComSafeCallHandler,
                          public DualIntf,
                          public ISupportErrorInfo,
                          public Others... {
 public:
  // Raises EOleSysError when the type library does not describe DispIID.
  TAutoIntfObjectEx(bool RefCounted, ITypeLib* TypeLib, REFIID DispIID) : TInterfacedObjectEx(RefCounted) {
    const HRESULT hr = TypeLib ? TypeLib->GetTypeInfoOfGuid(DispIID, &FTypeInfo) : E_POINTER;
    if (FAILED(hr)) throw EOleSysError(QString(), hr);
  }

  TINTERFACEDOBJECT_IMPLEMENTS(DualIntf, ISupportErrorInfo, Others...)

  HRESULT GetTypeInfoCount(UINT* Count) override {
    if (!Count) return E_POINTER;
    *Count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT Index, LCID, ITypeInfo** Info) override {
    if (!Info) return E_POINTER;
    *Info = nullptr;
    if (Index != 0) return DISP_E_BADINDEX;
    *Info = FTypeInfo.Get();
    (*Info)->AddRef();
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, const QStringList& Names, LCID, DISPID* Ids) override {
    return FTypeInfo->GetIDsOfNames(Names, Ids);
  }
  HRESULT Invoke(DISPID Id, REFIID, LCID, WORD Flags, DISPPARAMS* Params, QVariant* Result, EXCEPINFO* ExcepInfo,
                 UINT* ArgErr) override {
    if (Flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) Flags = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    return FTypeInfo->Invoke(static_cast<DualIntf*>(this), Id, Flags, Params, Result, ExcepInfo, ArgErr);
  }

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == FErrorIID ? S_OK : S_FALSE; }

  HRESULT SafeCallException(std::exception_ptr Failure) override { return HandleSafeCallException(Failure, FErrorIID); }

  ITypeInfo* TypeInfo() const { return FTypeInfo.Get(); }

 private:
  ComPtr<ITypeInfo> FTypeInfo;
  GUID FErrorIID = GUID_NULL;  // stays all zero for every object
};
