/*
 * A grouped, sorted and filtered grid drawn by a tree view over TcxGridGroupingModel. The view
 * owns its columns, each with an Index fixed at creation that is also its header section and model
 * column. Group, sort, filter and data-source changes end in Rebuild. Rebuild rebuilds the model
 * and restores open groups, focus and selection by group path and record handle.
 * BeginUpdate/EndUpdate defer rebuilds, and FSilent mutes the view's event callbacks while state
 * is being restored. Layouts go to one TLayoutIni section per column plus a View section.
 */
#include "widgets/Grid.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QSet>
#include <QVBoxLayout>

#include "ColumnLayout.h"
#include "GridModel.h"
#include "GridParts.h"
#include "ShownCellCursor.h"
#include "widgets/GridPopupMenu.h"
#include "widgets/LayoutIni.h"

// Columns

TcxGridColumn::TcxGridColumn(TcxGridTableView* View, QString Name, QString Caption, TcxValueKind Kind, int Index)
    : FView(View), FName(std::move(Name)), FCaption(std::move(Caption)), FKind(Kind), FIndex(Index), FItemID(Index) {}

// The item ID is what RecordValue asks the data source for. It starts equal to the column's index.
void TcxGridColumn::SetItemID(int ItemID) {
  FItemID = ItemID;
  FView->Rebuild(true);
}

void TcxGridColumn::SetCaption(const QString& Caption) {
  FCaption = Caption;
  emit FView->FModel->headerDataChanged(Qt::Horizontal, FIndex, FIndex);
  FView->FBox->Refresh();
}

bool TcxGridColumn::Visible() const { return FVisible; }

void TcxGridColumn::SetVisible(bool Visible) {
  // Visibility only hides or shows the header section through ColumnsChanged; the model is not
  // rebuilt.
  FVisible = Visible;
  FView->ColumnsChanged();
}

void TcxGridColumn::SetOfferedInChooser(bool Offered) {
  FOffered = Offered;
  FView->RefreshChooser();
}

void TcxGridColumn::SetWidth(int Width) {
  // The width is clamped to the minimum, so with a minimum of 40, SetWidth(20) stores 40. It is
  // stored even while the section is hidden and applied when ColumnsChanged shows it again.
  FWidth = std::max(FMinWidth, Width);
  if (!FView->FTree->header()->isSectionHidden(FIndex)) FView->FTree->header()->resizeSection(FIndex, FWidth);
}

void TcxGridColumn::SetMinWidth(int MinWidth) {
  // A negative minimum becomes 0, and raising the minimum above the current width widens the
  // column.
  FMinWidth = std::max(0, MinWidth);
  if (FWidth < FMinWidth) SetWidth(FMinWidth);
}

// Position is the header's visual index; hidden sections still take their places in it.
int TcxGridColumn::Position() const { return FView->FTree->header()->visualIndex(FIndex); }

void TcxGridColumn::SetPosition(int Position) {
  QHeaderView* header = FView->FTree->header();
  // The target is clamped, so with 5 columns SetPosition(9) moves the column to 4. The move fires
  // sectionMoved, which reports ColumnPositionChanged unless FSilent is set.
  header->moveSection(header->visualIndex(FIndex), std::clamp(Position, 0, header->count() - 1));
}

// A column's place in the grouping list, or -1 when it is not grouped.
int TcxGridColumn::GroupIndex() const { return static_cast<int>(FView->FGroupColumns.indexOf(const_cast<TcxGridColumn*>(this))); }

void TcxGridColumn::SetGroupIndex(int GroupIndex) {
  // A negative index ungroups the column; any other index is clamped by GroupByColumn.
  if (GroupIndex < 0) FView->UngroupColumn(this);
  else FView->GroupByColumn(this, GroupIndex);
}

void TcxGridColumn::SetSortOrder(TcxSortOrder Order) {
  FSortOrder = Order;
  // Removing and then appending puts a re-sorted column last among the sort keys, and None takes
  // it out of the sort.
  FView->FSortColumns.removeAll(this);
  if (Order != TcxSortOrder::None) FView->FSortColumns.append(this);
  FView->Rebuild(true);
}

// Counted in SortedColumns, where grouped columns come first, so a grouped column's sort index is
// its group index; -1 when the column is neither grouped nor sorted.
int TcxGridColumn::SortIndex() const { return static_cast<int>(FView->SortedColumns().indexOf(const_cast<TcxGridColumn*>(this))); }

