#include "TServerTaskNotifications_Unit.h"

#include "TDusklaneServerApplication_Unit.h"
#include "TDusklaneServer_Unit.h"
#include "TServerScheduleManager_Unit.h"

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

// The queued reminder changes, in order, to every client.
void SendReminderChanges(const std::vector<TReminderChangeRecord>& Changes) {
  ComPtr<IServerScheduleNotificator> notificator;
  if (!TakeRegisteredScheduleNotificator(notificator)) return;
  for (const TReminderChangeRecord& change : Changes) notificator->ReminderChanged(change.ServerID, change.Active);
}

}  // namespace

void ConnectTaskNotifications(TDusklaneServer* Server) {
  SetServerResultsNotificator(Server ? Server->GetResultsNotificator() : nullptr);
  SetServerTrayNotificator(Server ? Server->GetTrayNotificatorIntf() : nullptr);
  SetScheduleNotificatorSource(Server ? TScheduleNotificatorSource(&TakeRegisteredScheduleNotificator)
                                      : TScheduleNotificatorSource());
  SetReminderChangesSink(Server ? TReminderChangesSink(&SendReminderChanges) : TReminderChangesSink());
}
