/*
 * Builds and serves the rows of a grid table view as a Qt tree model. Rebuild reads every record
 * handle from the view's data source and drops records rejected by the view's record filter or by
 * any filtered column. Build then recursively splits the remaining records into groups, one level
 * per grouping column, and SortRecords orders each leaf list by the remaining sorted columns.
 * Groups live in one flat vector and are referred to by position; records are referred to by their
 * position in the handle list. Each model index carries that number in its internal id, shifted
 * left one bit, with the low bit set for a group and clear for a record.
 */
#include "GridModel.h"

#include <QFont>

#include <algorithm>

#include "TreeListModel.h"
#include "widgets/Grid.h"
#include "widgets/ImageList.h"

namespace {
// Separates the levels of a group path; Build and GroupPath must both join texts with this same
// character, or GroupOfPath stops finding groups.
constexpr QChar kPathSeparator(0x1f);
}  // namespace

TcxGridGroupingModel::TcxGridGroupingModel(TcxGridTableView* View) : QAbstractItemModel(View), FView(View) {}

void TcxGridGroupingModel::Rebuild() {
  // Everything is cleared inside the reset bracket, so attached views never hold indexes into the
  // old vectors; the old handles are kept aside only to tell whether the record set changed.
  beginResetModel();
  std::vector<TcxDataRecordHandle> previous;
  previous.swap(FHandles);
  FGroups.clear();
  FTopGroups.clear();
  FTopRecords.clear();
  FRecordParent.clear();
  FRecordRow.clear();
  FGroupByPath.clear();
  if (TcxCustomDataSource* source = FView->DataSource()) {
    const int count = std::max(0, source->GetRecordCount());
    FHandles.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) FHandles[static_cast<size_t>(i)] = source->GetRecordHandleByIndex(i);
    // A refresh of values keeps the records: their index stays as it was.
    if (FHandles != previous) {
      // The handle-to-index map is rebuilt only when the handle list differs in content or order;
      // otherwise the existing map is still correct and is reused.
      FRecordByHandle.clear();
      FRecordByHandle.reserve(count);
      for (int i = 0; i < count; ++i) FRecordByHandle.insert(FHandles[static_cast<size_t>(i)], i);
    }
    // -2 marks a record as not shown until Build places it; a record a filter drops keeps -2, so
    // RowOfRecord gives no index for it.
    FRecordParent.assign(static_cast<size_t>(count), -2);
    FRecordRow.assign(static_cast<size_t>(count), 0);
    // Filters: the owner's, then every column condition on the shown text.
    std::vector<const TcxGridColumn*> filtered;
    for (int c = 0; c < FView->ColumnCount(); ++c)
      if (FView->Column(c)->Filtered()) filtered.push_back(FView->Column(c));
    std::vector<int> shown;
    shown.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      // The owner's filter is asked by record index, and a record that fails it skips the column
      // checks.
      if (FView->FRecordFilter && !FView->FRecordFilter(i)) continue;
      // A record must match every filtered column, and the first mismatch stops the checks for
      // that record.
      bool pass = true;
      for (const TcxGridColumn* column : filtered)
        if (!cxFilterMatches(column->Filter(), column->DisplayText(source->GetValue(FHandles[static_cast<size_t>(i)], column->ItemID())))) {
          pass = false;
          break;
        }
      if (pass) shown.push_back(i);
    }
    // Grouping starts at level 0 with no parent group, written as -1.
    Build(shown, 0, -1);
  } else {
    // Without a data source the model has no rows, and the handle map is emptied with it.
    FRecordByHandle.clear();
  }
  endResetModel();
}