void TcxGridColumn::SetFilter(const TcxFilterCondition& Condition) {
  // Setting always rebuilds; ClearFilter rebuilds only when a filter was set.
  FFiltered = true;
  FFilter = Condition;
  FView->Rebuild(true);
}

void TcxGridColumn::ClearFilter() {
  if (!FFiltered) return;
  FFiltered = false;
  FFilter = TcxFilterCondition();
  FView->Rebuild(true);
}

void TcxGridColumn::SetImageComboItems(const QList<TcxGridImageComboItem>& Items, TImageList* Images) {
  FComboItems = Items;
  FComboImages = Images;
  // Only a repaint is needed, because the stored values stay the same.
  FView->FTree->viewport()->update();
}

QString TcxGridColumn::DisplayText(const QVariant& Value) const {
  if (FKind == TcxValueKind::ImageCombo) {
    // The first item whose Value equals the cell value gives the text; with no match, the generic
    // text for the kind is used.
    for (const TcxGridImageComboItem& item : FComboItems)
      if (item.Value == Value) return item.Description;
  }
  return cxDisplayText(FKind, Value);
}

void TcxGridColumn::ApplyBestFit() {
  QTreeView* tree = FView->FTree;
  // The larger of the header's hint and the cells' hint. The cast relies on FTree being the
  // TcxGridTreeView made in the view's constructor.
  const int contents = std::max(tree->header()->sectionSizeHint(FIndex), static_cast<TcxGridTreeView*>(tree)->ColumnSizeHint(FIndex));
  SetWidth(std::max(FMinWidth, contents));
}

// The view

TcxGridTableView::TcxGridTableView(QWidget* Parent)
    : QWidget(Parent), FModel(new TcxGridGroupingModel(this)), FTree(new TcxGridTreeView(this, FModel)), FBox(new TcxGridGroupByBox(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FBox);
  layout->addWidget(FTree, 1);
  auto* header = new TcxGridHeader(this);
  FTree->setHeader(header);
  header->setSectionsClickable(true);
  connect(header, &QHeaderView::sectionClicked, this, [this, header](int Section) {
    // HeaderClicked is called only when the header's TakeDragged returns false.
    if (!header->TakeDragged()) HeaderClicked(Section, QApplication::keyboardModifiers());
  });
  connect(header, &QHeaderView::sectionResized, this, [this](int Section, int, int Size) {
    // Only a positive size is remembered, so a hidden section's 0 does not overwrite the width it
    // gets back when shown.
    if (TcxGridColumn* column = Column(Section); column && Size > 0) column->FWidth = Size;
    // Wrapped rows take the height their new width needs.
    if (FTree->wordWrap()) static_cast<TcxGridTreeView*>(FTree)->RelayoutRows();
  });
  connect(header, &QHeaderView::sectionMoved, this, [this](int Section) {
    if (!FSilent) ColumnPositionChanged(Column(Section));
  });
  connect(FTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!FSilent && OnSelectionChanged) OnSelectionChanged(this);
  });
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current, const QModelIndex& Previous) {
            // currentChanged also fires when the cursor moves between cells of one row; the same
            // internal id with the same validity is not reported as a new row.
            if (Current.internalId() == Previous.internalId() && Current.isValid() == Previous.isValid()) return;
            // Handlers always get column-0 indexes.
            if (!FSilent && OnFocusedRowChanged) OnFocusedRowChanged(Previous.siblingAtColumn(0), Current.siblingAtColumn(0));
          });
  FBox->Refresh();
}

TcxGridTableView::~TcxGridTableView() {
  if (FChooser) delete FChooser;
  // The source is told to forget this view, so it stops calling back into a destroyed object.
  if (FDataSource) FDataSource->Unbind(this);
}

TcxGridColumn* TcxGridTableView::CreateColumn(const QString& Name, const QString& Caption, TcxValueKind Kind) {
  // The new column's index is the column count before the push, and the rebuild gives the model
  // that column before its section is sized.
  const int index = ColumnCount();
  FColumns.push_back(std::unique_ptr<TcxGridColumn>(new TcxGridColumn(this, Name, Caption, Kind, index)));
  Rebuild(true);
  FTree->header()->resizeSection(index, FColumns.back()->FWidth);
  return FColumns.back().get();
}

TcxGridColumn* TcxGridTableView::Column(int Index) const {
  return Index >= 0 && Index < ColumnCount() ? FColumns[static_cast<size_t>(Index)].get() : nullptr;
}

