/*
 * Implements the popup menu operations for a grid table view's column headers and group-by box,
 * and the two lists that hold them in menu order. Each operation finds the clicked column through
 * HitColumn. It derives its caption and its checked, enabled and visible states from the view and
 * that column, and acts on View() in Execute. Changes that can touch many rows are wrapped in
 * TViewUpdate, so the view updates once. Grouping columns keep their sort order through both
 * sorting and clear-sorting.
 */
#include "TGridMenuActions_Unit.h"

#include <memory>

namespace {

// Sorting, grouping, expanding and collapsing change the view once.
class TViewUpdate {
 public:
  // BeginUpdate in the constructor and EndUpdate in the destructor stay paired even when Execute
  // returns early. Copying is deleted so that one BeginUpdate can never get two EndUpdates.
  explicit TViewUpdate(TcxGridTableView* View) : FView(View) { FView->BeginUpdate(); }
  ~TViewUpdate() { FView->EndUpdate(); }
  TViewUpdate(const TViewUpdate&) = delete;
  TViewUpdate& operator=(const TViewUpdate&) = delete;

 private:
  TcxGridTableView* FView;
};

// A group index of 0 or more means the column is grouped; any negative value means it is not.
bool IsGroupingColumn(const TcxGridColumn* Column) { return Column->GroupIndex() >= 0; }

// Sorted columns that do not group.
QList<TcxGridColumn*> PlainSortedColumns(const TcxGridTableView* View) {
  QList<TcxGridColumn*> columns;
  // Grouping columns are left out, so their sort order survives both a column sort and
  // clear-sorting.
  for (TcxGridColumn* column : View->SortedColumns())
    if (!IsGroupingColumn(column)) columns.append(column);
  return columns;
}

void ClearPlainSorting(TcxGridTableView* View) {
  // The loop walks a list built before any change, so the view's sorted list changing as orders
  // are reset does not disturb it.
  for (TcxGridColumn* column : PlainSortedColumns(View)) column->SetSortOrder(TcxSortOrder::None);
}

}  // namespace

// --- bases ---

TGridBasePopupMenuOperation::TGridBasePopupMenuOperation(const QString& Name, const QString& Caption, const QString& ImageName)
    : FName(Name), FImageName(ImageName) {
  // ResCaption keeps the default caption. Operations whose caption depends on state fall back to
  // it.
  ResCaption = Caption;
}

TcxGridColumn* TGridBasePopupMenuOperation::HitColumn() const {
  // A column button of the group-by box counts as a header.
  const TcxGridHitTest& hit = HitTest();
  // Any other hit, such as a cell or an empty area, gives null, and each caller below checks for
  // that.
  if (hit.HitType != ghtHeader && hit.HitType != ghtGroupByBox) return nullptr;
  return hit.Column;
}

bool TGridTableColumnMenuOperation::HitColumnGrouped() const {
  TcxGridColumn* column = HitColumn();
  return column && IsGroupingColumn(column);
}

// --- column expand and collapse ---

TGridColumnExpand::TGridColumnExpand()
    : TGridTableColumnMenuOperation(QStringLiteral("TGridColumnExpand"), QStringLiteral("E&xpand Column"),
                                    QStringLiteral("BASEAPP_Popup_ExpandAll")) {}

void TGridColumnExpand::Execute() {
  TcxGridColumn* column = HitColumn();
  if (!column || !IsGroupingColumn(column)) return;
  TViewUpdate update(View());
  // Every level from 0 up to the column's own is expanded. For example, a column with group index
  // 2 expands levels 0, 1 and 2, not only its own level.
  for (int level = 0; level <= column->GroupIndex(); ++level) View()->SetLevelExpanded(level, true);
}

TGridColumnCollapse::TGridColumnCollapse()
    : TGridTableColumnMenuOperation(QStringLiteral("TGridColumnCollapse"), QStringLiteral("Co&llapse Column"),
                                    QStringLiteral("BASEAPP_Popup_CollapseAll")) {}

void TGridColumnCollapse::Execute() {
  TcxGridColumn* column = HitColumn();
  if (!column || !IsGroupingColumn(column)) return;
  TViewUpdate update(View());
  // Collapse touches only the column's own level; the other levels keep their state.
  View()->SetLevelExpanded(column->GroupIndex(), false);
}

// --- sorting ---

TGridSortColumn::TGridSortColumn(const QString& Name, const QString& Caption, const QString& ImageName, TcxSortOrder Order)
    : TGridTableColumnMenuOperation(Name, Caption, ImageName), FOrder(Order) {}

bool TGridSortColumn::GetDown() const {
  TcxGridColumn* column = HitColumn();
  return column && column->SortOrder() == FOrder;
}

bool TGridSortColumn::GetEnabled() const {
  TcxGridColumn* column = HitColumn();
  return column && column->CanSort();
}

// Sort items are hidden, not greyed, when the view forbids sorting. GetEnabled only greys them for
// an unsortable column or a click off any column.
bool TGridSortColumn::GetVisible() const { return View()->AllowSorting(); }

