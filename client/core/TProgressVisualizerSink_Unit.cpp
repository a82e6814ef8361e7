/*
 * Mirrors the server's running progress monitors as local proxies. DoInitialize loads the monitors
 * already running; UpdatePrMonitors then applies three streams, added, modified and removed, in
 * that order. Added proxies are linked to their parents, then registered with the progress
 * manager, each parent before its children. Monitors lists every live proxy and is searched by
 * server id. Releasing a proxy takes it and its descendants out of the list and the manager, and
 * hands a root to the garbage collector.
 */
#include "TProgressVisualizerSink_Unit.h"

#include <algorithm>

#include "TOleSerializationStream_Unit.h"
#include "TProgressManager_Unit.h"
#include "TServerMonitorsGarbageCollector_Unit.h"
#include "TServerProgressMonitor_Unit.h"

namespace {

// Whether Monitor is Ancestor or lies below it: linking would make a loop.
bool IsWithin(TAbstractProgressMonitor* Monitor, TAbstractProgressMonitor* Ancestor) {
  // Walks up the parent chain from Monitor; for a chain C under B under A, IsWithin(C, A) is true,
  // so A must not be made a child of C.
  for (TAbstractProgressMonitor* m = Monitor; m; m = m->GetParent())
    if (m == Ancestor) return true;
  return false;
}

}  // namespace

TProgressVisualizerSink::TProgressVisualizerSink() : Collector(TServerMonitorsGarbageCollector::Start()) {}

TProgressVisualizerSink::~TProgressVisualizerSink() {
  // Proxies still listed (the sink was never finalized) go with the rest.
  while (!Monitors.empty()) {
    TServerProgressMonitor* monitor = Monitors.back();
    Monitors.pop_back();
    ReleaseMonitor(monitor);
  }
  Collector->Terminate();
  Collector = nullptr;
}

TServerProgressMonitor* TProgressVisualizerSink::FindMonitor(int ServerID) const {
  for (TServerProgressMonitor* monitor : Monitors)
    if (monitor->ServerID == ServerID) return monitor;
  return nullptr;
}

HRESULT TProgressVisualizerSink::UpdatePrMonitors(const QVariant& AddedPrMonitors, const QVariant& ModifiedPrMonitors,
                                                  const QVariant& RemovedPrMonitors) {
  // Updates that arrive before initialization are acknowledged and dropped.
  if (!IsInitialized()) return S_OK;
  try {
    TOleSerializationStream stream;
    stream.LoadFromVariant(AddedPrMonitors);
    AddMonitors(stream);
    // One stream object is reloaded for each part; a failure stops the later parts and is returned
    // as an HRESULT.
    stream.LoadFromVariant(ModifiedPrMonitors);
    ModifyMonitors(stream);
    stream.LoadFromVariant(RemovedPrMonitors);
    RemoveMonitors(stream);
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception());
  }
}

void TProgressVisualizerSink::DoInitialize() {
  ComPtr<IUnknown> server;
  OleCheck(GetServerInterface(server));
  ComPtr<ISrvProgressVisualizer> visualizer;
  OleCheck(server->QueryInterface(ISrvProgressVisualizer::Iid, reinterpret_cast<void**>(&visualizer)));
  QVariant running;
  SafeCallCheck(visualizer->GetInitData(&running));
  TOleSerializationStream stream;
  stream.LoadFromVariant(running);
  AddMonitors(stream);
}

void TProgressVisualizerSink::DoFinalize() {
  while (!Monitors.empty()) {
    TServerProgressMonitor* monitor = Monitors.back();
    Monitors.pop_back();
    ReleaseMonitor(monitor);
  }
}

