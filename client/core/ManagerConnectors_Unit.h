// How a client manager takes its part of the connection to the control
// server: the application's controller hands it the server's sub-interface
// while ConnectInterfaces runs, and the manager takes its part back before
// its sinks go.
#pragma once

#include <functional>

#include "TCOMOstrik_Unit.h"
#include "TDusklaneApplication_Unit.h"

// Gives the application's controller (when there is one) Kind's part:
// the sub-interface asked for Intf and handed to Connect with the
// controller; E_POINTER without a sub-interface.
template <typename Intf>
void SetApplicationManagerConnector(TCOMOstrik::TManagerKind Kind,
                                    std::function<HRESULT(Intf* SubInterface, TCOMOstrik* Controller)> Connect) {
  TDusklaneApplication* application = DusklaneApplication();
  if (!application || !application->Controller) return;
  TCOMOstrik* controller = application->Controller.get();
  controller->SetManagerConnector(Kind, [controller, Connect](IUnknown* SubInterface) -> HRESULT {
    ComPtr<Intf> intf;
    const HRESULT hr =
        SubInterface ? SubInterface->QueryInterface(Intf::Iid, reinterpret_cast<void**>(&intf)) : E_POINTER;
    return FAILED(hr) ? hr : Connect(intf.Get(), controller);
  });
}

// Takes Kind's part back and ends the connection, which lists the sinks of
// the manager that is about to go.
void ClearApplicationManagerConnector(TCOMOstrik::TManagerKind Kind);
