// The refresh timer: one periodic pulse on the main thread for the objects
// that refresh something at a steady rate.
#pragma once

#include <memory>
#include <vector>

#include "TInterface_Unit.h"
#include "TLockGuard_Unit.h"
#include "win/Handles.h"

class QTimer;

class ITimerListener {
 public:
  virtual ~ITimerListener() = default;
  virtual void OnTimer() = 0;
};

class TUITimer {
 public:
  // Ticks every Interval ms through the event loop of the creating thread.
  explicit TUITimer(int Interval);
  ~TUITimer();
  TUITimer(const TUITimer&) = delete;
  TUITimer& operator=(const TUITimer&) = delete;

  // Object must implement ITimerListener; it may be added more than once.
  void AddListener(TInterface* Object);
  // Removes the first occurrence.
  void RemoveListener(TInterface* Object);

  // Runs the listeners once now, as a tick does.
  void Tick() { TimerTick(); }
  // From now on the listeners run only when Tick is called (test hosts that
  // drive the ticks themselves).
  void StopTicking();

 private:
  void TimerTick();

  std::vector<TInterface*> Listeners;
  TLock ListenersLock;
  std::unique_ptr<QTimer> Timer;
};
