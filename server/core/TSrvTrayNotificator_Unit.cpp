#include "TSrvTrayNotificator_Unit.h"

TSrvTrayNotificator::TSrvTrayNotificator(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvTrayNotificator::Iid) {
  RegisterCallbackInterface(ISrvTrayNotificatorEvents::Iid);
}
