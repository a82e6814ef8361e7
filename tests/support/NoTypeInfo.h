#pragma once

// IDispatch of a test object that is called through its vtable only: it
// offers no type information and takes no late-bound calls.
#define DUSKLANE_NO_TYPE_INFO                                                                   \
  HRESULT GetTypeInfoCount(UINT* Count) override {                                              \
    if (Count) *Count = 0;                                                                      \
    return S_OK;                                                                                \
  }                                                                                             \
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                   \
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; } \
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