void TGridSortColumn::Execute() {
  TcxGridColumn* column = HitColumn();
  if (!column) return;
  TViewUpdate update(View());
  // Other plain sort columns are cleared first, so a click leaves one plain sort column plus the
  // grouping columns. If the clicked column is itself grouping, only its direction changes.
  ClearPlainSorting(View());
  column->SetSortOrder(FOrder);
}

TGridSortColumnAsc::TGridSortColumnAsc()
    : TGridSortColumn(QStringLiteral("TGridSortColumnAsc"), QStringLiteral("Sort &Ascending"),
                      QStringLiteral("BASEAPP_Popup_SortAscending"), TcxSortOrder::Ascending) {}

TGridSortColumnDesc::TGridSortColumnDesc()
    : TGridSortColumn(QStringLiteral("TGridSortColumnDesc"), QStringLiteral("Sort &Descending"),
                      QStringLiteral("BASEAPP_Popup_SortDescending"), TcxSortOrder::Descending) {}

TGridClearSorting::TGridClearSorting()
    : TGridBasePopupMenuOperation(QStringLiteral("TGridClearSorting"), QStringLiteral("&Clear Sorting")) {}

// Enabled only when some non-grouping column is sorted, which is exactly what Execute would clear.
bool TGridClearSorting::GetEnabled() const { return !PlainSortedColumns(View()).isEmpty(); }

bool TGridClearSorting::GetVisible() const { return View()->AllowSorting(); }

void TGridClearSorting::Execute() {
  TViewUpdate update(View());
  ClearPlainSorting(View());
}

// --- grouping ---

TGridGroupByThisField::TGridGroupByThisField()
    : TGridTableColumnMenuOperation(QStringLiteral("TGridGroupByThisField"), QStringLiteral("&Group By This Column"),
                                    QStringLiteral("BASEAPP_Popup_GroupBy")) {}

QString TGridGroupByThisField::GetCaption() const {
  // On a grouped column the same item ungroups it, so its caption switches to the remove text.
  return HitColumnGrouped() ? QStringLiteral("&Remove From Grouping") : ResCaption;
}

bool TGridGroupByThisField::GetEnabled() const {
  TcxGridColumn* column = HitColumn();
  return column && column->CanGroup();
}

bool TGridGroupByThisField::GetVisible() const { return View()->AllowGrouping(); }

// The view raises its column-position event for the column as it groups or
// ungroups it.
void TGridGroupByThisField::Execute() {
  TcxGridColumn* column = HitColumn();
  if (!column) return;
  TViewUpdate update(View());
  // The group-by box is shown first, so the grouping shows up there.
  View()->SetGroupByBoxVisible(true);
  if (IsGroupingColumn(column))
    View()->UngroupColumn(column);
  else
    View()->GroupByColumn(column, static_cast<int>(View()->GroupedColumns().size()));
}

TGridGroupByBox::TGridGroupByBox()
    : TGridBasePopupMenuOperation(QStringLiteral("TGridGroupByBox"), QStringLiteral("&Show Group By Box"),
                                  QStringLiteral("BASEAPP_Popup_GroupByBox")) {}

QString TGridGroupByBox::GetCaption() const {
  return View()->GroupByBoxVisible() ? QStringLiteral("&Hide Group By Box") : ResCaption;
}

bool TGridGroupByBox::GetDown() const { return View()->GroupByBoxVisible(); }

bool TGridGroupByBox::GetVisible() const { return View()->AllowGrouping(); }

void TGridGroupByBox::Execute() { View()->SetGroupByBoxVisible(!View()->GroupByBoxVisible()); }

// --- columns ---

TGridRemoveColumn::TGridRemoveColumn()
    : TGridTableColumnMenuOperation(QStringLiteral("TGridRemoveColumn"), QStringLiteral("Re&move This Column")) {}

bool TGridRemoveColumn::GetVisible() const {
  TcxGridColumn* column = HitColumn();
  return column && column->CanHide();
}

void TGridRemoveColumn::Execute() {
  TcxGridColumn* column = HitColumn();
  if (!column) return;
  // The column-position event is raised by hand after hiding the column, matching the event the
  // view raises when a column is grouped.
  column->SetVisible(false);
  View()->ColumnPositionChanged(column);
}

TGridFieldChooser::TGridFieldChooser()
    : TGridBasePopupMenuOperation(QStringLiteral("TGridFieldChooser"), QStringLiteral("C&olumn Chooser"),
                                  QStringLiteral("BASEAPP_Popup_ColumnChooser")) {}

bool TGridFieldChooser::GetDown() const { return View()->ColumnChooserVisible(); }

void TGridFieldChooser::Execute() { View()->SetColumnChooserVisible(!View()->ColumnChooserVisible()); }

