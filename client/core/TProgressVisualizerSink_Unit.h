// The sink of the server's progress visualizer: it keeps one local proxy
// for every operation the server runs, mirrors each change the server
// sends and releases the proxies when the operations end or the connection
// goes. A released proxy is freed by the collector once no view holds it.
#pragma once

#include <vector>

#include "TBaseCallbackSink_Unit.h"

class TOleSerializationStream;
class TServerMonitorsGarbageCollector;
class TServerProgressMonitor;

class TProgressVisualizerSink : public TCallbackSink<ISrvProgressVisualizerEvents> {
 public:
  TProgressVisualizerSink();
  // Tells the collector to end once it has freed what it holds.
  ~TProgressVisualizerSink() override;

  // Three lists of records, each read to the end of its stream: added
  // (id, parent id, percent, caption, text), modified (id, percent, text)
  // and removed (id). Ignored until the sink is initialized; a record cut
  // short fails the call with the stream's error.
  HRESULT UpdatePrMonitors(const QVariant& AddedPrMonitors, const QVariant& ModifiedPrMonitors,
                           const QVariant& RemovedPrMonitors) override;

  // The live proxies, in the order they came (main thread).
  const std::vector<TServerProgressMonitor*>& GetMonitors() const { return Monitors; }
  TServerProgressMonitor* FindMonitor(int ServerID) const;
  TServerMonitorsGarbageCollector* GetCollector() const { return Collector; }

 protected:
  // Reads the server's running operations as an added list.
  void DoInitialize() override;
  // Releases every proxy, the last first.
  void DoFinalize() override;

 private:
  void AddMonitors(TOleSerializationStream& Stream);
  void ModifyMonitors(TOleSerializationStream& Stream);
  void RemoveMonitors(TOleSerializationStream& Stream);
  // Registers the monitor's server parent first.
  void Register(TServerProgressMonitor* Monitor);
  // Takes the monitor's descendants out of the list and releases them,
  // then finishes and unregisters the monitor; a top monitor goes to the
  // collector, which frees its descendants with it.
  void ReleaseMonitor(TServerProgressMonitor* Monitor);
  void Unregister(TServerProgressMonitor* Monitor);
  void Forget(TServerProgressMonitor* Monitor);

  std::vector<TServerProgressMonitor*> Monitors;
  TServerMonitorsGarbageCollector* Collector;
};
