/*
 * Defines the operations of the grid header and group-by-box menus as rows of one table. Each row
 * holds a name, a caption, a picture, three rules (checked, enabled, visible), an action and an
 * optional alternate caption with its condition. The base operation answers every menu query by
 * calling the matching rule with the view and the hit column, and Execute calls the row's action
 * the same way. Actions that change sorting, grouping or expansion wrap their work in a
 * TViewUpdate, so the view gets a single BeginUpdate/EndUpdate bracket. The two list classes add
 * fresh operation objects in menu order.
 */
#include "TGridMenuActions_Unit.h"

#include <memory>

namespace {

// Sorting, grouping, expanding and collapsing change the view once.
class TViewUpdate {
 public:
  // EndUpdate runs in the destructor, so it pairs with BeginUpdate on every way out of the action,
  // exceptions included.
  explicit TViewUpdate(TcxGridTableView* View) : FView(View) { FView->BeginUpdate(); }
  ~TViewUpdate() { FView->EndUpdate(); }
  // Copying is deleted because a copy would call EndUpdate a second time.
  TViewUpdate(const TViewUpdate&) = delete;
  TViewUpdate& operator=(const TViewUpdate&) = delete;

 private:
  TcxGridTableView* FView;
};

// A negative group index means the column is not grouping.
bool IsGroupingColumn(const TcxGridColumn* Column) { return Column->GroupIndex() >= 0; }

// Sorted columns that do not group.
QList<TcxGridColumn*> PlainSortedColumns(const TcxGridTableView* View) {
  // Keeps the order the view reports and skips grouping columns, whose sort order belongs to their
  // grouping.
  QList<TcxGridColumn*> columns;
  for (TcxGridColumn* column : View->SortedColumns())
    if (!IsGroupingColumn(column)) columns.append(column);
  return columns;
}

void ClearPlainSorting(TcxGridTableView* View) {
  // Resets only non-grouping columns, so the order of grouped levels survives a clear.
  for (TcxGridColumn* column : PlainSortedColumns(View)) column->SetSortOrder(TcxSortOrder::None);
}

// --- rules ---

bool Never(TcxGridTableView*, TcxGridColumn*) { return false; }
// Rules that look at the column test it for null first, since a hit off any column passes null.
bool Always(TcxGridTableView*, TcxGridColumn*) { return true; }
bool ColumnGrouped(TcxGridTableView*, TcxGridColumn* Column) { return Column && IsGroupingColumn(Column); }
template <TcxSortOrder Order>
bool ColumnSorted(TcxGridTableView*, TcxGridColumn* Column) {
  return Column && Column->SortOrder() == Order;
}
bool ColumnSortable(TcxGridTableView*, TcxGridColumn* Column) { return Column && Column->CanSort(); }
bool ColumnGroupable(TcxGridTableView*, TcxGridColumn* Column) { return Column && Column->CanGroup(); }
bool ColumnHideable(TcxGridTableView*, TcxGridColumn* Column) { return Column && Column->CanHide(); }
bool ColumnSizable(TcxGridTableView*, TcxGridColumn* Column) { return Column && Column->CanSize(); }
bool ColumnFilterable(TcxGridTableView* View, TcxGridColumn* Column) {
  // Filtering must be allowed on the view before the column's own permission counts.
  return View->AllowFiltering() && Column && Column->CanFilter();
}
bool SortingAllowed(TcxGridTableView* View, TcxGridColumn*) { return View->AllowSorting(); }
bool GroupingAllowed(TcxGridTableView* View, TcxGridColumn*) { return View->AllowGrouping(); }
bool SizingAllowed(TcxGridTableView* View, TcxGridColumn*) { return View->AllowSizing(); }
// Sorting that exists only on grouping columns does not count, so Clear Sorting stays disabled
// then.
bool PlainSorted(TcxGridTableView* View, TcxGridColumn*) { return !PlainSortedColumns(View).isEmpty(); }
bool Grouped(TcxGridTableView* View, TcxGridColumn*) { return !View->GroupedColumns().isEmpty(); }
// A filter left in place while the view forbids filtering does not make Clear Filter visible.
bool Filtered(TcxGridTableView* View, TcxGridColumn*) { return View->AllowFiltering() && !View->FilterEmpty(); }
bool GroupByBoxShown(TcxGridTableView* View, TcxGridColumn*) { return View->GroupByBoxVisible(); }
bool ColumnChooserShown(TcxGridTableView* View, TcxGridColumn*) { return View->ColumnChooserVisible(); }

// --- actions ---

void ExpandToColumn(TcxGridTableView* View, TcxGridColumn* Column) {
  if (!ColumnGrouped(View, Column)) return;
  TViewUpdate update(View);
  // Expands every level from the outermost down to this column's; for example, group index 2
  // expands levels 0, 1 and 2.
  for (int level = 0; level <= Column->GroupIndex(); ++level) View->SetLevelExpanded(level, true);
}

void CollapseColumn(TcxGridTableView* View, TcxGridColumn* Column) {
  if (!ColumnGrouped(View, Column)) return;
  TViewUpdate update(View);
  // Only this column's level is collapsed; the outer levels keep their state.
  View->SetLevelExpanded(Column->GroupIndex(), false);
}

template <TcxSortOrder Order>
void SortColumn(TcxGridTableView* View, TcxGridColumn* Column) {
  if (!Column) return;
  TViewUpdate update(View);
  // Clearing the other plain sorts first leaves this column as the only non-grouping sort key.
  ClearPlainSorting(View);
  Column->SetSortOrder(Order);
}

void ClearSorting(TcxGridTableView* View, TcxGridColumn*) {
  TViewUpdate update(View);
  ClearPlainSorting(View);
}

// The view raises its column-position event for the column as it groups or
// ungroups it.
void GroupOrUngroupColumn(TcxGridTableView* View, TcxGridColumn* Column) {
  if (!Column) return;
  TViewUpdate update(View);
  // The box is shown first so the grouping just made is visible; a new grouping column goes last,
  // for example at index 2 when two columns already group.
  View->SetGroupByBoxVisible(true);
  if (IsGroupingColumn(Column))
    View->UngroupColumn(Column);
  else
    View->GroupByColumn(Column, static_cast<int>(View->GroupedColumns().size()));
}

void ToggleGroupByBox(TcxGridTableView* View, TcxGridColumn*) {
  View->SetGroupByBoxVisible(!View->GroupByBoxVisible());
}

void HideColumn(TcxGridTableView* View, TcxGridColumn* Column) {
  if (!Column) return;
  Column->SetVisible(false);
  // Hiding goes through the column, and the view is then told of the change with its
  // column-position call.
  View->ColumnPositionChanged(Column);
}

void ToggleColumnChooser(TcxGridTableView* View, TcxGridColumn*) {
  View->SetColumnChooserVisible(!View->ColumnChooserVisible());
}

void BestFitColumn(TcxGridTableView*, TcxGridColumn* Column) {
  if (Column) Column->ApplyBestFit();
}

void BestFitAllColumns(TcxGridTableView* View, TcxGridColumn*) { View->ApplyBestFitAll(); }

void ClearFilter(TcxGridTableView* View, TcxGridColumn*) { View->ClearFilter(); }

void EditColumnFilter(TcxGridTableView* View, TcxGridColumn* Column) {
  if (Column) View->ShowFilterEditor(Column);
}

void ExpandAll(TcxGridTableView* View, TcxGridColumn*) {
  TViewUpdate update(View);
  View->FullExpand();
}

void CollapseAll(TcxGridTableView* View, TcxGridColumn*) {
  TViewUpdate update(View);
  View->FullCollapse();
}

// A column whose grouping option is off keeps its place in the grouping.
void ClearGrouping(TcxGridTableView* View, TcxGridColumn*) {
  TViewUpdate update(View);
  const QList<TcxGridColumn*> grouped = View->GroupedColumns();
  // The list is copied before ungrouping, so the loop is not disturbed as the view's grouping
  // shrinks; it works from the innermost level outward.
  for (auto it = grouped.crbegin(); it != grouped.crend(); ++it) {
    TcxGridColumn* column = *it;
    if (!column->CanGroup()) continue;
    View->UngroupColumn(column);
    // An ungrouped column is made visible so it returns among the headers.
    column->SetVisible(true);
  }
}

// --- the table ---

constexpr TcxSortOrder Asc = TcxSortOrder::Ascending;
// Operations keep a reference to their row, so the rows live at namespace scope for the whole
// program.
constexpr TcxSortOrder Desc = TcxSortOrder::Descending;

// clang-format off
// name, caption, picture; checked, enabled and visible rules; action; the
// other caption and when it shows
const TGridOperationRow
    kColumnExpand{"TGridColumnExpand", "E&xpand Column", "BASEAPP_Popup_ExpandAll",
                  Never, ColumnGrouped, ColumnGrouped, ExpandToColumn},
    kColumnCollapse{"TGridColumnCollapse", "Co&llapse Column", "BASEAPP_Popup_CollapseAll",
                    Never, ColumnGrouped, ColumnGrouped, CollapseColumn},
    kSortColumnAsc{"TGridSortColumnAsc", "Sort &Ascending", "BASEAPP_Popup_SortAscending",
                   ColumnSorted<Asc>, ColumnSortable, SortingAllowed, SortColumn<Asc>},
    kSortColumnDesc{"TGridSortColumnDesc", "Sort &Descending", "BASEAPP_Popup_SortDescending",
                    ColumnSorted<Desc>, ColumnSortable, SortingAllowed, SortColumn<Desc>},
    kClearSorting{"TGridClearSorting", "&Clear Sorting", nullptr,
                  Never, PlainSorted, SortingAllowed, ClearSorting},
    kGroupByThisField{"TGridGroupByThisField", "&Group By This Column", "BASEAPP_Popup_GroupBy",
                      Never, ColumnGroupable, GroupingAllowed, GroupOrUngroupColumn,
                      "&Remove From Grouping", ColumnGrouped},
    kGroupByBox{"TGridGroupByBox", "&Show Group By Box", "BASEAPP_Popup_GroupByBox",
                GroupByBoxShown, Always, GroupingAllowed, ToggleGroupByBox,
                "&Hide Group By Box", GroupByBoxShown},
    kRemoveColumn{"TGridRemoveColumn", "Re&move This Column", nullptr,
                  Never, Always, ColumnHideable, HideColumn},
    kFieldChooser{"TGridFieldChooser", "C&olumn Chooser", "BASEAPP_Popup_ColumnChooser",
                  ColumnChooserShown, Always, Always, ToggleColumnChooser},
    kBestFit{"TGridBestFit", "&Best Fit", "BASEAPP_Popup_BestFit",
             Never, ColumnSizable, SizingAllowed, BestFitColumn},
    kBestFitAllColumns{"TGridBestFitAllColumns", "B&est Fit(all columns)", nullptr,
                       Never, Always, SizingAllowed, BestFitAllColumns},
    kClearFiltering{"TGridClearFiltering", "Clear Fil&ter", "BASEAPP_Popup_ClearFilter",
                    Never, Always, Filtered, ClearFilter},
    kFilterEditor{"TGridFilterEditor", "&Filter Editor...", "BASEAPP_Popup_FilterEditor",
                  Never, Always, ColumnFilterable, EditColumnFilter},
    kExpandAll{"TGridExpandAll", "Full E&xpand", "BASEAPP_Popup_ExpandAll",
               Never, Grouped, GroupingAllowed, ExpandAll},
    kCollapseAll{"TGridCollapseAll", "Full Co&llapse", "BASEAPP_Popup_CollapseAll",
                 Never, Grouped, GroupingAllowed, CollapseAll},
    kClearGrouping{"TGridClearGrouping", "Clear Gro&uping", "BASEAPP_Popup_ClearGrouping",
                   Never, Grouped, GroupingAllowed, ClearGrouping};
// clang-format on

}  // namespace