TGridBestFit::TGridBestFit()
    : TGridTableColumnMenuOperation(QStringLiteral("TGridBestFit"), QStringLiteral("&Best Fit"),
                                    QStringLiteral("BASEAPP_Popup_BestFit")) {}

bool TGridBestFit::GetEnabled() const {
  TcxGridColumn* column = HitColumn();
  return column && column->CanSize();
}

bool TGridBestFit::GetVisible() const { return View()->AllowSizing(); }

void TGridBestFit::Execute() {
  if (TcxGridColumn* column = HitColumn()) column->ApplyBestFit();
}

TGridBestFitAllColumns::TGridBestFitAllColumns()
    : TGridBasePopupMenuOperation(QStringLiteral("TGridBestFitAllColumns"), QStringLiteral("B&est Fit(all columns)")) {}

bool TGridBestFitAllColumns::GetVisible() const { return View()->AllowSizing(); }

void TGridBestFitAllColumns::Execute() { View()->ApplyBestFitAll(); }

// --- filtering ---

TGridClearFiltering::TGridClearFiltering()
    : TGridBasePopupMenuOperation(QStringLiteral("TGridClearFiltering"), QStringLiteral("Clear Fil&ter"),
                                  QStringLiteral("BASEAPP_Popup_ClearFilter")) {}

// Shown only while a filter is set, so an unfiltered grid has no clear item at all rather than a
// greyed one.
bool TGridClearFiltering::GetVisible() const { return View()->AllowFiltering() && !View()->FilterEmpty(); }

void TGridClearFiltering::Execute() { View()->ClearFilter(); }

TGridFilterEditor::TGridFilterEditor()
    : TGridTableColumnMenuOperation(QStringLiteral("TGridFilterEditor"), QStringLiteral("&Filter Editor..."),
                                    QStringLiteral("BASEAPP_Popup_FilterEditor")) {}

bool TGridFilterEditor::GetVisible() const {
  TcxGridColumn* column = HitColumn();
  // Needs filtering allowed on the view and a filterable clicked column; a click off any column
  // hides the item.
  return View()->AllowFiltering() && column && column->CanFilter();
}

void TGridFilterEditor::Execute() {
  if (TcxGridColumn* column = HitColumn()) View()->ShowFilterEditor(column);
}

// --- the group-by box ---

bool TGridGroupingOperation::GetEnabled() const { return !View()->GroupedColumns().isEmpty(); }

// Together with GetEnabled, which needs at least one grouped column, these items are hidden when
// grouping is off and greyed when nothing is grouped.
bool TGridGroupingOperation::GetVisible() const { return View()->AllowGrouping(); }

TGridExpandAll::TGridExpandAll()
    : TGridGroupingOperation(QStringLiteral("TGridExpandAll"), QStringLiteral("Full E&xpand"),
                             QStringLiteral("BASEAPP_Popup_ExpandAll")) {}

void TGridExpandAll::Execute() {
  TViewUpdate update(View());
  View()->FullExpand();
}

TGridCollapseAll::TGridCollapseAll()
    : TGridGroupingOperation(QStringLiteral("TGridCollapseAll"), QStringLiteral("Full Co&llapse"),
                             QStringLiteral("BASEAPP_Popup_CollapseAll")) {}

void TGridCollapseAll::Execute() {
  TViewUpdate update(View());
  View()->FullCollapse();
}

TGridClearGrouping::TGridClearGrouping()
    : TGridGroupingOperation(QStringLiteral("TGridClearGrouping"), QStringLiteral("Clear Gro&uping"),
                             QStringLiteral("BASEAPP_Popup_ClearGrouping")) {}

// A column whose grouping option is off keeps its place in the grouping.
void TGridClearGrouping::Execute() {
  TViewUpdate update(View());
  // A copy of the list is taken, so ungrouping, which changes the view's own list, cannot disturb
  // the loop.
  const QList<TcxGridColumn*> grouped = View()->GroupedColumns();
  // The loop walks from the last grouped column back to the first, so each removal takes the last
  // grouping still in place.
  for (auto it = grouped.crbegin(); it != grouped.crend(); ++it) {
    TcxGridColumn* column = *it;
    if (!column->CanGroup()) continue;
    View()->UngroupColumn(column);
    // Each ungrouped column is made visible, so a column that was hidden while grouped shows in
    // the grid again.
    column->SetVisible(true);
  }
}

// --- the lists ---

TGridHeaderPopupMenuOperations::TGridHeaderPopupMenuOperations() {
  // Items are added in menu order. The true flag goes to the first sorting, grouping, column and
  // filter item.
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

// This menu gets its own TGridGroupByBox instance, so either menu can toggle the group-by box.
TGridGroupBoxPopupMenuOperations::TGridGroupBoxPopupMenuOperations() {
  AddItem(std::make_unique<TGridExpandAll>());
  AddItem(std::make_unique<TGridCollapseAll>());
  AddItem(std::make_unique<TGridClearGrouping>(), true);
  AddItem(std::make_unique<TGridGroupByBox>());
}
