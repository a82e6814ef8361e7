// The sinks that mirror the server's tree models: each loads its mirror
// once the connection is complete (GetInitModelData), follows every
// OnDataChanged from then on and tells its listeners (the views' data
// sources) whether the tree's structure or only values changed. The
// mirrors live on the main thread and have no locks.
#pragma once

#include <QVariant>

#include <memory>
#include <vector>

#include "TBaseCallbackSink_Unit.h"
#include "TServerModelContainers_Unit.h"
#include "TServerModelNodes_Unit.h"

class TOleSerializationStream;

// A view's data source as a listener of a mirror. StructureChanged: nodes
// came, went or moved; otherwise only values of known nodes changed.
class IServerModelListener {
 public:
  virtual ~IServerModelListener() = default;
  virtual void ModelChanged(bool StructureChanged) = 0;
};

class TAbstractServerNetworkModelSink : public TCallbackSink<ISrvDataModelEvents> {
 public:
  TAbstractServerNetworkModelSink();
  // Frees the mirror.
  ~TAbstractServerNetworkModelSink() override;

  HRESULT OnDataChanged(const QVariant& ANewEntries, const QVariant& AUpdatedEntries,
                        const QVariant& ADeletedEntries) override;

  void AddListener(IServerModelListener* Listener);
  void RemoveListener(IServerModelListener* Listener);
  void NotifyListeners(bool StructureChanged);

  TBaseServerModelNode* FindNodeOrRoot(int ID) const;
  // Empties the container, tells the listeners, frees every node.
  void ClearModel();
  // False while not connected.
  bool GetController(ComPtr<ISrvDataModelController>& Controller);

  // What views count and index.
  virtual int GetNodeCount() const { return FContainer->GetCount(); }
  virtual TBaseServerModelNode* GetNode(int Index) const { return FContainer->GetNode(Index); }

  TBaseServerModelNode* GetRoot() const { return FRoot.get(); }
  TServerModelContainer* GetContainer() const { return FContainer.get(); }

  // The mirror as it is built from a model stream, without the server:
  // LoadModel replaces the mirror (the initial load), ApplyChanges is the
  // body of OnDataChanged.
  void LoadModel(const QVariant& InitData);
  void ApplyChanges(const QVariant& NewEntries, const QVariant& UpdatedEntries, const QVariant& DeletedEntries);

 protected:
  // Each subclass makes its root and container (in its constructor).
  void SetUp(TBaseServerModelNode* Root, TServerModelContainer* Container);
  // The class of the record being read; may read the record's kind.
  virtual const TServerNodeClass* GetNodeClass(TOleSerializationStream& Stream) = 0;

  void DoInitialize() override;
  void DoFinalize() override;

 private:
  // Takes Node and its remaining descendants out of the container, deepest
  // first, and off its parent; Node is freed by the caller.
  void Unlist(TBaseServerModelNode* Node);

  std::unique_ptr<TBaseServerModelNode> FRoot;
  std::unique_ptr<TServerModelContainer> FContainer;
  std::vector<IServerModelListener*> FListeners;
};

class TServerNetworkEntriesModelSink : public TAbstractServerNetworkModelSink {
 public:
  TServerNetworkEntriesModelSink();

 protected:
  // Reads the entry type; one outside 0..3 raises "Model node type is not
  // supported.".
  const TServerNodeClass* GetNodeClass(TOleSerializationStream& Stream) override;
};

class TServerNetworkLinksModelSink : public TAbstractServerNetworkModelSink {
 public:
  TServerNetworkLinksModelSink();

 protected:
  const TServerNodeClass* GetNodeClass(TOleSerializationStream&) override {
    return NodeClassOf<TServerLinkModelNode>();
  }
};

class TServerMachineQueueModelSink : public TAbstractServerNetworkModelSink {
 public:
  TServerMachineQueueModelSink();

 protected:
  const TServerNodeClass* GetNodeClass(TOleSerializationStream&) override {
    return NodeClassOf<TServerMachineQueueModelNode>();
  }
};

// Views see the filtered nodes of the server log only.
class TServerLogModelSink : public TAbstractServerNetworkModelSink {
 public:
  TServerLogModelSink();

  int GetNodeCount() const override { return LogContainer()->GetFilteredCount(); }
  TBaseServerModelNode* GetNode(int Index) const override { return LogContainer()->GetFilteredNode(Index); }
  // Filters again and tells the listeners.
  void SetFilter(std::uint8_t MessageTypes, double MinDate);
  TServerLogModelContainer* LogContainer() const { return static_cast<TServerLogModelContainer*>(GetContainer()); }

 protected:
  const TServerNodeClass* GetNodeClass(TOleSerializationStream&) override { return NodeClassOf<TServerLogModelNode>(); }
};