TcxGridColumn* TcxGridTableView::ColumnByName(const QString& Name) const {
  for (const auto& column : FColumns)
    if (column->Name() == Name) return column.get();
  return nullptr;
}

QList<TcxGridColumn*> TcxGridTableView::SortedColumns() const {
  // Grouped columns come first in group order, followed by sort columns not already listed. For
  // example, groups [B] with sorts [A, B] give [B, A].
  QList<TcxGridColumn*> sorted = FGroupColumns;
  for (TcxGridColumn* column : FSortColumns)
    if (!sorted.contains(column)) sorted.append(column);
  return sorted;
}

void TcxGridTableView::SetDataSource(TcxCustomDataSource* Source) {
  if (Source == FDataSource) return;
  // The old source is unbound, so it no longer notifies this view.
  if (FDataSource) FDataSource->Unbind(this);
  FDataSource = Source;
  if (FDataSource) FDataSource->Bind(this);
  Rebuild(true);
}

void TcxGridTableView::DataSourceChanged() { Rebuild(true); }

void TcxGridTableView::DataSourceDestroyed(TcxCustomDataSource* Source) {
  // A notice from a source other than the bound one is ignored.
  if (Source != FDataSource) return;
  FDataSource = nullptr;
  // Nothing is carried over, because the saved handles belonged to the destroyed source.
  Rebuild(false);
}

void TcxGridTableView::RefreshValues() { Rebuild(true); }

void TcxGridTableView::BeginUpdate() { ++FUpdateCount; }

void TcxGridTableView::EndUpdate() {
  // Calls nest. An EndUpdate without a matching BeginUpdate does nothing, and only the outermost
  // EndUpdate runs a rebuild, and only if one was asked for. For example, Begin, Begin, Rebuild,
  // End leaves the count at 1; the second End rebuilds.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  if (FPendingRebuild) Rebuild(true);
}

void TcxGridTableView::Rebuild(bool Keep) {
  if (FUpdateCount > 0) {
    FPendingRebuild = true;
    return;
  }
  FPendingRebuild = false;
  // Open groups, focus and selection are carried over by group values and
  // record handles.
  QSet<QString> expanded;
  QString focusedGroup;
  TcxDataRecordHandle focusedRecord = nullptr;
  bool focused = false;
  QStringList selectedGroups;
  QList<TcxDataRecordHandle> selectedRecords;
  const QModelIndex oldFocus = FocusedRow();
  // With Keep false, nothing is restored, but the focus check below still runs.
  if (Keep) {
    for (const QModelIndex& group : FModel->GroupRows(-1))
      if (FTree->isExpanded(group)) expanded.insert(FModel->GroupPath(group));
    if (oldFocus.isValid()) {
      focused = true;
      if (FModel->IsGroup(oldFocus)) focusedGroup = FModel->GroupPath(oldFocus);
      else focusedRecord = FModel->Handle(FModel->RecordOf(oldFocus));
    }
    for (const QModelIndex& row : SelectedRows()) {
      if (FModel->IsGroup(row)) selectedGroups.append(FModel->GroupPath(row));
      else selectedRecords.append(FModel->Handle(FModel->RecordOf(row)));
    }
  }
  // A record's key is its handle's address as a number, and a group's key is its path. Comparing
  // the keys before and after tells whether the focused row really changed.
  const QString oldFocusKey = focused ? (focusedRecord ? QString::number(quintptr(focusedRecord)) : focusedGroup) : QString();
  // Restoring focus and selection must not fire the selection and focus callbacks.
  FSilent = true;
  FModel->Rebuild();
  const auto find = [this](const QString& Group, TcxDataRecordHandle Record) {
    // Records are found again by handle and groups by path, so rows that are gone are simply
    // skipped.
    return Record ? FModel->RowOfRecord(FModel->RecordOfHandle(Record)) : FModel->GroupOfPath(Group);
  };
  for (const QString& path : expanded)
    if (const QModelIndex group = FModel->GroupOfPath(path); group.isValid()) FTree->expand(group);
  QItemSelection selection;
  // Each restored row is selected from column 0 to the last column; with no columns, last stays 0.
  const int last = std::max(0, ColumnCount() - 1);
  for (const QString& path : selectedGroups)
    if (const QModelIndex row = FModel->GroupOfPath(path); row.isValid()) selection.select(row, row.siblingAtColumn(last));
  for (TcxDataRecordHandle record : selectedRecords)
    if (const QModelIndex row = find(QString(), record); row.isValid()) selection.select(row, row.siblingAtColumn(last));
  if (focused)
    if (const QModelIndex row = find(focusedGroup, focusedRecord); row.isValid())
      FTree->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
  if (!selection.isEmpty()) FTree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FSilent = false;
  UpdateSortIndicator();
  FBox->Refresh();
  RefreshChooser();
  FTree->viewport()->update();
  const QModelIndex newFocus = FocusedRow();
  const QString newFocusKey = newFocus.isValid() ? (FModel->IsGroup(newFocus) ? FModel->GroupPath(newFocus)
                                                                               : QString::number(quintptr(FModel->Handle(FModel->RecordOf(newFocus)))))
                                                 : QString();
  // One notification with an invalid previous index, sent only when the focused row's identity
  // changed. For example, if the focused record is filtered out, the event fires with the new
  // current row, or with none.
  if (oldFocusKey != newFocusKey && OnFocusedRowChanged) OnFocusedRowChanged(QModelIndex(), newFocus);
}

