/*
 * Builds a tree from a data source's flat list of records. Each record becomes a node in FNodes; a
 * node's parent is found by matching its parent key, as a string, against the other nodes' keys.
 * Circles of parents are broken, and every child list is sorted by the view's compare callback or
 * its sorted columns. Row then holds each node's place among its siblings. A model index carries
 * its node number as the internal id, so index, parent and data read FNodes directly. Reload
 * rebuilds everything under a model reset, while Resort only reorders and remaps persistent
 * indexes.
 */
#include "TreeListModel.h"

#include <QMimeData>

#include <algorithm>

#include "widgets/VirtualTreeList.h"

TcxTreeListModel::TcxTreeListModel(TcxVirtualTreeList* View) : QAbstractItemModel(View), FView(View) {}

void TcxTreeListModel::Reload() {
  beginResetModel();
  FNodes.clear();
  FTop.clear();
  FByRecord.clear();
  if (TcxTreeListCustomDataSource* source = FView->DataSource()) {
    // A negative record count is read as none.
    const int count = std::max(0, source->GetRecordCount());
    const TcxDataRecordHandle root = source->GetRootRecordHandle();
    QHash<QString, int> byKey;
    std::vector<QVariant> parentKeys;
    FNodes.reserve(count);
    parentKeys.reserve(count);
    byKey.reserve(count);
    for (int i = 0; i < count; ++i) {
      const TcxDataRecordHandle record = source->GetRecordHandleByIndex(i);
      // Null handles, the source's root record and a handle already seen are skipped, so a node
      // number never equals a record's index in the source.
      if (!record || record == root || FByRecord.contains(record)) continue;
      const int node = static_cast<int>(FNodes.size());
      const QVariant key = source->GetKeyValue(record);
      FNodes.push_back(Node{record, key.toString(), -1, 0, {}});
      FByRecord.insert(record, node);
      // A null key is never entered, so no child can find such a node as its parent; when two
      // nodes share a key, the later insert replaces the earlier, and children attach to the last
      // of them.
      if (!key.isNull()) byKey.insert(FNodes.back().Key, node);
      parentKeys.push_back(source->GetParentKeyValue(record));
    }
    for (int node = 0; node < static_cast<int>(FNodes.size()); ++node) {
      const QVariant& parentKey = parentKeys[node];
      // A parent key that names no loaded node sends the node to the top.
      const int parent = parentKey.isNull() ? -1 : byKey.value(parentKey.toString(), -1);
      // A node naming itself as parent goes to the top.
      FNodes[node].Parent = parent == node ? -1 : parent;
    }
    // A record whose parents lead round in a circle would be out of reach:
    // the first of such a circle goes to the top.
    std::vector<char> state(FNodes.size(), 0);  // 0 unknown, 1 on the path, 2 reaches the top
    std::vector<int> path;
    for (int start = 0; start < static_cast<int>(FNodes.size()); ++start) {
      int node = start;
      path.clear();
      // Walks up from start until the top, a node already known to reach it, or a node already on
      // this walk.
      while (node >= 0 && state[node] == 0) {
        state[node] = 1;
        path.push_back(node);
        node = FNodes[node].Parent;
      }
      // Meeting a node already on this walk means a circle, which is cut at that node. For
      // example, with parents 0→1, 1→2 and 2→1, the walk from 0 visits 0, 1 and 2, then meets 1
      // again, so node 1 goes to the top.
      if (node >= 0 && state[node] == 1) FNodes[node].Parent = -1;
      // Everything on the walk now reaches the top, so later walks stop as soon as they meet it.
      for (int n : path) state[n] = 2;
    }
    // Child lists fill in node order, which is the source's record order; it stays that order when
    // no sort is set.
    for (int node = 0; node < static_cast<int>(FNodes.size()); ++node) {
      const int parent = FNodes[node].Parent;
      (parent < 0 ? FTop : FNodes[parent].Children).push_back(node);
    }
    SortAll();
  }
  NumberRows();
  endResetModel();
}