// Each call either splits Records by the grouping column at Level and recurses once per bucket,
// or, past the last grouping column, sorts the records and stores them as the leaf rows of Parent
// (the top level when Parent is -1); Records is reordered in place.
void TcxGridGroupingModel::Build(std::vector<int>& Records, int Level, int Parent) {
  const QList<TcxGridColumn*> grouping = FView->GroupedColumns();
  if (Level >= grouping.size()) {
    SortRecords(Records);
    // Only leaf groups receive records, so a group holds either child groups or records, never
    // both; index and rowCount rely on this.
    std::vector<int>& target = Parent < 0 ? FTopRecords : FGroups[static_cast<size_t>(Parent)].Records;
    target = Records;
    // Each placed record stores its parent group and row here, and parent() and RowOfRecord read
    // these instead of searching.
    for (size_t i = 0; i < target.size(); ++i) {
      FRecordParent[static_cast<size_t>(target[i])] = Parent;
      FRecordRow[static_cast<size_t>(target[i])] = static_cast<int>(i);
    }
    return;
  }
  // Records fall into buckets by the shown text of their value.
  const TcxGridColumn* column = grouping[Level];
  TcxCustomDataSource* source = FView->DataSource();
  // One bucket per distinct shown text; the first record's value stands for the whole bucket and
  // supplies its sort key.
  struct Bucket {
    QVariant Value;
    QString Text;
    TcxSortKey Key;
    std::vector<int> Records;
  };
  std::vector<Bucket> buckets;
  // A few buckets (a Boolean column's) are found by comparing their texts;
  // past that, by a hash of the text.
  constexpr size_t kScannedBuckets = 8;
  QHash<QString, size_t> bucketOf;
  for (int record : Records) {
    const QVariant value = source->GetValue(FHandles[static_cast<size_t>(record)], column->ItemID());
    const QString text = column->DisplayText(value);
    size_t slot = buckets.size();
    if (buckets.size() <= kScannedBuckets) {
      for (size_t i = 0; i < buckets.size(); ++i)
        if (buckets[i].Text == text) {
          slot = i;
          break;
        }
    } else if (const auto found = bucketOf.constFind(text); found != bucketOf.cend()) {
      slot = found.value();
    }
    if (slot == buckets.size()) {
      buckets.push_back(Bucket{value, text, cxMakeSortKey(value), {}});
      // Example: while there are at most 8 buckets, each record scans them by text. The 9th
      // distinct text makes the size 9, and bucketOf, still empty, is filled with all 9 texts;
      // after that, lookups and new buckets go through the hash.
      if (buckets.size() > kScannedBuckets) {
        if (bucketOf.isEmpty())
          for (size_t i = 0; i < buckets.size(); ++i) bucketOf.insert(buckets[i].Text, i);
        else
          bucketOf.insert(text, slot);
      }
    }
    buckets[slot].Records.push_back(record);
  }
  const bool descending = column->SortOrder() == TcxSortOrder::Descending;
  // Groups follow the grouping column's own sort order; stable_sort keeps buckets with equal keys
  // in the order their first records appeared.
  std::stable_sort(buckets.begin(), buckets.end(), [descending](const Bucket& a, const Bucket& b) {
    const int order = cxCompareKeys(a.Key, b.Key);
    return descending ? order > 0 : order < 0;
  });
  // The parent's path is computed once and prefixed to each child's text, so texts A then B give
  // the key A, separator, B; GroupPath must rebuild the same string.
  const QString parentPath = Parent < 0 ? QString() : GroupPath(GroupIndex(Parent));
  for (Bucket& bucket : buckets) {
    // A group's number is its position in FGroups, taken before the push; its children are
    // appended after it by the recursive call, so a parent always comes before its descendants.
    const int group = static_cast<int>(FGroups.size());
    std::vector<int>& siblings = Parent < 0 ? FTopGroups : FGroups[static_cast<size_t>(Parent)].Groups;
    Group made;
    made.Level = Level;
    made.Parent = Parent;
    // Row is the position among its siblings, which the group's model index uses as its row.
    made.Row = static_cast<int>(siblings.size());
    made.Value = bucket.Value;
    made.Text = bucket.Text;
    siblings.push_back(group);
    FGroups.push_back(std::move(made));
    FGroupByPath.insert(Parent < 0 ? bucket.Text : parentPath + kPathSeparator + bucket.Text, group);
    Build(bucket.Records, Level + 1, group);
  }
}

// Only sorted columns that are not grouping columns order the records, because grouping columns
// already ordered the groups; lists of fewer than two records are left as they are.
void TcxGridGroupingModel::SortRecords(std::vector<int>& Records) const {
  QList<TcxGridColumn*> columns;
  for (TcxGridColumn* column : FView->SortedColumns())
    if (column->GroupIndex() < 0) columns.append(column);
  if (columns.isEmpty() || Records.size() < 2) return;
  TcxCustomDataSource* source = FView->DataSource();
  std::vector<bool> descending;
  for (const TcxGridColumn* column : columns) descending.push_back(column->SortOrder() == TcxSortOrder::Descending);
  // The callback builds, for one record, the sort key of the k-th column from that record's source
  // value.
  cxSortByKeys(Records, descending, [&](int Record, size_t k) {
    return cxMakeSortKey(source->GetValue(FHandles[static_cast<size_t>(Record)], columns[static_cast<qsizetype>(k)]->ItemID()));
  });
}

