// A recording stand-in of the server's schedule manager and a schedule
// manager that calls it: each call is kept with its payload, new ids start
// at First, and every call fails while Refuse is set.
#pragma once

#include <functional>
#include <utility>

#include <QStringList>
#include <QVariant>

#include <string>
#include <vector>

#include "NoTypeInfo.h"
#include "TClientScheduleManager_Unit.h"
#include "TInterface_Unit.h"
#include "com/OleVariant.h"

namespace scheduletest {

// Records each call with its payload; answers First for the first new id
// and fails every call while Refuse is set.
class TRecordingSchedule : public TInterfacedObjectEx, public ISrvScheduleManager {
 public:
  TRecordingSchedule() : TInterfacedObjectEx(false) {}
  TINTERFACEDOBJECT_IMPLEMENTS(ISrvScheduleManager)

  DUSKLANE_NO_TYPE_INFO

  HRESULT GenerateServerID(LONG, LONG*) override { return Call("GenerateServerID", {}); }
  HRESULT GetServerEvents(QVariant*) override { return Call("GetServerEvents", {}); }
  HRESULT CreateEvent(const QVariant& Data, LONG* ID) override { return Call("CreateEvent", Data, ID); }
  HRESULT EditEvent(const QVariant& Data, LONG DeleteExceptions) override {
    return Call("EditEvent " + std::to_string(DeleteExceptions), Data);
  }
  HRESULT CopyEvents(const QVariant& Data, LONG* First) override { return Call("CopyEvents", Data, First); }
  HRESULT MoveEvents(const QVariant& Data) override { return Call("MoveEvents", Data); }
  HRESULT DeleteEvents(const QVariant& Data) override { return Call("DeleteEvents", Data); }
  HRESULT MoveOcurrences(const QVariant& Data, LONG* First) override { return Call("MoveOcurrences", Data, First); }
  HRESULT DeleteOcurrences(const QVariant& Data, LONG* First) override {
    return Call("DeleteOcurrences", Data, First);
  }
  HRESULT RestoreEventsDefaultState(const QVariant& Data) override { return Call("RestoreEventsDefaultState", Data); }
  HRESULT CreateOcurrence(LONG Pattern, DATE Start, LONG* Index, LONG* ID) override {
    const HRESULT Result = Call("CreateOcurrence " + std::to_string(Pattern) + " " + std::to_string(Start), {}, ID);
    if (SUCCEEDED(Result)) *Index = 3;
    return Result;
  }
  HRESULT ExecuteEvents(const QVariant& Data) override { return Call("ExecuteEvents", Data); }
  HRESULT AbortEvents(const QVariant& Data) override { return Call("AbortEvents", Data); }
  HRESULT SetEventReminderState(LONG, LONG) override { return Call("SetEventReminderState", {}); }

  std::vector<std::string> Calls;
  std::vector<QByteArray> Payloads;
  LONG First = 100;
  bool Refuse = false;
  // Runs once inside the next call, as the server's callbacks do while a
  // call waits for its answer.
  std::function<void()> During;

 private:
  HRESULT Call(const std::string& Name, const QVariant& Data, LONG* ID = nullptr) {
    Calls.push_back(Name);
    Payloads.push_back(VarIsNull(Data) ? QByteArray() : Data.toByteArray());
    if (During) std::exchange(During, {})();
    if (Refuse) return static_cast<HRESULT>(0x80004005u);
    if (ID) *ID = First;
    return S_OK;
  }
};

class TTestScheduleManager : public TClientScheduleManager {
 public:
  TRecordingSchedule Server;
  QStringList Errors;
  QList<QList<int>> Cleanups;
  QVariant ServerEvents;

 protected:
  ComPtr<ISrvScheduleManager> ServerScheduleManager(quint64&) override {
    return static_cast<ISrvScheduleManager*>(&Server);
  }
  void ReportServerCallError(const QString& Operation, std::exception_ptr, std::optional<quint64>) override {
    Errors << Operation;
  }
  void QueueTaskDataCleanup(const QList<int>& TaskIDs) override { Cleanups << TaskIDs; }
  QVariant FetchServerEvents() override { return ServerEvents; }
};

}  // namespace scheduletest