void TcxTreeListModel::Resort() {
  if (FNodes.empty()) return;
  // Node numbers, and so internal ids, are unchanged by a sort; only Row changes, which is why
  // persistent indexes are rebuilt from their ids after NumberRows.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  SortAll();
  NumberRows();
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before) {
    const int node = static_cast<int>(index.internalId());
    after.append(createIndex(FNodes[node].Row, index.column(), quintptr(node)));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TcxTreeListModel::ColumnsChanged() {
  beginResetModel();
  endResetModel();
}

void TcxTreeListModel::SortAll() {
  // With neither a compare callback nor any sorted column, the lists keep record order.
  const bool sorted = FView->OnCompare || !FView->SortedColumns().isEmpty();
  if (!sorted) return;
  SortList(FTop);
  for (Node& node : FNodes)
    if (node.Children.size() > 1) SortList(node.Children);
}

void TcxTreeListModel::SortList(std::vector<int>& List) const {
  if (List.size() < 2) return;
  if (FView->OnCompare) {
    const auto& compare = FView->OnCompare;
    // A stable sort, so nodes the callback calls equal keep their current order. Each index passed
    // carries the node number and column 0.
    std::stable_sort(List.begin(), List.end(), [&](int a, int b) {
      return compare(createIndex(FNodes[a].Row, 0, quintptr(a)), createIndex(FNodes[b].Row, 0, quintptr(b))) < 0;
    });
    return;
  }
  const QList<TcxTreeListColumn*> columns = FView->SortedColumns();
  TcxTreeListCustomDataSource* source = FView->DataSource();
  std::vector<bool> descending;
  for (const TcxTreeListColumn* column : columns) descending.push_back(column->SortOrder() == TcxSortOrder::Descending);
  // The k-th key of a node is its record's value in the k-th sorted column's item index;
  // descending holds the direction for each of those columns in the same order.
  cxSortByKeys(List, descending, [&](int Node, size_t k) {
    return cxMakeSortKey(source->GetValue(FNodes[static_cast<size_t>(Node)].Record, columns[static_cast<qsizetype>(k)]->ItemIndex()));
  });
}

void TcxTreeListModel::NumberRows() {
  // Row is a node's position within FTop or within its parent's Children; index() and parent()
  // rely on it.
  for (size_t i = 0; i < FTop.size(); ++i) FNodes[FTop[i]].Row = static_cast<int>(i);
  for (Node& node : FNodes)
    for (size_t i = 0; i < node.Children.size(); ++i) FNodes[node.Children[i]].Row = static_cast<int>(i);
}

TcxDataRecordHandle TcxTreeListModel::Record(const QModelIndex& Index) const {
  // An index of another model would point into the wrong node list, so it gives a null record.
  if (!Index.isValid() || Index.model() != this) return nullptr;
  return FNodes[Index.internalId()].Record;
}

QString TcxTreeListModel::Key(const QModelIndex& Index) const {
  if (!Index.isValid() || Index.model() != this) return QString();
  return FNodes[Index.internalId()].Key;
}

QModelIndex TcxTreeListModel::IndexOf(TcxDataRecordHandle Record) const {
  const int node = FByRecord.value(Record, -1);
  return node < 0 ? QModelIndex() : createIndex(FNodes[node].Row, 0, quintptr(node));
}

int TcxTreeListModel::Level(const QModelIndex& Index) const {
  if (!Index.isValid()) return -1;
  int level = 0;
  // Counts steps up to the top, so a top node is level 0. The loop ends because Reload breaks
  // every circle of parents.
  for (int node = FNodes[Index.internalId()].Parent; node >= 0; node = FNodes[node].Parent) ++level;
  return level;
}

QVariant TcxTreeListModel::Value(const QModelIndex& Index, int ItemIndex) const {
  TcxTreeListCustomDataSource* source = FView->DataSource();
  if (!source || !Index.isValid()) return QVariant();
  return source->GetValue(FNodes[Index.internalId()].Record, ItemIndex);
}

QModelIndex TcxTreeListModel::index(int Row, int Column, const QModelIndex& Parent) const {
  if (Column < 0 || Column >= columnCount()) return QModelIndex();
  // An invalid parent means the top list; otherwise the internal id is the parent's node number.
  const int parent = Parent.isValid() ? static_cast<int>(Parent.internalId()) : -1;
  const std::vector<int>& children = ChildrenOf(parent);
  if (Row < 0 || Row >= static_cast<int>(children.size())) return QModelIndex();
  return createIndex(Row, Column, quintptr(children[Row]));
}

QModelIndex TcxTreeListModel::parent(const QModelIndex& Index) const {
  if (!Index.isValid()) return QModelIndex();
  const int parent = FNodes[Index.internalId()].Parent;
  return parent < 0 ? QModelIndex() : createIndex(FNodes[parent].Row, 0, quintptr(parent));
}

QModelIndex TcxTreeListModel::sibling(int Row, int Column, const QModelIndex& Index) const {
  // The same node in another column keeps its node even while the rows are
  // being sorted.
  if (Index.isValid() && Row == Index.row() && Column >= 0 && Column < columnCount())
    return createIndex(Row, Column, Index.internalId());
  return QAbstractItemModel::sibling(Row, Column, Index);
}

int TcxTreeListModel::rowCount(const QModelIndex& Parent) const {
  // Only column 0 of a node has children, as tree views expect.
  if (Parent.isValid() && Parent.column() != 0) return 0;
  return static_cast<int>(ChildrenOf(Parent.isValid() ? static_cast<int>(Parent.internalId()) : -1).size());
}

int TcxTreeListModel::columnCount(const QModelIndex&) const { return FView->ColumnCount(); }

bool TcxTreeListModel::hasChildren(const QModelIndex& Parent) const { return rowCount(Parent) > 0; }

QVariant TcxTreeListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return QVariant();
  TcxTreeListColumn* column = FView->Column(Index.column());
  if (!column) return QVariant();
  switch (Role) {
    case Qt::DisplayRole: {
      const QVariant value = Value(Index, Index.column());
      // Date-time and boolean columns show text made by cxDisplayText; every other kind shows the
      // raw value, which kcxValueRole and the edit role always give.
      if (column->Kind() == TcxValueKind::DateTime || column->Kind() == TcxValueKind::Boolean)
        return cxDisplayText(column->Kind(), value);
      return value;
    }
    case Qt::EditRole:
    case kcxValueRole:
      return Value(Index, Index.column());
    default:
      return QVariant();
  }
}

