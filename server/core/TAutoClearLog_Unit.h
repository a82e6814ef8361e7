// The log's clean-up: once when the system database is attached and then
// once a day in the first hour after midnight, old entries go as
// "AutoRemoveEvents" says; and the command that empties the log.
#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "TAbstractCommand_Unit.h"
#include "win/Handles.h"

class TServerLogManager;

// The clock the clean-up reads; tests replace it (an empty one is the
// system's local time).
void SetLogClock(std::function<QDateTime()> Clock);
QDateTime LogClockNow();
// The OLE date of a local time.
double LocalDateTimeToOleDate(const QDateTime& Value);

// The name of the clean-up command of an "AutoRemoveEvents" value; a value
// outside the table is named "Clear Log".
QString AutoClearLogCaption(int Value);
// The cut-off date of a value; 0 (nothing is older) outside 0 to 3.
double AutoClearLogCutOff(int Value, const QDateTime& Now);

class TAutoClearLogThread {
 public:
  explicit TAutoClearLogThread(TServerLogManager* Owner);
  ~TAutoClearLogThread();
  TAutoClearLogThread(const TAutoClearLogThread&) = delete;
  TAutoClearLogThread& operator=(const TAutoClearLogThread&) = delete;

  void Start();
  // Ends the thread at once and waits for it.
  void Stop();

  // How long the thread waits between two looks at the clock, in ms.
  static std::atomic<int> WaitInterval;
  // Looks at the clock so far, and clean-ups started (tests wait on them).
  int GetRounds() const { return Rounds.load(); }
  int GetRuns() const { return Runs.load(); }

 private:
  void Execute();

  TServerLogManager* const Owner;
  HANDLE WakeUp;
  std::atomic<bool> Terminated{false};
  std::atomic<int> Rounds{0};
  std::atomic<int> Runs{0};
  std::thread Thread;
};

class TAutoClearLogCommand : public TAbstractCommand {
 public:
  explicit TAutoClearLogCommand(int Value);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

 private:
  const int Value;
};

class TClearLogCommand : public TAbstractCommand {
 public:
  TClearLogCommand();
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;
};
