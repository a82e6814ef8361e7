#include "TSrvModelEntries_Unit.h"

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>

#include "TBaseServerModelTreeNode_Unit.h"
#include "TInterface_Unit.h"
#include "TLinksNetworkModel_Unit.h"
#include "TNetEntries_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/ComArguments.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"

namespace {

// The calling COM thread gets a database context of its own for the writes.
class TRegisteredThread {
 public:
  TRegisteredThread() : Threads(TThreadsManager::Instance()) {
    if (Threads) Threads->RegisterThread();
  }
  ~TRegisteredThread() {
    if (Threads) Threads->UnregisterThread();
  }

 private:
  TThreadsManager* Threads;
};

// What the hand-outs need of a node's object.
class TNodePeer : public INodeComPeer {
 public:
  virtual IUnknown* Unknown() = 0;
};

// The part every node object shares: the node, and the guard between the
// calls on it and its end.
template <typename Intf>
class TSrvNodeObject : public TInterfacedObjectEx, public ComSafeCallHandler, public Intf, public TNodePeer {
 public:
  explicit TSrvNodeObject(TBaseServerModelTreeNode* Node) : TInterfacedObjectEx(true), Node(Node) {}

  TINTERFACEDOBJECT_IMPLEMENTS(Intf)

  IUnknown* Unknown() override { return static_cast<Intf*>(this); }

  // The node keeps one reference until it goes.
  void NodeGone() override {
    Going = true;
    {
      std::unique_lock Guard(CallLock);
      Node = nullptr;
    }
    CoDisconnectObject(static_cast<Intf*>(this), 0);
    Release();
  }

  // These interfaces carry no error information: a failure is its code.
  HRESULT SafeCallException(std::exception_ptr Failure) override {
    HRESULT Result = E_UNEXPECTED;
    try {
      std::rethrow_exception(Failure);
    } catch (const EOleSysError& E) {
      if (E.ErrorCode < 0) Result = E.ErrorCode;
    } catch (...) {
    }
    ClearErrorInfo();
    return Result;
  }

  // ISrvModelEntry
  HRESULT get_Name(QString* Value) override {
    return Run([&](TBaseServerModelTreeNode* N) { *Value = N->GetName(); }, Value);
  }
  HRESULT put_Name(const QString& Value) override {
    CheckTextArgument(Value, NodeNameLength);
    return Run([&](TBaseServerModelTreeNode* N) {
      TRegisteredThread Registered;
      N->SetName(Value);
    });
  }
  HRESULT GetProperties(QVariant* Properties) override {
    return Run([&](TBaseServerModelTreeNode* N) { *Properties = N->GetProperties(); }, Properties);
  }
  HRESULT SetProperties(const QVariant& Properties) override {
    return Run([&](TBaseServerModelTreeNode* N) {
      TRegisteredThread Registered;
      N->SetProperties(Properties);
    });
  }

 protected:
  // Body runs with the node while the node cannot go; a node gone answers
  // as an object that left the bus. Failures raise (SafeCallException).
  template <typename F, typename Out = void>
  HRESULT Run(F&& Body, Out* Result = nullptr) {
    if (!Result && !std::is_void_v<Out>) return E_POINTER;
    std::shared_lock Guard(CallLock);
    if (!Node) return RPC_E_DISCONNECTED;
    Body(Node);
    return S_OK;
  }

  std::atomic<bool> Going{false};

 private:
  std::shared_mutex CallLock;
  TBaseServerModelTreeNode* Node;
};

template <typename Intf>
class TSrvNetEntryObjectBase : public TSrvNodeObject<Intf> {
 public:
  using TSrvNodeObject<Intf>::TSrvNodeObject;

