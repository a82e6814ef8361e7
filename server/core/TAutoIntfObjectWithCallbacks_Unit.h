// The base of the server's manager objects: a dual interface over the
// server's type library and ICallbacksAcceptor over the object's callback
// points (one per event interface it registers).
#pragma once

#include "TAutoIntfObjectEx_Unit.h"
#include "TClientConnectionsManager_Unit.h"
#include "Tarnhub_TLB.h"

// A broadcast's sink as its event interface; raises when it is none.
template <typename Events>
ComPtr<Events> SinkAs(IUnknown* Sink) {
  ComPtr<Events> Result;
  OleCheck(Sink->QueryInterface(Events::Iid, reinterpret_cast<void**>(&Result)));
  return Result;
}

template <typename DualIntf, typename... Others>
class TAutoIntfObjectWithCallbacks : public TAutoIntfObjectEx<DualIntf, ICallbacksAcceptor, Others...>,
                                     public TCallbackPoints {
 public:
  TAutoIntfObjectWithCallbacks(ITypeLib* TypeLib, REFIID DispIID)
      : TAutoIntfObjectEx<DualIntf, ICallbacksAcceptor, Others...>(true, TypeLib, DispIID) {}

  // Failures raise; the caller gets their HRESULT and text.
  HRESULT Connect(LONG AConnectionID, const QString& AInterfaceIID, IUnknown* AInterface) override {
    ConnectSink(AConnectionID, AInterfaceIID, AInterface);
    return S_OK;
  }
  HRESULT Disconnect(LONG AConnectionID, const QString& AInterfaceIID) override {
    DisconnectSink(AConnectionID, AInterfaceIID);
    return S_OK;
  }
};