bool TcxTreeListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  TcxTreeListColumn* column = FView->Column(Index.column());
  TcxTreeListCustomDataSource* source = FView->DataSource();
  // Refused unless it is the edit role, the column exists and is writable, and a source exists.
  // The column is checked before the index is tested, so an invalid index still reaches the view's
  // column lookup.
  if (!Index.isValid() || Role != Qt::EditRole || !column || column->ReadOnly() || !source) return false;
  // The column number is passed where the source expects the item index, as Value does for data().
  source->SetValue(FNodes[Index.internalId()].Record, Index.column(), Value);
  emit dataChanged(Index, Index);
  return true;
}

Qt::ItemFlags TcxTreeListModel::flags(const QModelIndex& Index) const {
  // The space outside any item takes drops only while Dragging is on.
  if (!Index.isValid()) return Dragging ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  if (Dragging) flags |= Qt::ItemIsDragEnabled;
  TcxTreeListColumn* column = FView->Column(Index.column());
  // A cell becomes editable only while Editing is on and its column is not read-only.
  if (Editing && column && !column->ReadOnly()) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant TcxTreeListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  TcxTreeListColumn* column = FView->Column(Section);
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || !column) return QVariant();
  return column->Caption();
}

QStringList TcxTreeListModel::mimeTypes() const { return {TcxVirtualTreeList::DragMimeType()}; }

QMimeData* TcxTreeListModel::mimeData(const QModelIndexList&) const {
  // The rows travel as the selection of their tree, which the drop side
  // asks for; the data names the tree.
  auto* data = new QMimeData;
  // The payload is only the view's address as a decimal number, whatever indexes were passed; the
  // drop side compares it to tell which tree the drag came from.
  data->setData(TcxVirtualTreeList::DragMimeType(), QByteArray::number(quint64(quintptr(FView))));
  return data;
}