  HRESULT get_ActualNetName(QString* Value) override {
    return this->Run([&](TBaseServerModelTreeNode* N) { *Value = static_cast<TAbstractNetEntry*>(N)->GetActualNetName(); },
                     Value);
  }
  HRESULT get_DNSName(QString* Value) override {
    return this->Run([&](TBaseServerModelTreeNode* N) { *Value = static_cast<TAbstractNetEntry*>(N)->GetDNSName(); }, Value);
  }
  HRESULT put_DNSName(const QString& Value) override {
    CheckTextArgument(Value, NetEntryDNSNameLength);
    return this->Run([&](TBaseServerModelTreeNode* N) {
      TRegisteredThread Registered;
      static_cast<TAbstractNetEntry*>(N)->SetDNSName(Value);
    });
  }
};

using TSrvNetEntryObject = TSrvNetEntryObjectBase<ISrvNetworkEntry>;

class TSrvMachineEntryObject : public TSrvNetEntryObjectBase<ISrvMachineNetEntry> {
 public:
  using TSrvNetEntryObjectBase::TSrvNetEntryObjectBase;

  HRESULT get_MACAddress(QString* Value) override {
    return Run([&](TBaseServerModelTreeNode* N) { *Value = static_cast<TMachineNetEntry*>(N)->GetMACAddress(); }, Value);
  }
  HRESULT put_MACAddress(const QString& Value) override {
    CheckTextArgument(Value, NetEntryMACAddressLength);
    return Run([&](TBaseServerModelTreeNode* N) {
      TRegisteredThread Registered;
      static_cast<TMachineNetEntry*>(N)->SetMACAddress(Value);
    });
  }
};

class TSrvLinkObject : public TSrvNodeObject<ISrvNetworkLink> {
 public:
  using TSrvNodeObject::TSrvNodeObject;

  // The entry is handed out under its model's notification lock, so that it
  // cannot be freed meanwhile. That lock may be held by a thread that waits
  // for this very link to go: the wait gives up then.
  HRESULT GetNetworkEntry(ISrvNetworkEntry** Entry) override {
    if (!Entry) return E_POINTER;
    *Entry = nullptr;
    return Run([&](TBaseServerModelTreeNode* N) {
      TAbstractNetEntry* Linked = static_cast<TLinkTreeNode*>(N)->GetNetEntry();
      if (!Linked) return;
      TAbstractTreeModel* Model = Linked->GetModel();
      while (!Model->TryLockNotification(10))
        if (Going) throw EOleSysError(QString(), RPC_E_DISCONNECTED);
      *Entry = HandOutNetworkEntry(Linked);
      Model->UnlockNotification();
    });
  }
};

INodeComPeer* MakePeer(TBaseServerModelTreeNode* Node) {
  TNodePeer* Peer;
  if (auto* Machine = dynamic_cast<TMachineNetEntry*>(Node))
    Peer = NewInterfacedObject<TSrvMachineEntryObject>(Machine);
  else if (auto* Entry = dynamic_cast<TAbstractNetEntry*>(Node))
    Peer = NewInterfacedObject<TSrvNetEntryObject>(Entry);
  else
    Peer = NewInterfacedObject<TSrvLinkObject>(Node);
  // The node's own reference.
  Peer->Unknown()->AddRef();
  return Peer;
}

// Every peer is made by MakePeer.
IUnknown* PeerUnknown(INodeComPeer* Peer) { return static_cast<TNodePeer*>(Peer)->Unknown(); }

}  // namespace

ISrvModelEntry* HandOutModelEntry(TBaseModelTreeNode* Node) {
  auto* ServerNode = dynamic_cast<TBaseServerModelTreeNode*>(Node);
  if (!ServerNode) return nullptr;
  INodeComPeer* Peer = ServerNode->GetComPeer([ServerNode] { return MakePeer(ServerNode); });
  ISrvModelEntry* Result = nullptr;
  PeerUnknown(Peer)->QueryInterface(ISrvModelEntry::Iid, reinterpret_cast<void**>(&Result));
  return Result;
}

ISrvNetworkEntry* HandOutNetworkEntry(TAbstractNetEntry* Entry) {
  INodeComPeer* Peer = Entry->GetComPeer([Entry] { return MakePeer(Entry); });
  ISrvNetworkEntry* Result = nullptr;
  PeerUnknown(Peer)->QueryInterface(ISrvNetworkEntry::Iid, reinterpret_cast<void**>(&Result));
  return Result;
}
