// The rows of a grid table view: the data source's records that pass the
// filters, grouped by the view's grouping columns (group rows above their
// data rows) and ordered by group, then by the sorted columns. Values are
// read from the source when shown; only the order is kept.
//
// One model rather than a flat model under a QSortFilterProxyModel and a
// grouping proxy: the proxy filters and compares through data() and model
// indexes on every call, where this model reads each sort key once per
// rebuild, and Qt has no grouping proxy to stack on top. Over 100,000
// records shaped like the MAC grid (bench_views, and a proxy chain over the
// same source built to compare): sorting by a text column took 83 ms here
// against 431 ms through the proxy (147 ms with its keys cached by hand),
// a filter 12 ms against 38 ms; grouping by two columns takes 52 ms here,
// while a grouping proxy above the sort proxy would spend 40 ms only
// reading the two values of every row. A rebuild is a model reset; the
// table view carries focus, selection and open groups across it by group
// path and record handle.
#pragma once

#include <QAbstractItemModel>
#include <QHash>

#include <vector>

#include "widgets/CustomDataSource.h"

class TcxGridTableView;

class TcxGridGroupingModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit TcxGridGroupingModel(TcxGridTableView* View);

  // Reads the records again and rebuilds the rows (a model reset).
  void Rebuild();

  bool IsGroup(const QModelIndex& Index) const { return Index.isValid() && (Index.internalId() & 1); }
  int GroupLevel(const QModelIndex& Index) const;
  int RecordOf(const QModelIndex& Index) const;
  QList<int> RecordsOf(const QModelIndex& Index) const;
  // A group row's values from the outermost level, as one text: what
  // identifies it across rebuilds.
  QString GroupPath(const QModelIndex& Index) const;
  QModelIndex GroupOfPath(const QString& Path) const { return GroupIndex(FGroupByPath.value(Path, -1)); }
  QModelIndex RowOfRecord(int Record) const;
  int RecordOfHandle(TcxDataRecordHandle Handle) const { return FRecordByHandle.value(Handle, -1); }
  TcxDataRecordHandle Handle(int Record) const;
  int RecordCount() const { return static_cast<int>(FHandles.size()); }
  // The group rows of one level (all levels with -1).
  QModelIndexList GroupRows(int Level) const;

  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& Index) const override;
  QModelIndex sibling(int Row, int Column, const QModelIndex& Index) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

 private:
  struct Group {
    int Level = 0;
    int Parent = -1;
    int Row = 0;
    QVariant Value;
    QString Text;
    std::vector<int> Groups;
    std::vector<int> Records;
  };
  void Build(std::vector<int>& Records, int Level, int Parent);
  void SortRecords(std::vector<int>& Records) const;
  QModelIndex GroupIndex(int Group, int Column = 0) const;
  void CollectRecords(int Group, QList<int>& Out) const;

  TcxGridTableView* FView;
  std::vector<TcxDataRecordHandle> FHandles;
  QHash<TcxDataRecordHandle, int> FRecordByHandle;
  std::vector<Group> FGroups;
  std::vector<int> FTopGroups;
  std::vector<int> FTopRecords;
  std::vector<int> FRecordParent;  // group of each shown record, -1 at the top, -2 filtered out
  std::vector<int> FRecordRow;
  QHash<QString, int> FGroupByPath;
};
