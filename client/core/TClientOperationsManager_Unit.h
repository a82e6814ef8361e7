// The client's operations manager: the shared manager of the client's own
// commands plus the two sinks through which it follows the server's work,
// the server's busy state and the proxies of its running operations.
#pragma once

#include <QMutex>

#include <vector>

#include "TBaseCallbackSink_Unit.h"
#include "TOperationsManager_Unit.h"

class TCOMOstrik;
class TProgressVisualizerSink;

// Told whenever the server starts or stops running operations.
struct IServerOperationsStateListener : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x337FD6A7, 0xAE58, 0x4550, {0xBE, 0xB0, 0xBA, 0x23, 0xDE, 0x2F, 0x88, 0xD5}};
  virtual void OperationsStateChanged(bool Running) = 0;
};

class TServerOperationsManagerSink : public TCallbackSink<ISrvOperationsManagerEvents> {
 public:
  HRESULT OnOperationsStateChanged(LONG isRunning) override;

 protected:
  // Asks the server whether it runs operations now.
  void DoInitialize() override;
  // Without a connection the server runs nothing this client sees.
  void DoFinalize() override;
};

class TClientOperationsManager : public TOperationsManager {
 public:
  TClientOperationsManager();
  ~TClientOperationsManager() override;

  // Advises the progress sink on the server's progress visualizer and,
  // when that succeeds, the operations sink on OperationsManager; the last
  // call's HRESULT.
  HRESULT ConnectToServer(ISrvOperationsManager* OperationsManager, TCOMOstrik* Controller);

  // Stores the state and tells every listener, in the order they came.
  void SetServerOperationsRunning(bool Running);
  bool GetServerOperationsRunning();
  void AddOperationsStateListener(IServerOperationsStateListener* Listener);
  void RemoveOperationsStateListener(IServerOperationsStateListener* Listener);
  using TOperationsManager::AddOperationsStateListener;
  using TOperationsManager::RemoveOperationsStateListener;

  // Null until the first connection.
  TProgressVisualizerSink* GetProgressVisualizerSink() const { return ProgressVisualizerSink.Get(); }
  TServerOperationsManagerSink* GetOperationsManagerSink() const { return OperationsManagerSink.Get(); }

 private:
  ComPtr<TProgressVisualizerSink> ProgressVisualizerSink;
  ComPtr<TServerOperationsManagerSink> OperationsManagerSink;
  QRecursiveMutex StateListenersLock;
  std::vector<IServerOperationsStateListener*> StateListeners;
  bool ServerOperationsRunning = false;
};

// The operations manager typed as the client's, or null.
TClientOperationsManager* ClientOperationsManager();
// Makes TClientOperationsManager the class of the operations manager, its
// factory among the client's managers and its part of the connection.
void RegisterClientOperationsManager();
