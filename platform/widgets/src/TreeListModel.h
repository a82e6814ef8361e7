// The model of a tree list: the records of its data source as nodes,
// arranged by key and parent key and kept in the view's sort order.
#pragma once

#include <QAbstractItemModel>
#include <QHash>

#include <vector>

#include "widgets/CustomDataSource.h"

class TcxVirtualTreeList;

// The raw value of a cell, next to the text the display role gives.
constexpr int kcxValueRole = Qt::UserRole + 1;

class TcxTreeListModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit TcxTreeListModel(TcxVirtualTreeList* View);

  // Reads every record again (a reset of the model).
  void Reload();
  // Sorts again, keeping every node and persistent index.
  void Resort();
  // The view changed its columns.
  void ColumnsChanged();

  TcxDataRecordHandle Record(const QModelIndex& Index) const;
  // The record's key as the last load read it (empty for none). The source
  // may have freed the record since, so the key is never asked again.
  QString Key(const QModelIndex& Index) const;
  QModelIndex IndexOf(TcxDataRecordHandle Record) const;
  int Level(const QModelIndex& Index) const;
  int NodeCount() const { return static_cast<int>(FNodes.size()); }
  QVariant Value(const QModelIndex& Index, int ItemIndex) const;

  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& Index) const override;
  QModelIndex sibling(int Row, int Column, const QModelIndex& Index) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& Indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

  bool Editing = false;
  bool Dragging = false;

 private:
  struct Node {
    TcxDataRecordHandle Record = nullptr;
    QString Key;
    int Parent = -1;
    int Row = 0;
    std::vector<int> Children;
  };
  void SortAll();
  void SortList(std::vector<int>& List) const;
  void NumberRows();
  const std::vector<int>& ChildrenOf(int Node) const { return Node < 0 ? FTop : FNodes[Node].Children; }

  TcxVirtualTreeList* FView;
  std::vector<Node> FNodes;
  std::vector<int> FTop;
  QHash<TcxDataRecordHandle, int> FByRecord;
};
