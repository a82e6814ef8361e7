// What the tree-model controllers do for the clients that mirror the
// server's trees: the initial data from the published snapshot, the node
// behind an id, and one change batch per refresh tick. The COM objects of
// the network and log managers are these controllers with their bus side.
#pragma once

#include <QVariant>

#include <functional>

#include "TAbstractTreeModel_Unit.h"
#include "TNetworkPayloads_Unit.h"
#include "win/Handles.h"

class TBaseServerModelTreeNode;
class TMachineQueueNetworkModel;
class TMachineQueuesController;

class TSrvBaseTreeModelController : public IModelChangeListener {
 public:
  explicit TSrvBaseTreeModelController(TAbstractTreeModel* Model);
  ~TSrvBaseTreeModelController() override;
  TSrvBaseTreeModelController(const TSrvBaseTreeModelController&) = delete;
  TSrvBaseTreeModelController& operator=(const TSrvBaseTreeModelController&) = delete;

  // Leaves the model (the owner calls it before the controller goes).
  void Release();

  virtual void WriteNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) = 0;
  virtual void WriteUpdatedNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) { WriteNode(Stream, Node); }
  virtual void WriteDeletedNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) {
    WriteDeletedRecord(Stream, Node);
  }
  // The answer of GetInitModelData.
  void GetInitModelData(const QVariant& Params, QVariant& InitData);
  // The live node with that id, or none.
  TBaseServerModelTreeNode* FindEntry(int EntryID);
  // Runs Found with the live node of that id once a tick has published
  // it, holding the locks that keep it from being freed meanwhile; false
  // (and Found not run) when there is none.
  bool WithPublishedNode(int EntryID, const std::function<void(TBaseModelTreeNode* Node)>& Found);

  void DataChanged(const TModelNodes& Added, const TModelNodes& Updated, const TModelNodes& Deleted) override;
  void Detach() override;
  void BeforeLoad(const QString&, const QString&) override {}
  void AfterLoad(const QString&, const QString&) override {}
  void BeforeUnload() override {}
  void AfterUnload() override {}

  TAbstractTreeModel* GetModel();

  // Where the batches go: the bus side broadcasts them to the clients
  // connected to this controller.
  std::function<void(const QVariant& New, const QVariant& Updated, const QVariant& Deleted)> OnFireDataChanged;

 protected:
  virtual void GetInitData(const QVariant& Params, QVariant& InitData);
  void FireDataChanged(const QVariant& New, const QVariant& Updated, const QVariant& Deleted);
  // A stream of one record per node of the published snapshot.
  QVariant WriteSnapshotWith(TAbstractTreeModel* Source, bool Deleted);

  TAbstractTreeModel* Model;
  HANDLE ControllerLock;
};

class TSrvLinksNetworkModelController : public TSrvBaseTreeModelController {
 public:
  using TSrvBaseTreeModelController::TSrvBaseTreeModelController;
  void WriteNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) override;
};

class TSrvNetEntriesNetworkModelController : public TSrvBaseTreeModelController {
 public:
  using TSrvBaseTreeModelController::TSrvBaseTreeModelController;
  void WriteNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) override;
};

// The server log's controller: the initial data may be limited to the
// entries later than a date, each followed by its ancestors.
class TSrvLogModelController : public TSrvBaseTreeModelController {
 public:
  using TSrvBaseTreeModelController::TSrvBaseTreeModelController;
  void WriteNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) override;

 protected:
  // Null and Empty: everything; a date: the filter; anything else raises
  // EOleSysError with DISP_E_TYPEMISMATCH.
  void GetInitData(const QVariant& Params, QVariant& InitData) override;
};

// One client's view of one machine queue at a time.
class TSrvMachineQueueModelController : public TSrvLinksNetworkModelController {
 public:
  explicit TSrvMachineQueueModelController(TMachineQueuesController* Queues);
  void WriteNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) override;
  void BeforeUnload() override;
  // Shows the queue of that task (-1: none); failures go to the server log.
  void LoadModel(int EventSrvID);
  void SwitchModel(TMachineQueueNetworkModel* NewModel);

 private:
  TMachineQueuesController* const Queues;
};
