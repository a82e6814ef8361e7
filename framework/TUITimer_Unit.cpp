/*
 * A QTimer owned by the object calls TimerTick every interval, and TimerTick calls OnTimer on each
 * listener under ListenersLock. AddListener and RemoveListener check for ITimerListener and change
 * the list under the same lock.
 */
#include "TUITimer_Unit.h"

#include <QTimer>

#include <algorithm>

#include "Exception_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TLockGuard_Unit.h"

namespace {

void RequireListener(TInterface* Object) {
  if (!dynamic_cast<ITimerListener*>(Object))
    throw Exception(QStringLiteral("Object must support ITimerListener interface."));
}

}  // namespace

TUITimer::TUITimer(int Interval) : Timer(std::make_unique<QTimer>()) {
  Timer->setInterval(Interval);
  // The lambda keeps this; the destructor stops and frees the timer first, so no tick reaches a
  // destroyed object.
  QObject::connect(Timer.get(), &QTimer::timeout, [this] { TimerTick(); });
  Timer->start();
}

TUITimer::~TUITimer() {
  Timer->stop();
  Timer.reset();
}

void TUITimer::StopTicking() { Timer->stop(); }

void TUITimer::AddListener(TInterface* Object) {
  // Raises before taking the lock, so the list holds only objects that implement ITimerListener.
  RequireListener(Object);
  TLockGuard guard(ListenersLock);
  Listeners.push_back(Object);
}

void TUITimer::RemoveListener(TInterface* Object) {
  RequireListener(Object);
  TLockGuard guard(ListenersLock);
  auto it = std::find(Listeners.begin(), Listeners.end(), Object);
  if (it != Listeners.end()) Listeners.erase(it);
}

void TUITimer::TimerTick() {
  TLockGuard guard(ListenersLock);
  try {
    // By index: a listener may add or remove listeners during its call.
    for (std::size_t i = 0; i < Listeners.size(); ++i)
      if (auto* listener = dynamic_cast<ITimerListener*>(Listeners[i])) listener->OnTimer();
  } catch (...) {
    // The listeners after the failed one wait for the next tick.
    if (TBaseLogManager* log = LogManager())
      log->LogError(QStringLiteral("Refresh Timer"), QStringLiteral("Critical Error: %1").arg(CurrentExceptionMessage()));
  }
}
