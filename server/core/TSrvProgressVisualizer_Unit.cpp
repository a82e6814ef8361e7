/*
 * Mirrors the progress manager's monitors to clients as numbered records, each holding its own ID
 * and its parent record's ID. Initialize records the monitors present at registration without
 * telling the clients. Changed updates the records under Lock and then broadcasts three payloads:
 * the records added, the progress of every remaining record, and the IDs removed. GetInitData
 * sends a new client all current records, and CancelTasks maps record IDs back to their monitors.
 */
#include "TSrvProgressVisualizer_Unit.h"

#include <algorithm>

#include "TLockGuard_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "com/ComArguments.h"
#include "com/ComErrors.h"

namespace {

// The percentage as the clients get it: truncated toward zero.
std::int32_t PercentOf(const TProgressData& Data) { return static_cast<std::int32_t>(Data.Percent); }

bool Contains(const TProgressMonitorList& List, TAbstractProgressMonitor* Monitor) {
  return std::find(List.begin(), List.end(), Monitor) != List.end();
}

}  // namespace

TSrvProgressVisualizer::TSrvProgressVisualizer(ITypeLib* TypeLib)
    : TAutoIntfObjectWithCallbacks(TypeLib, ISrvProgressVisualizer::Iid), Lock(CreateLock()) {
  RegisterCallbackInterface(ISrvProgressVisualizerEvents::Iid);
}

TSrvProgressVisualizer::~TSrvProgressVisualizer() { CloseHandle(Lock); }

const TServerProgressRecord& TSrvProgressVisualizer::AddRecord(TAbstractProgressMonitor* Monitor) {
  TLockGuard Guard(Lock);
  // Each record takes the next counter value; ParentID stays -1 when the monitor has no parent or
  // its parent has no record yet.
  TServerProgressRecord Record{++LastID, -1, Monitor};
  if (TAbstractProgressMonitor* Parent = Monitor->GetParent()) {
    for (const TServerProgressRecord& Other : Records)
      if (Other.Monitor == Parent) {
        Record.ParentID = Other.ID;
        break;
      }
  }
  Records.push_back(Record);
  return Records.back();
}

void TSrvProgressVisualizer::WriteAdded(TOleSerializationStream& Stream, const TServerProgressRecord& Record) {
  TProgressData Data;
  Record.Monitor->GetProgressData(Data);
  Stream.WriteInteger(Record.ID);
  Stream.WriteInteger(Record.ParentID);
  Stream.WriteInteger(PercentOf(Data));
  Stream.WriteWideString(Data.Caption);
  Stream.WriteWideString(Data.Text);
}

void TSrvProgressVisualizer::Initialize(const TProgressMonitorList& Current) {
  for (TAbstractProgressMonitor* Monitor : Current) AddRecord(Monitor);
}

void TSrvProgressVisualizer::Changed(const TProgressMonitorList& Added, const TProgressMonitorList&,
                                     const TProgressMonitorList& Removed) {
  TOleSerializationStream AddedStream, ModifiedStream, RemovedStream;
  {
    TLockGuard Guard(Lock);
    // Walking backward keeps erase safe: erase returns the element after the erased one, which the
    // next --It steps past. Modified entries therefore go out newest record first.
    for (auto It = Records.end(); It != Records.begin();) {
      --It;
      if (Contains(Removed, It->Monitor)) {
        RemovedStream.WriteInteger(It->ID);
        It = Records.erase(It);
      } else {
        // Every remaining record is reported as modified, because the second list is not
        // consulted. The caption is sent only when a record is added.
        TProgressData Data;
        It->Monitor->GetProgressData(Data);
        ModifiedStream.WriteInteger(It->ID);
        ModifiedStream.WriteInteger(PercentOf(Data));
        ModifiedStream.WriteWideString(Data.Text);
      }
    }
    // Added monitors get their records after the removal pass, so they appear in the added payload
    // only. A child listed here before its parent gets ParentID -1.
    for (TAbstractProgressMonitor* Monitor : Added) WriteAdded(AddedStream, AddRecord(Monitor));
  }
  QVariant AddedData, ModifiedData, RemovedData;
  AddedStream.SaveToVariant(AddedData);
  ModifiedStream.SaveToVariant(ModifiedData);
  RemovedStream.SaveToVariant(RemovedData);
  // Sinks are called with Lock released, using variants built outside it.
  Broadcast(ISrvProgressVisualizerEvents::Iid, [AddedData, ModifiedData, RemovedData](IUnknown* Sink) {
    ComPtr<ISrvProgressVisualizerEvents> Events;
    OleCheck(Sink->QueryInterface(ISrvProgressVisualizerEvents::Iid, reinterpret_cast<void**>(&Events)));
    OleCheck(Events->UpdatePrMonitors(AddedData, ModifiedData, RemovedData));
  });
}

HRESULT TSrvProgressVisualizer::GetInitData(QVariant* ARunningProgresses) {
  if (!ARunningProgresses) return E_POINTER;
  *ARunningProgresses = QVariant();
  // A failure while writing answers S_OK with an empty payload, not an error.
  try {
    TOleSerializationStream Stream;
    {
      TLockGuard Guard(Lock);
      for (auto It = Records.rbegin(); It != Records.rend(); ++It) WriteAdded(Stream, *It);
    }
    Stream.SaveToVariant(*ARunningProgresses);
  } catch (...) {
    *ARunningProgresses = QVariant();
  }
  return S_OK;
}

// A payload cut short raises; the IDs before the cut are cancelled.
HRESULT TSrvProgressVisualizer::CancelTasks(const QVariant& ATaskIDs) {
  CheckStreamArgument(ATaskIDs);
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(ATaskIDs);
  while (Stream.GetPosition() < Stream.GetSize()) {
    const std::int32_t ID = Stream.ReadInteger();
    TLockGuard Guard(Lock);
    for (const TServerProgressRecord& Record : Records)
      if (Record.ID == ID) {
        Record.Monitor->Cancel();
        break;
      }
  }
  return S_OK;
}
