// The tree-model controllers on the bus: each carries one controller of the
// server's trees and broadcasts its change batches to the clients whose
// ISrvDataModelEvents sinks are connected to it (one OnDataChanged per
// published tick).
#pragma once

#include <QVariant>

#include <memory>

#include "TAutoIntfObjectWithCallbacks_Unit.h"
#include "TSrvTreeModelControllers_Unit.h"

template <typename Intf>
class TSrvControllerObject : public TAutoIntfObjectWithCallbacks<Intf> {
 public:
  TSrvControllerObject(ITypeLib* TypeLib, std::unique_ptr<TSrvBaseTreeModelController> Logic)
      : TAutoIntfObjectWithCallbacks<Intf>(TypeLib, Intf::Iid), Logic(std::move(Logic)) {
    this->RegisterCallbackInterface(ISrvDataModelEvents::Iid);
    this->Logic->OnFireDataChanged = [this](const QVariant& New, const QVariant& Updated, const QVariant& Deleted) {
      Fire(New, Updated, Deleted);
    };
  }
  // Leaving the model waits for a batch being sent.
  ~TSrvControllerObject() override { Logic->Release(); }

  HRESULT GetInitModelData(const QVariant& AParams, QVariant* AInitData) override {
    if (!AInitData) return E_POINTER;
    Logic->GetInitModelData(AParams, *AInitData);
    return S_OK;
  }

  HRESULT GetEntry(LONG AEntryID, ISrvModelEntry** AEntry, LONG* AFound) override;

  TSrvBaseTreeModelController* GetLogic() const { return Logic.get(); }

 private:
  void Fire(const QVariant& New, const QVariant& Updated, const QVariant& Deleted);

  std::unique_ptr<TSrvBaseTreeModelController> Logic;
};

using TSrvDataModelControllerObject = TSrvControllerObject<ISrvDataModelController>;

class TSrvLogModelControllerObject : public TSrvControllerObject<ISrvLogModelController> {
 public:
  using TSrvControllerObject::TSrvControllerObject;
  HRESULT ApplyFilter() override { return S_OK; }
};

class TSrvMQModelControllerObject : public TSrvControllerObject<ISrvMQModelController> {
 public:
  // Over the machine queues (none: LoadModel does nothing).
  TSrvMQModelControllerObject(ITypeLib* TypeLib, TMachineQueuesController* Queues);
  HRESULT LoadModel(LONG AEventSrvID) override;

 private:
  TMachineQueuesController* const Queues;
};

// The controller objects of the trees, each over its model (none: a
// controller that shows nothing).
ComPtr<ISrvDataModelController> CreateLinksControllerObject(ITypeLib* TypeLib, TAbstractTreeModel* Model);
ComPtr<ISrvDataModelController> CreateEntriesControllerObject(ITypeLib* TypeLib, TAbstractTreeModel* Model);
ComPtr<ISrvLogModelController> CreateLogControllerObject(ITypeLib* TypeLib, TAbstractTreeModel* Model);
ComPtr<ISrvMQModelController> CreateMQControllerObject(ITypeLib* TypeLib, TMachineQueuesController* Queues);