void TProgressVisualizerSink::AddMonitors(TOleSerializationStream& Stream) {
  std::vector<TServerProgressMonitor*> batch;
  // What was read before a record cut short still joins the views.
  std::exception_ptr failure;
  try {
    // Each record is id, parent id, percent, caption and text; reading goes on until the end of
    // the stream.
    while (Stream.GetPosition() < Stream.GetSize()) {
      const int id = Stream.ReadInteger();
      const int parentID = Stream.ReadInteger();
      const int percent = Stream.ReadInteger();
      const QString caption = Stream.ReadWideString();
      const QString text = Stream.ReadWideString();
      auto* monitor = new TServerProgressMonitor(id, parentID, percent, caption, text);
      Monitors.push_back(monitor);
      batch.push_back(monitor);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  for (TServerProgressMonitor* monitor : batch) {
    // A parent id of -1 marks a root.
    if (monitor->ServerParentID == -1) continue;
    // The parent is searched among all proxies, so a child can join one added by an earlier call
    // or later in the same batch.
    for (TServerProgressMonitor* parent : Monitors)
      if (parent->ServerID == monitor->ServerParentID) {
        // A link that would place the parent below its own child is skipped, leaving the child a
        // root; with two records naming each other as parent, the first is linked and the second
        // is not.
        if (!IsWithin(parent, monitor)) parent->AddChild(monitor);
        break;
      }
  }
  // Registration waits until all links exist, so Register can reach each parent before its child.
  for (TServerProgressMonitor* monitor : batch) Register(monitor);
  // The partial batch is listed and registered before the read error is passed on.
  if (failure) std::rethrow_exception(failure);
}

void TProgressVisualizerSink::ModifyMonitors(TOleSerializationStream& Stream) {
  while (Stream.GetPosition() < Stream.GetSize()) {
    const int id = Stream.ReadInteger();
    const int percent = Stream.ReadInteger();
    const QString text = Stream.ReadWideString();
    // Records for unknown ids are read and skipped.
    if (TServerProgressMonitor* monitor = FindMonitor(id)) monitor->SetProgress(text, percent);
  }
}

void TProgressVisualizerSink::RemoveMonitors(TOleSerializationStream& Stream) {
  while (Stream.GetPosition() < Stream.GetSize()) {
    const int id = Stream.ReadInteger();
    if (TServerProgressMonitor* monitor = FindMonitor(id)) {
      // Forget takes the proxy out of Monitors; ReleaseMonitor then takes out its descendants.
      Forget(monitor);
      ReleaseMonitor(monitor);
    }
  }
}

void TProgressVisualizerSink::Register(TServerProgressMonitor* Monitor) {
  if (Monitor->Registered) return;
  // Recursion goes up first, so the manager sees a parent before its children; the Registered flag
  // stops repeats.
  if (auto* parent = dynamic_cast<TServerProgressMonitor*>(Monitor->GetParent())) Register(parent);
  if (TProgressManager* manager = TProgressManager::Instance()) manager->RegisterMonitor(Monitor);
  Monitor->Registered = true;
}

void TProgressVisualizerSink::Unregister(TServerProgressMonitor* Monitor) {
  if (!Monitor->Registered) return;
  // Finish runs only for a registered proxy, before the manager lets it go.
  Monitor->Finish();
  if (TProgressManager* manager = TProgressManager::Instance()) manager->UnregisterMonitor(Monitor);
  Monitor->Registered = false;
}

void TProgressVisualizerSink::Forget(TServerProgressMonitor* Monitor) {
  auto it = std::find(Monitors.begin(), Monitors.end(), Monitor);
  if (it != Monitors.end()) Monitors.erase(it);
}

void TProgressVisualizerSink::ReleaseMonitor(TServerProgressMonitor* Monitor) {
  // The descendants go with the monitor's memory: none of them may stay
  // listed, or a later record for it would reach freed memory.
  std::vector<TServerProgressMonitor*> descendants;
  Monitor->CollectDescendants(descendants);
  for (auto it = descendants.rbegin(); it != descendants.rend(); ++it) {
    Forget(*it);
    Unregister(*it);
  }
  Unregister(Monitor);
  // Only a proxy without a parent is handed to the collector.
  if (!Monitor->GetParent() && Collector) Collector->Add(Monitor);
}
