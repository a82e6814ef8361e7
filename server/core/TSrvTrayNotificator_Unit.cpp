/*
 * Carries tray messages to the clients: the constructor registers the event interface, and
 * ShowMessage broadcasts to its sinks.
 */
#include "TSrvTrayNotificator_Unit.h"

TSrvTrayNotificator::TSrvTrayNotificator(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvTrayNotificator::Iid) {
  RegisterCallbackInterface(ISrvTrayNotificatorEvents::Iid);
}

void TSrvTrayNotificator::ShowMessage(std::uint8_t Kind, const QString& Title, const QString& Description) {
  Broadcast(ISrvTrayNotificatorEvents::Iid, [Kind, Title, Description](IUnknown* Sink) {
    ComPtr<ISrvTrayNotificatorEvents> events;
    // A failed query or callback is raised by OleCheck out of this sink's call.
    OleCheck(Sink->QueryInterface(ISrvTrayNotificatorEvents::Iid, reinterpret_cast<void**>(&events)));
    OleCheck(events->OnShowMessage(Kind, Title, Description));
  });
}
