// The base of every callback object the client advises on one of the
// control server's manager objects: it registers itself with the object's
// ICallbacksAcceptor for one event interface, remembers on which object and
// from which thread, and gives its subclasses two hooks: DoInitialize loads
// the initial data once the connection is complete, DoFinalize drops the
// mirrored data before the sink goes away.
//
// A sink is handed to the server alone, so the bus lets only the server's
// unique name call it; any other caller is refused (0x80070005).
//
//   class TOperationsSink : public TCallbackSink<ISrvOperationsManagerEvents> {
//    public:
//     HRESULT OnOperationsStateChanged(LONG isRunning) override;
//   };
#pragma once

#include <QMutex>

#include <functional>

#include "TAutoIntfObjectEx_Unit.h"
#include "TCOMClient_Unit.h"
#include "Tarnhub_TLB.h"
#include "com/ComTypes.h"

// The client's own "not connected" answer (inside the server-error range).
constexpr HRESULT CLIENT_E_NOTCONNECTED = static_cast<HRESULT>(0x8004A001u);

class TBaseCallbackSink {
 public:
  explicit TBaseCallbackSink(REFIID EventsIID);
  TBaseCallbackSink(const TBaseCallbackSink&) = delete;
  TBaseCallbackSink& operator=(const TBaseCallbackSink&) = delete;
  // Disconnects (telling the server) when still advised.
  virtual ~TBaseCallbackSink();

  // Advises the sink for the connection on ServerObject: S_OK, or the
  // failure's code (E_FAIL for a failure without one). A sink still advised
  // is disconnected first.
  HRESULT Connect(LONG ConnectionID, IUnknown* ServerObject);
  // Tells the server (unless the connection is lost) and lets go of the
  // server object. S_OK when nothing is held.
  HRESULT Disconnect(bool ConnectionLost);
  // DoInitialize once while advised; when it raises, DoFinalize runs (its
  // own failure swallowed) and the first failure propagates.
  void Initialize();
  // DoFinalize when initialized; its failure goes to the application log.
  void Finalize();
  // The server object for the calling thread: the object itself on the
  // thread that advised the sink, else one from the global interface table.
  // 0x8004A001 when not advised.
  HRESULT GetServerInterface(ComPtr<IUnknown>& Server);
  bool IsConnected() const;
  bool IsInitialized() const { return FInitialized; }
  LONG GetConnectionID() const { return FConnectionID; }
  const GUID& GetEventsIID() const { return FEventsIID; }

  std::function<void(TBaseCallbackSink* Sender)> OnBeforeConnect;
  std::function<void(TBaseCallbackSink* Sender)> OnBeforeDisconnect;

 protected:
  virtual void DoInitialize() {}
  virtual void DoFinalize() {}
  // The sink as the server gets it.
  virtual IUnknown* SinkObject() = 0;

 private:
  void ReleaseServer();

  const GUID FEventsIID;
  mutable QMutex FLock;
  ComPtr<ICallbacksAcceptor> FAcceptor;
  ComPtr<IUnknown> FServerObject;
  DWORD FAdviseThread = 0;
  DWORD FGITCookie = 0;
  LONG FConnectionID = -1;
  bool FInitialized = false;
};

// A sink of the event interface Events over the server's type library
// (which must be loaded before a sink is made).
template <typename Events>
class TCallbackSink : public TAutoIntfObjectEx<Events>, public TBaseCallbackSink {
 public:
  TCallbackSink()
      : TAutoIntfObjectEx<Events>(true, COMClient()->TypeLib(), Events::Iid), TBaseCallbackSink(Events::Iid) {}

 protected:
  IUnknown* SinkObject() override { return static_cast<Events*>(this); }
};
