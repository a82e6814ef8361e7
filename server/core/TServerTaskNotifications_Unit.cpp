#include "TServerTaskNotifications_Unit.h"

#include "TDusklaneServerApplication_Unit.h"
#include "TDusklaneServer_Unit.h"

namespace {

// The schedule notificator with a reference, taken under the server-object
// lock; the lock is released before the caller uses it.
bool TakeRegisteredScheduleNotificator(ComPtr<IServerScheduleNotificator>& Notificator) {
  TDusklaneServerApplication* application = GetServerApplication();
  if (!application) return false;
  TDusklaneServer* server = application->LockServerObject();
  if (server) Notificator = ComPtr<IServerScheduleNotificator>(server->GetScheduleNotificator());
  application->UnlockServerObject();
  return static_cast<bool>(Notificator);
}

}  // namespace

void ConnectTaskNotifications(TDusklaneServer* Server) {
  SetServerResultsNotificator(Server ? Server->GetResultsNotificator() : nullptr);
  SetServerTrayNotificator(Server ? Server->GetTrayNotificatorIntf() : nullptr);
  SetScheduleNotificatorSource(Server ? TScheduleNotificatorSource(&TakeRegisteredScheduleNotificator)
                                      : TScheduleNotificatorSource());
}