// Only a reference to the row is kept; a null picture name gives an empty string, which the menus
// read as no picture.
TGridBasePopupMenuOperation::TGridBasePopupMenuOperation(const TGridOperationRow& Row)
    : FRow(Row), FName(QString::fromLatin1(Row.Name)), FImageName(QString::fromLatin1(Row.ImageName)) {
  ResCaption = QString::fromLatin1(Row.Caption);
}

TcxGridColumn* TGridBasePopupMenuOperation::HitColumn() const {
  // A column button of the group-by box counts as a header.
  const TcxGridHitTest& hit = HitTest();
  // Any other kind of hit yields no column, so column rules see null.
  if (hit.HitType != ghtHeader && hit.HitType != ghtGroupByBox) return nullptr;
  return hit.Column;
}

QString TGridBasePopupMenuOperation::GetCaption() const {
  // For example, Group By This Column reads Remove From Grouping while the hit column already
  // groups.
  if (FRow.AlternateWhen && FRow.AlternateWhen(View(), HitColumn())) return QString::fromLatin1(FRow.AlternateCaption);
  return ResCaption;
}

// Each class passes only its row; the Group By Box row serves a class used in both lists.
TGridColumnExpand::TGridColumnExpand() : TGridTableColumnMenuOperation(kColumnExpand) {}
TGridColumnCollapse::TGridColumnCollapse() : TGridTableColumnMenuOperation(kColumnCollapse) {}
TGridSortColumnAsc::TGridSortColumnAsc() : TGridTableColumnMenuOperation(kSortColumnAsc) {}
TGridSortColumnDesc::TGridSortColumnDesc() : TGridTableColumnMenuOperation(kSortColumnDesc) {}
TGridClearSorting::TGridClearSorting() : TGridBasePopupMenuOperation(kClearSorting) {}
TGridGroupByThisField::TGridGroupByThisField() : TGridTableColumnMenuOperation(kGroupByThisField) {}
TGridGroupByBox::TGridGroupByBox() : TGridBasePopupMenuOperation(kGroupByBox) {}
TGridRemoveColumn::TGridRemoveColumn() : TGridTableColumnMenuOperation(kRemoveColumn) {}
TGridFieldChooser::TGridFieldChooser() : TGridBasePopupMenuOperation(kFieldChooser) {}
TGridBestFit::TGridBestFit() : TGridTableColumnMenuOperation(kBestFit) {}
TGridBestFitAllColumns::TGridBestFitAllColumns() : TGridBasePopupMenuOperation(kBestFitAllColumns) {}
TGridClearFiltering::TGridClearFiltering() : TGridBasePopupMenuOperation(kClearFiltering) {}
TGridFilterEditor::TGridFilterEditor() : TGridTableColumnMenuOperation(kFilterEditor) {}
TGridExpandAll::TGridExpandAll() : TGridBasePopupMenuOperation(kExpandAll) {}
TGridCollapseAll::TGridCollapseAll() : TGridBasePopupMenuOperation(kCollapseAll) {}
TGridClearGrouping::TGridClearGrouping() : TGridBasePopupMenuOperation(kClearGrouping) {}

