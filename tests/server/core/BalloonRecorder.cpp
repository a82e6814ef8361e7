/*
 * Records tray balloons for tests in one process-wide recorder installed as the server's tray
 * notificator; Start empties it and installs it, Stop removes it, and Take hands over and clears
 * the list under the mutex ShowMessage appends under.
 */
#include "BalloonRecorder.h"

#include <mutex>

#include "TStatusNotifications_Unit.h"

namespace {

class TRecordingTray : public IServerTrayNotificator {
 public:
  void ShowMessage(std::uint8_t Kind, const QString& Title, const QString& Description) override {
    std::lock_guard Guard(Lock);
    Balloons.append(QStringLiteral("%1|%2|%3").arg(Kind).arg(Title, Description));
  }
  std::mutex Lock;
  QStringList Balloons;
};

TRecordingTray Tray;

}  // namespace

void StartRecordingBalloons() {
  TakeBalloons();
  SetServerTrayNotificator(&Tray);
}

void StopRecordingBalloons() { SetServerTrayNotificator(nullptr); }

QStringList TakeBalloons() {
  std::lock_guard Guard(Tray.Lock);
  QStringList Taken = Tray.Balloons;
  Tray.Balloons.clear();
  return Taken;
}
