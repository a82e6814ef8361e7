// A tree list's data source over one of the client's own tree models: a
// record is a node of the model's published snapshot. Subclasses answer
// the values; the rows change only through the model.
#pragma once

#include "TAbstractTreeModel_Unit.h"
#include "widgets/CustomDataSource.h"

class TBaseModelTreeNode;

class TTreeListDataSource : public TcxTreeListCustomDataSource, public IModelChangeListener {
 public:
  // Listens to Model (not owned) until destroyed or told to detach.
  explicit TTreeListDataSource(TAbstractTreeModel* Model);
  ~TTreeListDataSource() override;

  int GetRecordCount() override;
  TcxDataRecordHandle GetRecordHandleByIndex(int RecordIndex) override;
  TcxDataRecordHandle GetRootRecordHandle() override;
  QVariant GetKeyValue(TcxDataRecordHandle Record) override;
  QVariant GetParentKeyValue(TcxDataRecordHandle Record) override;

  TcxDataRecordHandle AppendRecord() override;
  TcxDataRecordHandle InsertRecord(TcxDataRecordHandle Before) override;
  void DeleteRecord(TcxDataRecordHandle Record) override;
  int GetDefaultItemID(int ItemIndex) override;
  void SetRecordCount(int Count) override;
  void DeleteChildItems(TcxDataRecordHandle Parent) override;

  // The view reloads on the main thread, whichever thread tells.
  void DataChanged(const TModelNodes& Added, const TModelNodes& Updated, const TModelNodes& Deleted) override;
  void Detach() override { FModel = nullptr; }
  void BeforeLoad(const QString&, const QString&) override {}
  void AfterLoad(const QString&, const QString&) override {}
  void BeforeUnload() override {}
  void AfterUnload() override {}

  TAbstractTreeModel* GetModel() const { return FModel; }

 protected:
  static TBaseModelTreeNode* NodeOf(TcxDataRecordHandle Record) { return static_cast<TBaseModelTreeNode*>(Record); }

 private:
  TAbstractTreeModel* FModel;
};