// --- the lists ---

TGridHeaderPopupMenuOperations::TGridHeaderPopupMenuOperations() {
  // Items go in menu order, each list owning new instances, so the same operation class appears in
  // both lists without sharing objects.
  AddItem(std::make_unique<TGridColumnExpand>());
  AddItem(std::make_unique<TGridColumnCollapse>());
  AddItem(std::make_unique<TGridSortColumnAsc>(), true);
  AddItem(std::make_unique<TGridSortColumnDesc>());
  AddItem(std::make_unique<TGridClearSorting>());
  AddItem(std::make_unique<TGridGroupByThisField>(), true);
  AddItem(std::make_unique<TGridGroupByBox>());
  AddItem(std::make_unique<TGridRemoveColumn>(), true);
  AddItem(std::make_unique<TGridFieldChooser>());
  AddItem(std::make_unique<TGridBestFit>());
  AddItem(std::make_unique<TGridBestFitAllColumns>());
  AddItem(std::make_unique<TGridClearFiltering>(), true);
  AddItem(std::make_unique<TGridFilterEditor>());
}

TGridGroupBoxPopupMenuOperations::TGridGroupBoxPopupMenuOperations() {
  // The group-box menu ends with the same box toggle as the header menu.
  AddItem(std::make_unique<TGridExpandAll>());
  AddItem(std::make_unique<TGridCollapseAll>());
  AddItem(std::make_unique<TGridClearGrouping>(), true);
  AddItem(std::make_unique<TGridGroupByBox>());
}