// Encodes group number g as 2g+1: group 3 gets internal id 7, while record 3 gets 6 in RowOfRecord
// and index.
QModelIndex TcxGridGroupingModel::GroupIndex(int Group, int Column) const {
  if (Group < 0) return QModelIndex();
  return createIndex(FGroups[static_cast<size_t>(Group)].Row, Column, (quintptr(Group) << 1) | 1);
}

int TcxGridGroupingModel::GroupLevel(const QModelIndex& Index) const {
  return IsGroup(Index) ? FGroups[Index.internalId() >> 1].Level : -1;
}

// Records are encoded as twice their number, so a right shift by one recovers it.
int TcxGridGroupingModel::RecordOf(const QModelIndex& Index) const {
  return Index.isValid() && !IsGroup(Index) ? static_cast<int>(Index.internalId() >> 1) : -1;
}

// Collects records depth-first; since only leaves hold records, the result lists them in shown
// order.
void TcxGridGroupingModel::CollectRecords(int Group, QList<int>& Out) const {
  const auto& group = FGroups[static_cast<size_t>(Group)];
  for (int record : group.Records) Out.append(record);
  for (int child : group.Groups) CollectRecords(child, Out);
}

QList<int> TcxGridGroupingModel::RecordsOf(const QModelIndex& Index) const {
  QList<int> records;
  if (!Index.isValid()) return records;
  if (IsGroup(Index)) CollectRecords(static_cast<int>(Index.internalId() >> 1), records);
  else records.append(RecordOf(Index));
  return records;
}

// Walks up the Parent links, prepending texts, so the result reads from the outermost level and
// equals the key Build stored in FGroupByPath.
QString TcxGridGroupingModel::GroupPath(const QModelIndex& Index) const {
  if (!IsGroup(Index)) return QString();
  QStringList parts;
  for (int group = static_cast<int>(Index.internalId() >> 1); group >= 0; group = FGroups[static_cast<size_t>(group)].Parent)
    parts.prepend(FGroups[static_cast<size_t>(group)].Text);
  return parts.join(kPathSeparator);
}

QModelIndex TcxGridGroupingModel::RowOfRecord(int Record) const {
  // Out-of-range records and filtered-out records (parent still -2) get an invalid index.
  if (Record < 0 || Record >= RecordCount() || FRecordParent[static_cast<size_t>(Record)] == -2) return QModelIndex();
  return createIndex(FRecordRow[static_cast<size_t>(Record)], 0, quintptr(Record) << 1);
}

TcxDataRecordHandle TcxGridGroupingModel::Handle(int Record) const {
  return Record >= 0 && Record < RecordCount() ? FHandles[static_cast<size_t>(Record)] : nullptr;
}

// Level -1 collects every group in FGroups order, which lists each parent before its children.
QModelIndexList TcxGridGroupingModel::GroupRows(int Level) const {
  QModelIndexList rows;
  for (size_t g = 0; g < FGroups.size(); ++g)
    if (Level < 0 || FGroups[g].Level == Level) rows.append(GroupIndex(static_cast<int>(g)));
  return rows;
}

// A parent's children are its subgroups if it has any, else its records; a record has no children.
// Example: with one grouping column, row 2 under the root is group FTopGroups[2].
QModelIndex TcxGridGroupingModel::index(int Row, int Column, const QModelIndex& Parent) const {
  if (Row < 0 || Column < 0 || Column >= columnCount()) return QModelIndex();
  if (Parent.isValid() && !IsGroup(Parent)) return QModelIndex();
  const int parent = Parent.isValid() ? static_cast<int>(Parent.internalId() >> 1) : -1;
  const std::vector<int>& groups = parent < 0 ? FTopGroups : FGroups[static_cast<size_t>(parent)].Groups;
  if (!groups.empty()) {
    if (Row >= static_cast<int>(groups.size())) return QModelIndex();
    return createIndex(Row, Column, (quintptr(groups[static_cast<size_t>(Row)]) << 1) | 1);
  }
  const std::vector<int>& records = parent < 0 ? FTopRecords : FGroups[static_cast<size_t>(parent)].Records;
  if (Row >= static_cast<int>(records.size())) return QModelIndex();
  return createIndex(Row, Column, quintptr(records[static_cast<size_t>(Row)]) << 1);
}

QModelIndex TcxGridGroupingModel::parent(const QModelIndex& Index) const {
  if (!Index.isValid()) return QModelIndex();
  // A group's parent comes from its Group entry and a record's from FRecordParent; -1 yields the
  // invalid root index.
  const int parent = IsGroup(Index) ? FGroups[Index.internalId() >> 1].Parent : FRecordParent[Index.internalId() >> 1];
  return GroupIndex(parent);
}

