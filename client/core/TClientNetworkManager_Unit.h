// The client's mirrors of the server's network data: the entries, the
// network browser, the custom grouping and this connection's machine
// queue, each a sink advised on its server controller, and the sink
// through which the server asks the administrator for the credentials of
// a network entry.
#pragma once

#include "TBaseCallbackSink_Unit.h"
#include "TServerModelSinks_Unit.h"

class TCOMOstrik;

class TServerNetworkManagerSink : public TCallbackSink<ISrvNetworkManagerEvents> {
 public:
  // Shows the credentials dialog for the entry. The password goes only
  // into APassword; nothing of it is logged or kept here.
  HRESULT AskCredentialsForNetEntry(const QString& ANetEntryName, QString* AUserName, QString* APassword,
                                    LONG* ASaveCredentials, LONG* isApplied) override;
};

class TClientNetworkManager {
 public:
  TClientNetworkManager();
  TClientNetworkManager(const TClientNetworkManager&) = delete;
  TClientNetworkManager& operator=(const TClientNetworkManager&) = delete;
  ~TClientNetworkManager();

  static TClientNetworkManager* Instance();
  // Also hands the controller this manager's part of ConnectInterfaces.
  static void CreateInstance();
  static void DestroyInstance();

  // Advises the sinks on the server's network manager through Controller;
  // stops at the first failure and answers its code.
  HRESULT ConnectToServer(ISrvNetworkManager* NetworkManager, TCOMOstrik* Controller);
  // Switches this connection's queue to the task's (-1: none); the server
  // answers through the queue sink. A failure is reported as "Load Machine
  // Queue (Event ID: <id>)" and answers False.
  bool LoadMachineQueue(int EventServerID);
  void ReleaseMachineQueueController() { FMachineQueueController.Reset(); }

  TServerNetworkEntriesModelSink* EntriesSink() const { return FEntriesSink.Get(); }
  TServerNetworkLinksModelSink* NetworkBrowserSink() const { return FNetworkBrowserSink.Get(); }
  TServerNetworkLinksModelSink* CustomGroupingSink() const { return FCustomGroupingSink.Get(); }
  TServerMachineQueueModelSink* MachineQueueSink() const { return FMachineQueueSink.Get(); }
  TServerNetworkManagerSink* NetworkManagerSink() const { return FNetworkManagerSink.Get(); }
  ISrvMQModelController* MachineQueueController() const { return FMachineQueueController.Get(); }

 private:
  ComPtr<TServerNetworkEntriesModelSink> FEntriesSink;
  ComPtr<TServerNetworkLinksModelSink> FNetworkBrowserSink;
  ComPtr<TServerNetworkLinksModelSink> FCustomGroupingSink;
  ComPtr<TServerMachineQueueModelSink> FMachineQueueSink;
  ComPtr<TServerNetworkManagerSink> FNetworkManagerSink;
  ComPtr<ISrvMQModelController> FMachineQueueController;
};

// The manager's factory among the client's managers.
void RegisterClientNetworkManager();