void TcxGridTableView::ColumnsChanged() {
  QHeaderView* header = FTree->header();
  for (const auto& column : FColumns) {
    // A grouped column's section stays hidden even while Visible is true, because its values show
    // in the group rows.
    const bool hidden = !column->FVisible || column->GroupIndex() >= 0;
    if (header->isSectionHidden(column->Index()) == hidden) continue;
    header->setSectionHidden(column->Index(), hidden);
    // A section shown again gets back the width the column kept.
    if (!hidden) header->resizeSection(column->Index(), column->FWidth);
  }
  // A cursor in a column hidden (or grouped) now keeps its row.
  static_cast<TcxShownCellSelectionModel*>(FTree->selectionModel())->KeepCurrentShown();
  RefreshChooser();
}

void TcxGridTableView::UpdateSortIndicator() {
  QHeaderView* header = FTree->header();
  TcxGridColumn* first = nullptr;
  for (TcxGridColumn* column : SortedColumns())
    if (column->GroupIndex() < 0) {
      first = column;
      break;
    }
  header->setSortIndicatorShown(first != nullptr);
  if (first) header->setSortIndicator(first->Index(), first->SortOrder() == TcxSortOrder::Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

QAbstractItemModel* TcxGridTableView::Model() const { return FModel; }
bool TcxGridTableView::IsGroupRow(const QModelIndex& Row) const { return FModel->IsGroup(Row); }
int TcxGridTableView::GroupLevel(const QModelIndex& Row) const { return FModel->GroupLevel(Row); }
int TcxGridTableView::RowRecordIndex(const QModelIndex& Row) const { return FModel->RecordOf(Row); }
TcxDataRecordHandle TcxGridTableView::RowRecordHandle(const QModelIndex& Row) const { return FModel->Handle(FModel->RecordOf(Row)); }
QList<int> TcxGridTableView::GroupRecords(const QModelIndex& Row) const { return FModel->RecordsOf(Row); }
int TcxGridTableView::RecordCount() const { return FModel->RecordCount(); }

QVariant TcxGridTableView::RecordValue(int RecordIndex, const TcxGridColumn* Column) const {
  // Without a source or column, or with a record index outside the model's count, the result is an
  // invalid QVariant.
  if (!FDataSource || !Column || RecordIndex < 0 || RecordIndex >= FModel->RecordCount()) return QVariant();
  return FDataSource->GetValue(FModel->Handle(RecordIndex), Column->ItemID());
}

// Expansion is kept per row at column 0, so any cell of a group row can be passed.
void TcxGridTableView::Expand(const QModelIndex& GroupRow) { FTree->expand(GroupRow.siblingAtColumn(0)); }
void TcxGridTableView::Collapse(const QModelIndex& GroupRow) { FTree->collapse(GroupRow.siblingAtColumn(0)); }

void TcxGridTableView::FullExpand() {
  for (const QModelIndex& group : FModel->GroupRows(-1)) FTree->expand(group);
}

void TcxGridTableView::FullCollapse() { FTree->collapseAll(); }

void TcxGridTableView::SetLevelExpanded(int Level, bool Expanded) {
  for (const QModelIndex& group : FModel->GroupRows(Level)) FTree->setExpanded(group, Expanded);
}

QModelIndex TcxGridTableView::FocusedRow() const {
  const QModelIndex current = FTree->currentIndex();
  // The focused row is always given at column 0, or as an invalid index.
  return current.isValid() ? current.siblingAtColumn(0) : QModelIndex();
}

void TcxGridTableView::SetFocusedRow(const QModelIndex& Row) {
  // Focusing a row also replaces the selection with that whole row.
  FTree->selectionModel()->setCurrentIndex(Row.siblingAtColumn(0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QModelIndexList TcxGridTableView::SelectedRows() const { return FTree->selectionModel()->selectedRows(0); }

void TcxGridTableView::SetGroupByBoxVisible(bool Visible) { FBox->setVisible(Visible); }
// isHidden reports the box's own setting even while the whole view is not shown.
bool TcxGridTableView::GroupByBoxVisible() const { return !FBox->isHidden(); }

void TcxGridTableView::SetAllowGrouping(bool Allow) { FAllowGrouping = Allow; }

void TcxGridTableView::SetAllowSizing(bool Allow) {
  FAllowSizing = Allow;
  // Fixed mode stops people from dragging column borders.
  FTree->header()->setSectionResizeMode(Allow ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void TcxGridTableView::SetAllowMoving(bool Allow) { FTree->header()->setSectionsMovable(Allow); }

void TcxGridTableView::SetMultiSelect(bool Multi) {
  FTree->setSelectionMode(Multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TcxGridTableView::SetCellEndEllipsis(bool Ellipsis) { FTree->setTextElideMode(Ellipsis ? Qt::ElideRight : Qt::ElideNone); }

void TcxGridTableView::SetCellAutoHeight(bool AutoHeight) {
  FTree->setWordWrap(AutoHeight);
  // Wrapped text needs rows of their own heights, so uniform heights are turned off.
  FTree->setUniformRowHeights(!AutoHeight);
}

void TcxGridTableView::SetEmptyText(const QString& Text) {
  FEmptyText = Text;
  FTree->viewport()->update();
}

void TcxGridTableView::SetGroupRowsBold(bool Bold) {
  FGroupRowsBold = Bold;
  FTree->viewport()->update();
}

void TcxGridTableView::ClearFilter() {
  bool any = false;
  // Filters are cleared directly rather than through each column's ClearFilter, so at most one
  // rebuild runs.
  for (const auto& column : FColumns)
    if (column->FFiltered) {
      column->FFiltered = false;
      column->FFilter = TcxFilterCondition();
      any = true;
    }
  if (any) Rebuild(true);
}

bool TcxGridTableView::FilterEmpty() const {
  for (const auto& column : FColumns)
    if (column->FFiltered) return false;
  return true;
}

void TcxGridTableView::SetRecordFilter(std::function<bool(int)> Filter) {
  FRecordFilter = std::move(Filter);
  Rebuild(true);
}

QDialog* TcxGridTableView::ShowFilterEditor(TcxGridColumn* Column) {
  // Only columns of this view get an editor. The editor is shown without blocking and handed back
  // to the caller.
  if (!Column || Column->View() != this) return nullptr;
  auto* editor = new TcxGridFilterEditor(Column, this);
  editor->show();
  return editor;
}

void TcxGridTableView::SetColumnChooserVisible(bool Visible) {
  if (!Visible) {
    // Hiding keeps the dialog, so it is built once and reused.
    if (FChooser) FChooser->hide();
    return;
  }
  if (!FChooser) {
    FChooser = new QDialog(this, Qt::Tool);
    FChooser->setObjectName(QStringLiteral("cxGridColumnChooser"));
    FChooser->setWindowTitle(QStringLiteral("Customize"));
    auto* layout = new QVBoxLayout(FChooser);
    FChooserList = new QListWidget(FChooser);
    FChooserList->setObjectName(QStringLiteral("lbColumns"));
    layout->addWidget(FChooserList);
    // A double-click puts a column back into the view.
    connect(FChooserList, &QListWidget::itemActivated, this, [this](QListWidgetItem* Item) {
      if (TcxGridColumn* column = ColumnByName(Item->data(Qt::UserRole).toString())) {
        column->SetVisible(true);
        ColumnPositionChanged(column);
      }
    });
    FChooser->resize(180, 240);
  }
  // The list is refilled on each show, and on each column change while the dialog exists.
  RefreshChooser();
  FChooser->show();
  FChooser->raise();
}

bool TcxGridTableView::ColumnChooserVisible() const { return FChooser && FChooser->isVisible(); }

void TcxGridTableView::RefreshChooser() {
  if (!FChooserList) return;
  FChooserList->clear();
  for (const auto& column : FColumns)
    if (!column->FVisible && column->FOffered && column->GroupIndex() < 0) {
      auto* item = new QListWidgetItem(column->Caption(), FChooserList);
      item->setData(Qt::UserRole, column->Name());
    }
}

void TcxGridTableView::ApplyBestFitAll() {
  for (const auto& column : FColumns)
    if (column->FVisible && column->GroupIndex() < 0) column->ApplyBestFit();
}

// Position is in the view's coordinates. The group-by box is tried first, then the header, then
// the rows, so overlapping areas resolve in that order.
TcxGridHitTest TcxGridTableView::HitTest(const QPoint& Position) const {
  TcxGridHitTest hit;
  if (GroupByBoxVisible() && FBox->geometry().contains(Position)) {
    hit.Column = FBox->ColumnAt(FBox->mapFrom(this, Position));
    // A column chip in the group-by box counts as a header hit.
    hit.HitType = hit.Column ? ghtHeader : ghtGroupByBox;
    return hit;
  }
  QHeaderView* header = FTree->header();
  const QPoint inHeader = header->mapFrom(this, Position);
  if (header->isVisible() && header->rect().contains(inHeader)) {
    hit.Column = Column(header->logicalIndexAt(inHeader));
    // Header space right of the last section has no column and gives ghtNone.
    hit.HitType = hit.Column ? ghtHeader : ghtNone;
    return hit;
  }
  const QPoint inRows = FTree->viewport()->mapFrom(this, Position);
  const QModelIndex index = FTree->viewport()->rect().contains(inRows) ? FTree->indexAt(inRows) : QModelIndex();
  // Empty space below the last row, or a point outside the viewport, gives the default hit.
  if (!index.isValid()) return hit;
  hit.Row = index.siblingAtColumn(0);
  if (FModel->IsGroup(index)) {
    hit.HitType = ghtGroupRow;
  } else {
    hit.HitType = ghtCell;
    hit.Column = Column(index.column());
  }
  return hit;
}

void TcxGridTableView::ColumnPositionChanged(TcxGridColumn* Column) {
  if (Column && OnColumnPosChanged) OnColumnPosChanged(Column);
}

void TcxGridTableView::GroupByColumn(TcxGridColumn* Column, int GroupIndex) {
  if (!Column || Column->View() != this) return;
  FGroupColumns.removeAll(Column);
  // The column is removed first, so the index refers to the list without it, and it is clamped.
  // For example, with two other grouped columns, 7 becomes 2.
  FGroupColumns.insert(std::clamp(GroupIndex, 0, static_cast<int>(FGroupColumns.size())), Column);
  // A grouped column is always sorted: None becomes Ascending, and the column joins the sort list
  // if it is absent.
  if (Column->FSortOrder == TcxSortOrder::None) Column->FSortOrder = TcxSortOrder::Ascending;
  if (!FSortColumns.contains(Column)) FSortColumns.append(Column);
  ColumnsChanged();
  Rebuild(true);
  ColumnPositionChanged(Column);
}

void TcxGridTableView::UngroupColumn(TcxGridColumn* Column) {
  // A column that was not grouped is left alone. Ungrouping keeps its sort order and its place
  // among the sort keys.
  if (!Column || !FGroupColumns.removeAll(Column)) return;
  ColumnsChanged();
  Rebuild(true);
  ColumnPositionChanged(Column);
}

void TcxGridTableView::HeaderClicked(int Section, Qt::KeyboardModifiers Modifiers) {
  TcxGridColumn* column = Column(Section);
  if (!column || !FAllowSorting || !column->CanSort()) return;
  // Ascending toggles to Descending; Descending or None becomes Ascending.
  const TcxSortOrder order = column->FSortOrder == TcxSortOrder::Ascending ? TcxSortOrder::Descending : TcxSortOrder::Ascending;
  // A plain click sorts by this column alone (grouping columns keep theirs);
  // with Shift it is added to the sort.
  if (!(Modifiers & Qt::ShiftModifier))
    for (TcxGridColumn* other : SortedColumns())
      if (other != column && other->GroupIndex() < 0) {
        other->FSortOrder = TcxSortOrder::None;
        FSortColumns.removeAll(other);
      }
  column->SetSortOrder(order);
}

void TcxGridTableView::ShowContextMenu(const QPoint& Position) {
  TcxGrid* grid = Grid();
  // Without an enclosing grid or a popup menu set, nothing happens.
  if (grid && grid->PopupMenu()) grid->PopupMenu()->Popup(this, HitTest(Position), mapToGlobal(Position));
}

void TcxGridTableView::DragOverRow(QDragMoveEvent* Event) {
  bool accept = false;
  const QModelIndex row = FTree->indexAt(Event->position().toPoint());
  // The handler decides; with no handler, accept stays false and the drag is refused. The row is
  // column 0, or invalid over empty space.
  if (OnDragOver) OnDragOver(Event, row.isValid() ? row.siblingAtColumn(0) : QModelIndex(), accept);
  if (accept) Event->acceptProposedAction();
  else Event->ignore();
}

void TcxGridTableView::DropOnRow(QDropEvent* Event) {
  // With no handler, drops are refused; with one, every drop is accepted after the handler
  // returns.
  if (!OnDragDrop) return Event->ignore();
  const QModelIndex row = FTree->indexAt(Event->position().toPoint());
  OnDragDrop(Event, row.isValid() ? row.siblingAtColumn(0) : QModelIndex());
  Event->acceptProposedAction();
}

QWidget* TcxGridTableView::GroupByBox() const { return FBox; }

TcxGrid* TcxGridTableView::Grid() const {
  // The nearest TcxGrid among the parents; a view placed elsewhere has none.
  for (QObject* parent = this->parent(); parent; parent = parent->parent())
    if (auto* grid = qobject_cast<TcxGrid*>(parent)) return grid;
  return nullptr;
}

// Layout

TLayoutIni TcxGridTableView::LayoutOf() const {
  TLayoutIni layout;
  layout.Add(QStringLiteral("View")).Set(QStringLiteral("GroupByBox"), GroupByBoxVisible() ? 1 : 0);
  for (const auto& column : FColumns) {
    // Every column writes its section, grouping included, with its current position, sort index
    // and group index.
    cxWriteColumnLayout(layout, {column->Name(), column->FVisible, column->FWidth, column->Position(), column->FSortOrder, column->SortIndex(), column->GroupIndex()}, true);
    if (FStoreFilter && column->FFiltered) {
      // The section just added by cxWriteColumnLayout is found again by the column's name to add
      // the filter keys.
      TLayoutIni::Section& section = const_cast<TLayoutIni::Section&>(*layout.Find(column->Name()));
      section.Set(QStringLiteral("FilterOperator"), cxFilterOperatorName(column->FFilter.Operator));
      section.Set(QStringLiteral("FilterValue"), column->FFilter.Value);
    }
  }
  return layout;
}

void TcxGridTableView::ApplyLayout(const TLayoutIni& Layout) {
  // Everything is read and checked before anything changes.
  struct State {
    TcxColumnLayout Column;
    bool Listed = false;
    bool Filtered = false;
    TcxFilterCondition Filter;
  };
  std::vector<State> states;
  for (const auto& column : FColumns) {
    // Each column starts from its live state, so a missing section or key keeps the current value.
    State state{{column->Name(), column->FVisible, column->FWidth, column->Position(), column->FSortOrder, column->SortIndex(), column->GroupIndex()},
                false, column->FFiltered, column->FFilter};
    state.Listed = cxReadColumnLayout(Layout, state.Column, true);
    // Positions must lie in 0..count-1; with 4 columns, Position 4 throws.
    if (state.Column.Position < 0 || state.Column.Position >= ColumnCount())
      throw ELayoutError(QStringLiteral("[%1] Position is out of range").arg(state.Column.Name));
    // Filters are read only for listed columns when filters are stored. A listed section without
    // FilterOperator leaves the column unfiltered.
    if (state.Listed && FStoreFilter) {
      const TLayoutIni::Section* section = Layout.Find(column->Name());
      state.Filtered = section->Has(QStringLiteral("FilterOperator"));
      if (state.Filtered) {
        if (!cxFilterOperatorFromName(section->Text(QStringLiteral("FilterOperator")), state.Filter.Operator))
          throw ELayoutError(QStringLiteral("[%1] FilterOperator is unknown").arg(column->Name()));
        state.Filter.Value = section->Text(QStringLiteral("FilterValue"));
      }
    }
    states.push_back(state);
  }
  const TLayoutIni::Section* view = Layout.Find(QStringLiteral("View"));
  // A missing View section or key keeps the box as it is.
  const bool box = view ? view->Bool(QStringLiteral("GroupByBox"), GroupByBoxVisible()) : GroupByBoxVisible();

  // Position moves and model changes below raise no callbacks, and rebuilds wait until EndUpdate.
  FSilent = true;
  BeginUpdate();
  std::vector<size_t> order(states.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ties keep column order. Positions A=1, B=0, C=1 give B, A, C, which are then placed at 0, 1
  // and 2, left to right.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return states[a].Column.Position < states[b].Column.Position; });
  for (size_t place = 0; place < order.size(); ++place) FColumns[order[place]]->SetPosition(static_cast<int>(place));
  std::vector<size_t> grouped, sorted;
  for (size_t i = 0; i < states.size(); ++i) {
    TcxGridColumn* column = FColumns[i].get();
    column->FVisible = states[i].Column.Visible;
    // A stored width below the column's minimum is raised to it.
    column->FWidth = std::max(column->FMinWidth, states[i].Column.Width);
    column->FSortOrder = states[i].Column.SortOrder;
    column->FFiltered = states[i].Filtered;
    column->FFilter = states[i].Filter;
    if (states[i].Column.GroupIndex >= 0) grouped.push_back(i);
    if (states[i].Column.SortOrder != TcxSortOrder::None) sorted.push_back(i);
  }
  // Group and sort order come from the read indexes, with ties kept in column order.
  std::stable_sort(grouped.begin(), grouped.end(), [&](size_t a, size_t b) { return states[a].Column.GroupIndex < states[b].Column.GroupIndex; });
  std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return states[a].Column.SortIndex < states[b].Column.SortIndex; });
  FGroupColumns.clear();
  for (size_t i : grouped) {
    FGroupColumns.append(FColumns[i].get());
    // As in GroupByColumn, a grouped column without an order is sorted ascending.
    if (FColumns[i]->FSortOrder == TcxSortOrder::None) FColumns[i]->FSortOrder = TcxSortOrder::Ascending;
  }
  FSortColumns.clear();
  for (size_t i : sorted) FSortColumns.append(FColumns[i].get());
  // Grouped columns missing from the sort keys are added after the sorted ones.
  for (size_t i : grouped)
    if (!FSortColumns.contains(FColumns[i].get())) FSortColumns.append(FColumns[i].get());
  ColumnsChanged();
  for (const auto& column : FColumns)
    if (!FTree->header()->isSectionHidden(column->Index())) FTree->header()->resizeSection(column->Index(), column->FWidth);
  SetGroupByBoxVisible(box);
  // A rebuild is forced, so it runs at this EndUpdate, or at the caller's outer EndUpdate if one
  // is open.
  FPendingRebuild = true;
  EndUpdate();
  FSilent = false;
}

void TcxGridTableView::StoreToIniFile(const QString& FileName) const { LayoutOf().WriteFile(FileName); }
// ApplyLayout throws before changing anything, so a bad layout leaves the view as it was.
void TcxGridTableView::RestoreFromIniFile(const QString& FileName) { ApplyLayout(TLayoutIni::ReadFile(FileName)); }
void TcxGridTableView::StoreToStream(QIODevice* Stream) const { LayoutOf().WriteStream(Stream); }
void TcxGridTableView::RestoreFromStream(QIODevice* Stream) { ApplyLayout(TLayoutIni::ReadStream(Stream)); }

// The grid

TcxGrid::TcxGrid(QWidget* Parent) : QStackedWidget(Parent) {}

// Each view is a page of the stack, and the first page added becomes the current one.
TcxGridTableView* TcxGrid::CreateView(const QString& Name) {
  auto* view = new TcxGridTableView(this);
  view->setObjectName(Name);
  addWidget(view);
  FViews.append(view);
  return view;
}

// Null when no popup menu has been set.
TcxGridPopupMenu* TcxGrid::PopupMenu() const { return static_cast<TcxGridPopupMenu*>(FPopupMenu.data()); }

// Null when the current page is not a table view.
TcxGridTableView* TcxGrid::ActiveView() const { return qobject_cast<TcxGridTableView*>(currentWidget()); }

void TcxGrid::SetActiveView(TcxGridTableView* View) {
  // Only views already held by this grid can be made active; any other argument is ignored.
  if (FViews.contains(View)) setCurrentWidget(View);
}
