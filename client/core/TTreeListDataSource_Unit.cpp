/*
 * Adapts a tree model to a tree list. Record counts, handles and the root come from the model's
 * snapshot, and a record's key and parent key are its node's ID and parent ID. Editing calls from
 * the view are refused with an exception. The source registers as the model's listener in the
 * constructor and unregisters in the destructor. Detach clears the model, after which the getters
 * answer 0 or null.
 */
#include "TTreeListDataSource_Unit.h"

#include "Exception_Unit.h"
#include "TBaseModelTreeNode_Unit.h"
#include "TThreadsManager_Unit.h"

namespace {

[[noreturn]] void Refuse(const char* Method) {
  throw Exception(QLatin1String(Method) + QStringLiteral(" method call is not allowed."));
}

}  // namespace

TTreeListDataSource::TTreeListDataSource(TAbstractTreeModel* Model) : FModel(Model) {
  if (FModel) FModel->AddListener(this);
}

TTreeListDataSource::~TTreeListDataSource() {
  if (FModel) FModel->RemoveListener(this);
}

int TTreeListDataSource::GetRecordCount() { return FModel ? FModel->GetSnapshotNodeCount() : 0; }

TcxDataRecordHandle TTreeListDataSource::GetRecordHandleByIndex(int RecordIndex) {
  return FModel ? FModel->GetSnapshotNode(RecordIndex) : nullptr;
}

TcxDataRecordHandle TTreeListDataSource::GetRootRecordHandle() { return FModel ? FModel->GetRoot() : nullptr; }

// Record is cast to a model node without a check, so it must be a handle that this source gave
// out.
QVariant TTreeListDataSource::GetKeyValue(TcxDataRecordHandle Record) { return NodeOf(Record)->GetID(); }

QVariant TTreeListDataSource::GetParentKeyValue(TcxDataRecordHandle Record) { return NodeOf(Record)->GetParentID(); }

// Refuse is noreturn and always throws, so these bodies need no return value.
TcxDataRecordHandle TTreeListDataSource::AppendRecord() { Refuse("AppendRecord"); }
TcxDataRecordHandle TTreeListDataSource::InsertRecord(TcxDataRecordHandle) { Refuse("InsertRecord"); }
void TTreeListDataSource::DeleteRecord(TcxDataRecordHandle) { Refuse("DeleteRecord"); }
int TTreeListDataSource::GetDefaultItemID(int) { Refuse("GetDefaultItemID"); }
void TTreeListDataSource::SetRecordCount(int) { Refuse("SetRecordCount"); }
void TTreeListDataSource::DeleteChildItems(TcxDataRecordHandle) { Refuse("DeleteChildItems"); }

// The three node lists are not used; the whole view reloads.
void TTreeListDataSource::DataChanged(const TModelNodes&, const TModelNodes&, const TModelNodes&) {
  TThreadsManager* threads = TThreadsManager::Instance();
  auto reload = [](void* Source) -> DWORD {
    static_cast<TTreeListDataSource*>(Source)->TcxCustomDataSource::DataChanged();
    return 0;
  };
  // With a threads manager, the reload runs through Synchronize with this as its source; without
  // one, it runs on the calling thread.
  if (threads)
    threads->Synchronize(reload, this);
  else
    TcxCustomDataSource::DataChanged();
}
