/*
 * Runs the log clean-up. It provides a replaceable clock, converts local times into the OLE dates
 * used as cut-offs, and runs a background thread that calls the owner's AutoClearLog in the first
 * hour of each new day. Two commands delete either older entries or the whole log. The clock has
 * its own mutex, so tests can swap it while the thread runs.
 */
#include "TAutoClearLog_Unit.h"

#include <mutex>

#include "TLockGuard_Unit.h"
#include "TPrefGroupAppLogConfiguration_Unit.h"
#include "TServerLogManager_Unit.h"

namespace {

std::mutex ClockLock;
std::function<QDateTime()> ClockSource;

}  // namespace

void SetLogClock(std::function<QDateTime()> Clock) {
  std::lock_guard Guard(ClockLock);
  ClockSource = std::move(Clock);
}

QDateTime LogClockNow() {
  std::function<QDateTime()> Clock;
  {
    std::lock_guard Guard(ClockLock);
    // The function is copied under the lock and called outside it, so a slow clock never holds
    // ClockLock.
    Clock = ClockSource;
  }
  return Clock ? Clock() : QDateTime::currentDateTime();
}

double LocalDateTimeToOleDate(const QDateTime& Value) {
  // OLE dates count days from 30 December 1899, with the time of day as a fraction: 6:00 on 31
  // December 1899 is 1 + 21600000 / 86400000 = 1.25. Only the epoch's date is used.
  const QDateTime Epoch(QDate(1899, 12, 30), QTime(0, 0), Value.timeSpec());
  const qint64 Days = Epoch.date().daysTo(Value.date());
  return static_cast<double>(Days) + Value.time().msecsSinceStartOfDay() / 86400000.0;
}

QString AutoClearLogCaption(int Value) {
  // Only 0 to 4 index AutoRemoveEventsNames; any other value gets the plain caption.
  if (Value < 0 || Value > 4) return QStringLiteral("Clear Log");
  return QString::fromUtf16(AutoRemoveEventsNames[Value]);
}

double AutoClearLogCutOff(int Value, const QDateTime& Now) {
  // Each cut-off keeps Now's time of day: value 1 at 00:30 removes entries older than 00:30 seven
  // days earlier.
  switch (Value) {
    case 0:
      return LocalDateTimeToOleDate(Now);
    case 1:
      return LocalDateTimeToOleDate(Now.addDays(-7));
    case 2:
      // Calendar months: 31 March less one month is the end of February.
      return LocalDateTimeToOleDate(Now.addMonths(-1));
    case 3:
      // Qt moves an invalid day to the month's last valid day, so 29 February less one year is 28
      // February.
      return LocalDateTimeToOleDate(Now.addYears(-1));
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// TAutoClearLogThread

std::atomic<int> TAutoClearLogThread::WaitInterval{60000};

// WakeUp starts unsignalled; Stop signals it to cut the current wait short.
TAutoClearLogThread::TAutoClearLogThread(TServerLogManager* Owner) : Owner(Owner), WakeUp(CreateManualEvent(false)) {}

// Stop has to come before CloseHandle, because the thread may still be waiting on WakeUp.
TAutoClearLogThread::~TAutoClearLogThread() {
  Stop();
  CloseHandle(WakeUp);
}

void TAutoClearLogThread::Start() {
  // Start does nothing while the thread is joinable. Terminated is never reset, so a thread
  // started after Stop leaves its loop at once.
  if (!Thread.joinable()) Thread = std::thread([this] { Execute(); });
}

void TAutoClearLogThread::Stop() {
  // Terminated is set before the event, so the woken thread sees it at the next loop check.
  Terminated = true;
  SetEvent(WakeUp);
  if (Thread.joinable()) Thread.join();
}

void TAutoClearLogThread::Execute() {
  // Day starts as today's day, so the hour-0 check does not match until the date changes; the
  // first run waits for the next midnight.
  int Day = LogClockNow().date().day();
  while (!Terminated) {
    const QDateTime Now = LogClockNow();
    // Compares only the day of the month. With Day = 4, a check at 00:10 on the 5th runs the
    // clean-up; the loop then goes round at once, the day now matches, and it waits again.
    if (Now.time().hour() == 0 && Now.date().day() != Day) {
      Owner->AutoClearLog();
      Runs++;
      Day = Now.date().day();
    } else {
      // Returns early when Stop signals WakeUp. WaitInterval is read again each round, so tests
      // can shorten it while the thread runs.
      WaitForSingleObject(WakeUp, static_cast<DWORD>(WaitInterval.load()));
    }
    Rounds++;
  }
}

// ---------------------------------------------------------------------------
// The commands

TAutoClearLogCommand::TAutoClearLogCommand(int Value) : TAbstractCommand(AutoClearLogCaption(Value)), Value(Value) {}

TCMDResult* TAutoClearLogCommand::DoExecute() {
  SetProgress(QStringLiteral("Clearing application log..."), 10);
  TServerLogManager* Log = GetServerLogManager();
  // The cut-off comes from the shared clock, so tests fix it too. Success is marked only when a
  // manager exists and its delete reports success; CmdResultSuccess is returned either way.
  if (Log && Log->DeleteEntriesBefore(AutoClearLogCutOff(Value, LogClockNow()))) SetLogSuccess(true);
  return CmdResultSuccess;
}

// Marked successful at construction, before anything runs; DoExecute does not change it.
TClearLogCommand::TClearLogCommand() : TAbstractCommand(QStringLiteral("Clear Log")) { SetLogSuccess(true); }

TCMDResult* TClearLogCommand::DoExecute() {
  SetProgress(QStringLiteral("Clearing application log..."), 10);
  // Without a log manager nothing is cleared, and the result is still success.
  if (TServerLogManager* Log = GetServerLogManager()) Log->ClearLog();
  return CmdResultSuccess;
}