// A sibling in the same row reuses the internal id and skips the parent lookup the default does;
// other rows fall back to QAbstractItemModel.
QModelIndex TcxGridGroupingModel::sibling(int Row, int Column, const QModelIndex& Index) const {
  if (Index.isValid() && Row == Index.row() && Column >= 0 && Column < columnCount())
    return createIndex(Row, Column, Index.internalId());
  return QAbstractItemModel::sibling(Row, Column, Index);
}

int TcxGridGroupingModel::rowCount(const QModelIndex& Parent) const {
  if (!Parent.isValid()) return static_cast<int>(FTopGroups.empty() ? FTopRecords.size() : FTopGroups.size());
  // Only column 0 of a group has children, as in other Qt tree models; records never have
  // children.
  if (!IsGroup(Parent) || Parent.column() != 0) return 0;
  const Group& group = FGroups[Parent.internalId() >> 1];
  return static_cast<int>(group.Groups.empty() ? group.Records.size() : group.Groups.size());
}

int TcxGridGroupingModel::columnCount(const QModelIndex&) const { return FView->ColumnCount(); }

bool TcxGridGroupingModel::hasChildren(const QModelIndex& Parent) const { return rowCount(Parent) > 0; }

QVariant TcxGridGroupingModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return QVariant();
  if (IsGroup(Index)) {
    if (Index.column() != 0) return QVariant();
    const Group& group = FGroups[Index.internalId() >> 1];
    // value() yields null for a level with no grouping column, which leaves the cell empty.
    const TcxGridColumn* column = FView->GroupedColumns().value(group.Level);
    if (!column) return QVariant();
    if (Role == Qt::DisplayRole) {
      // The group-text handler gets the group's value and all its records; a null result, unlike
      // an empty one, falls back to the caption and text.
      if (column->OnGetGroupText) {
        const QString text = column->OnGetGroupText(group.Value, RecordsOf(Index));
        if (!text.isNull()) return text;
      }
      return QStringLiteral("%1: %2").arg(column->Caption(), group.Text);
    }
    if (Role == kcxValueRole) return group.Value;
    if (Role == Qt::FontRole && FView->GroupRowsBold()) {
      QFont font = FView->font();
      font.setBold(true);
      return font;
    }
    return QVariant();
  }
  const TcxGridColumn* column = FView->Column(Index.column());
  TcxCustomDataSource* source = FView->DataSource();
  if (!column || !source) return QVariant();
  const TcxDataRecordHandle handle = FHandles[Index.internalId() >> 1];
  switch (Role) {
    case Qt::DisplayRole: {
      const QVariant value = source->GetValue(handle, column->ItemID());
      // Text and integer cells give the raw value; other kinds are shown through the column's
      // DisplayText.
      if (column->Kind() == TcxValueKind::Text || column->Kind() == TcxValueKind::Integer) return value;
      return column->DisplayText(value);
    }
    case Qt::DecorationRole: {
      if (column->Kind() != TcxValueKind::ImageCombo || !column->ComboImages()) return QVariant();
      const QVariant value = source->GetValue(handle, column->ItemID());
      // The icon is the one of the first combo item whose value equals the cell's value and that
      // has an image.
      for (const TcxGridImageComboItem& item : column->ImageComboItems())
        if (item.Value == value && item.ImageIndex >= 0) return column->ComboImages()->GetIcon(item.ImageIndex);
      return QVariant();
    }
    case Qt::ToolTipRole:
      // A picture of a list: its description (the cell may show the picture alone).
      if (column->Kind() != TcxValueKind::ImageCombo) return QVariant();
      return column->DisplayText(source->GetValue(handle, column->ItemID()));
    case kcxValueRole:
    case Qt::EditRole:
      // Editing and kcxValueRole both read the raw value from the source.
      return source->GetValue(handle, column->ItemID());
    default:
      return QVariant();
  }
}

Qt::ItemFlags TcxGridGroupingModel::flags(const QModelIndex& Index) const {
  // The area below the rows, an invalid index, also takes drops, so a drop past the last row
  // reaches the view.
  if (!Index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
}

QVariant TcxGridGroupingModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  // The column is looked up before the checks, and a caption is returned only for horizontal
  // display requests.
  const TcxGridColumn* column = FView->Column(Section);
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || !column) return QVariant();
  return column->Caption();
}
