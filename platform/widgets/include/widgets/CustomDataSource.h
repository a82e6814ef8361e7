// Provider-mode data sources: a view asks its data source for records and
// values and keeps no copy of the data. A record handle is the source's own
// (usually a node of its model); the views only store and compare handles,
// they never dereference one. A source may free records before it tells of
// the change: from then on the views ask it nothing about the handles they
// hold until they have read the records again. Views call a data source on
// the main thread only.
#pragma once

#include <QVariant>

class QWidget;

using TcxDataRecordHandle = void*;

// The view a data source is bound to, as the source sees it.
class IcxDataSourceView {
 public:
  virtual ~IcxDataSourceView() = default;
  // Reloads every record.
  virtual void DataSourceChanged() = 0;
  // The source is being destroyed: the view drops it and shows no records.
  virtual void DataSourceDestroyed(class TcxCustomDataSource* Source) = 0;
  virtual QWidget* DataSourceWidget() = 0;
};

class TcxCustomDataSource {
 public:
  TcxCustomDataSource() = default;
  TcxCustomDataSource(const TcxCustomDataSource&) = delete;
  TcxCustomDataSource& operator=(const TcxCustomDataSource&) = delete;
  // Unbinds itself from its view, which then shows no records.
  virtual ~TcxCustomDataSource();

  virtual int GetRecordCount() { return 0; }
  virtual TcxDataRecordHandle GetRecordHandleByIndex(int /*RecordIndex*/) { return nullptr; }
  // The value of a record in the column of that item id.
  virtual QVariant GetValue(TcxDataRecordHandle /*Record*/, int /*ItemID*/) { return QVariant(); }

  // Editing through the view; nothing happens unless a source overrides them.
  virtual TcxDataRecordHandle AppendRecord() { return nullptr; }
  virtual TcxDataRecordHandle InsertRecord(TcxDataRecordHandle /*Before*/) { return nullptr; }
  virtual void DeleteRecord(TcxDataRecordHandle /*Record*/) {}

  // Tells the bound view that every record may have changed: it reloads.
  void DataChanged();

  bool IsBound() const { return FView != nullptr; }
  // The widget of the bound view (a TcxVirtualTreeList or a
  // TcxGridTableView), null while unbound.
  QWidget* BoundView() const;

  // Called by the views when they take or drop the source.
  void Bind(IcxDataSourceView* View);
  void Unbind(IcxDataSourceView* View);

 private:
  IcxDataSourceView* FView = nullptr;
};

// A data source of a tree list: each record has a key and the key of its
// parent. A record whose parent key names no record stands at the top; the
// root record itself is not shown and its children are the top nodes.
class TcxTreeListCustomDataSource : public TcxCustomDataSource {
 public:
  virtual TcxDataRecordHandle GetRootRecordHandle() { return nullptr; }
  virtual QVariant GetKeyValue(TcxDataRecordHandle /*Record*/) { return QVariant(); }
  virtual QVariant GetParentKeyValue(TcxDataRecordHandle /*Record*/) { return QVariant(); }
  // Ignored unless a source overrides it.
  virtual void SetValue(TcxDataRecordHandle /*Record*/, int /*ItemID*/, const QVariant& /*Value*/) {}

  // More of editing through the view: nothing unless overridden.
  virtual int GetDefaultItemID(int ItemIndex) { return ItemIndex; }
  virtual void SetRecordCount(int /*Count*/) {}
  virtual void DeleteChildItems(TcxDataRecordHandle /*Parent*/) {}
};
