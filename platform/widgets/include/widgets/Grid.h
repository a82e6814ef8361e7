// A grid of table views over provider-mode data sources: rows grouped by any
// number of columns (group rows above their data rows), sorted, filtered,
// with a group-by box, a column chooser and a layout store. Each view is a
// QTreeView over one grouping model that reads the data source; no row has
// a widget of its own.
#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

#include "widgets/CustomDataSource.h"
#include "widgets/ViewValues.h"

class QDialog;
class QMimeData;
class QIODevice;
class QListWidget;
class TImageList;
class TLayoutIni;
class TcxGrid;
class TcxGridGroupByBox;
class TcxGridGroupingModel;
class TcxGridPopupMenu;
class TcxGridSite;
class TcxGridTableView;

// Hit types, as bits of a menu's mask.
enum TcxGridHitType : unsigned {
  ghtNone = 0x1,
  ghtCell = 0x8,
  ghtGroupRow = 0x20,
  ghtHeader = 0x200,
  ghtGroupByBox = 0x10000,
};

struct TcxGridImageComboItem {
  QVariant Value;
  int ImageIndex = -1;
  QString Description;
};

class TcxGridColumn {
 public:
  TcxGridColumn(const TcxGridColumn&) = delete;
  TcxGridColumn& operator=(const TcxGridColumn&) = delete;

  const QString& Name() const { return FName; }
  TcxGridTableView* View() const { return FView; }
  // The position in creation order, which is also the model column.
  int Index() const { return FIndex; }
  TcxValueKind Kind() const { return FKind; }
  // The item id the data source answers values by (the index unless set).
  int ItemID() const { return FItemID; }
  void SetItemID(int ItemID);

  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& Caption);
  bool Visible() const;
  void SetVisible(bool Visible);
  // Listed in the column chooser while hidden.
  bool OfferedInChooser() const { return FOffered; }
  void SetOfferedInChooser(bool Offered);
  int Width() const { return FWidth; }
  void SetWidth(int Width);
  int MinWidth() const { return FMinWidth; }
  void SetMinWidth(int MinWidth);
  int Position() const;
  void SetPosition(int Position);

  // What the user may do with the column.
  bool CanSize() const { return FCanSize; }
  bool CanMove() const { return FCanMove; }
  bool CanHide() const { return FCanHide; }
  bool CanGroup() const { return FCanGroup; }
  bool CanSort() const { return FCanSort; }
  bool CanFilter() const { return FCanFilter; }
  void SetCanSize(bool Allow) { FCanSize = Allow; }
  void SetCanMove(bool Allow) { FCanMove = Allow; }
  void SetCanHide(bool Allow) { FCanHide = Allow; }
  void SetCanGroup(bool Allow) { FCanGroup = Allow; }
  void SetCanSort(bool Allow) { FCanSort = Allow; }
  void SetCanFilter(bool Allow) { FCanFilter = Allow; }

  // -1 when not grouped; setting a place moves the column there among the
  // grouping columns (past the end: last).
  int GroupIndex() const;
  void SetGroupIndex(int GroupIndex);
  TcxSortOrder SortOrder() const { return FSortOrder; }
  void SetSortOrder(TcxSortOrder Order);
  // Place among the sorted columns (grouping columns first), -1 unsorted.
  int SortIndex() const;

  // The column's filter condition; none when unset.
  bool Filtered() const { return FFiltered; }
  const TcxFilterCondition& Filter() const { return FFilter; }
  void SetFilter(const TcxFilterCondition& Condition);
  void ClearFilter();

  // An image-combo column shows each value as its item's image and
  // description.
  void SetImageComboItems(const QList<TcxGridImageComboItem>& Items, TImageList* Images);
  const QList<TcxGridImageComboItem>& ImageComboItems() const { return FComboItems; }
  TImageList* ComboImages() const { return FComboImages; }

  // The shown text of a value of this column.
  QString DisplayText(const QVariant& Value) const;
  // The best width for the shown rows and the caption, at least MinWidth.
  void ApplyBestFit();

  // The text of a group row of this column; a null answer keeps the
  // default "<caption>: <value>". Records are the group's data records
  // (indexes of the data source).
  std::function<QString(const QVariant& Value, const QList<int>& Records)> OnGetGroupText;

 private:
  friend class TcxGridTableView;
  TcxGridColumn(TcxGridTableView* View, QString Name, QString Caption, TcxValueKind Kind, int Index);

  TcxGridTableView* FView;
  QString FName;
  QString FCaption;
  TcxValueKind FKind;
  int FIndex;
  int FItemID;
  int FWidth = 100;
  int FMinWidth = 20;
  bool FVisible = true;
  bool FOffered = true;
  bool FCanSize = true, FCanMove = true, FCanHide = true, FCanGroup = true, FCanSort = true, FCanFilter = true;
  TcxSortOrder FSortOrder = TcxSortOrder::None;
  bool FFiltered = false;
  TcxFilterCondition FFilter;
  QList<TcxGridImageComboItem> FComboItems;
  TImageList* FComboImages = nullptr;
};

// What is under a point of a table view.
struct TcxGridHitTest {
  TcxGridHitType HitType = ghtNone;
  TcxGridColumn* Column = nullptr;  // header, group-by box button or cell
  QModelIndex Row;                  // the row hit (column 0), data or group row
};

class TcxGridTableView : public QWidget, public IcxDataSourceView {
  Q_OBJECT

 public:
  explicit TcxGridTableView(QWidget* Parent = nullptr);
  ~TcxGridTableView() override;

  TcxGridColumn* CreateColumn(const QString& Name, const QString& Caption, TcxValueKind Kind = TcxValueKind::Text);
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  TcxGridColumn* Column(int Index) const;
  TcxGridColumn* ColumnByName(const QString& Name) const;
  // Grouping columns from the outermost; sorted columns in sort order.
  QList<TcxGridColumn*> GroupedColumns() const { return FGroupColumns; }
  QList<TcxGridColumn*> SortedColumns() const;

  // The source is not owned; null unbinds.
  void SetDataSource(TcxCustomDataSource* Source);
  TcxCustomDataSource* DataSource() const { return FDataSource; }
  // Reads the values again, sorts and groups again and repaints, keeping
  // focus, selection and the open groups, and raising no selection event.
  void RefreshValues();
  // Changes inside the bracket are applied once, at the outermost end.
  void BeginUpdate();
  void EndUpdate();

  // Rows are the column-0 indexes of the tree view's model.
  QTreeView* TreeView() const { return FTree; }
  QAbstractItemModel* Model() const;
  bool IsGroupRow(const QModelIndex& Row) const;
  // The grouping level of a group row (0 outermost), -1 for a data row.
  int GroupLevel(const QModelIndex& Row) const;
  // The data record of a data row (-1 for a group row), and its handle.
  int RowRecordIndex(const QModelIndex& Row) const;
  TcxDataRecordHandle RowRecordHandle(const QModelIndex& Row) const;
  // The data records of a group row (or the one of a data row).
  QList<int> GroupRecords(const QModelIndex& Row) const;
  // The value of a record in a column, as the data source answers it.
  QVariant RecordValue(int RecordIndex, const TcxGridColumn* Column) const;
  int RecordCount() const;

  void Expand(const QModelIndex& GroupRow);
  void Collapse(const QModelIndex& GroupRow);
  void FullExpand();
  void FullCollapse();
  // Expands or collapses every group row of one grouping level.
  void SetLevelExpanded(int Level, bool Expanded);

  QModelIndex FocusedRow() const;
  void SetFocusedRow(const QModelIndex& Row);
  QModelIndexList SelectedRows() const;

  // Options.
  void SetGroupByBoxVisible(bool Visible);
  bool GroupByBoxVisible() const;
  void SetAllowSorting(bool Allow) { FAllowSorting = Allow; }
  bool AllowSorting() const { return FAllowSorting; }
  void SetAllowGrouping(bool Allow);
  bool AllowGrouping() const { return FAllowGrouping; }
  void SetAllowSizing(bool Allow);
  bool AllowSizing() const { return FAllowSizing; }
  void SetAllowFiltering(bool Allow) { FAllowFiltering = Allow; }
  bool AllowFiltering() const { return FAllowFiltering; }
  void SetAllowMoving(bool Allow);
  void SetReadOnly(bool ReadOnly) { FReadOnly = ReadOnly; }
  bool ReadOnly() const { return FReadOnly; }
  void SetMultiSelect(bool Multi);
  void SetCellEndEllipsis(bool Ellipsis);
  void SetCellAutoHeight(bool AutoHeight);
  void SetEmptyText(const QString& Text);
  const QString& EmptyText() const { return FEmptyText; }
  void SetGroupRowsBold(bool Bold);
  bool GroupRowsBold() const { return FGroupRowsBold; }
  // The layout store writes the filter only with this on.
  void SetStoreFilter(bool Store) { FStoreFilter = Store; }

  // Filtering: the column conditions all hold, and so does the owner's
  // record filter, which ClearFilter leaves alone.
  void ClearFilter();
  bool FilterEmpty() const;
  void SetRecordFilter(std::function<bool(int RecordIndex)> Filter);
  // Opens the small filter editor on a column (not modal).
  QDialog* ShowFilterEditor(TcxGridColumn* Column);

  // The tool window of hidden columns offered in the chooser.
  void SetColumnChooserVisible(bool Visible);
  bool ColumnChooserVisible() const;
  void ApplyBestFitAll();

  TcxGridHitTest HitTest(const QPoint& Position) const;
  // Raises OnColumnPosChanged, for what moves, groups or hides a column.
  void ColumnPositionChanged(TcxGridColumn* Column);

  // Layout: columns (visible, width, position, sort, grouping), the
  // group-by box and, when stored, the filter. Restoring makes and removes
  // no column and raises ELayoutError, before any change, on a malformed
  // layout.
  void StoreToIniFile(const QString& FileName) const;
  void RestoreFromIniFile(const QString& FileName);
  void StoreToStream(QIODevice* Stream) const;
  void RestoreFromStream(QIODevice* Stream);

  TcxGrid* Grid() const;

  // Events.
  std::function<void(const QModelIndex& Previous, const QModelIndex& Focused)> OnFocusedRowChanged;
  std::function<void(TcxGridTableView* Sender)> OnSelectionChanged;
  std::function<void(TcxGridColumn* Column)> OnColumnPosChanged;
  std::function<void(QDragMoveEvent* Event, const QModelIndex& Row, bool& Accept)> OnDragOver;
  std::function<void(QDropEvent* Event, const QModelIndex& Row)> OnDragDrop;

  // IcxDataSourceView
  void DataSourceChanged() override;
  void DataSourceDestroyed(TcxCustomDataSource* Source) override;
  QWidget* DataSourceWidget() override { return this; }

  // For the view's own parts.
  void GroupByColumn(TcxGridColumn* Column, int GroupIndex);
  void UngroupColumn(TcxGridColumn* Column);
  void HeaderClicked(int Section, Qt::KeyboardModifiers Modifiers);
  void ShowContextMenu(const QPoint& Position);
  void DragOverRow(QDragMoveEvent* Event);
  void DropOnRow(QDropEvent* Event);
  QWidget* GroupByBox() const;

 private:
  friend class TcxGridColumn;
  friend class TcxGridGroupingModel;
  // Builds the rows again; Keep carries focus, selection and open groups
  // over, without selection events.
  void Rebuild(bool Keep);
  void ColumnsChanged();
  void UpdateSortIndicator();
  void RefreshChooser();
  TLayoutIni LayoutOf() const;
  void ApplyLayout(const TLayoutIni& Layout);

  std::vector<std::unique_ptr<TcxGridColumn>> FColumns;
  QList<TcxGridColumn*> FGroupColumns;
  QList<TcxGridColumn*> FSortColumns;
  TcxCustomDataSource* FDataSource = nullptr;
  std::function<bool(int)> FRecordFilter;
  TcxGridGroupingModel* FModel;
  QTreeView* FTree;
  TcxGridGroupByBox* FBox;
  QPointer<QDialog> FChooser;
  QListWidget* FChooserList = nullptr;
  QString FEmptyText;
  int FUpdateCount = 0;
  bool FPendingRebuild = false;
  bool FSilent = false;
  bool FAllowSorting = true, FAllowGrouping = true, FAllowSizing = true, FAllowFiltering = true;
  bool FReadOnly = false;
  bool FGroupRowsBold = false;
  bool FStoreFilter = false;
};

// What a drag of a column carries (the view, the column, and whether it
// comes from the group-by box), and the column back; null when the data is
// not a column of that view.
QString cxGridColumnMimeType();
QMimeData* cxGridColumnMime(const TcxGridColumn* Column, bool FromGroupByBox);
TcxGridColumn* cxGridColumnFromMime(const TcxGridTableView* View, const QMimeData* Data, bool* FromGroupByBox = nullptr);

// A grid: table views, one of them shown at a time.
class TcxGrid : public QStackedWidget {
  Q_OBJECT

 public:
  explicit TcxGrid(QWidget* Parent = nullptr);

  TcxGridTableView* CreateView(const QString& Name);
  QList<TcxGridTableView*> Views() const { return FViews; }
  TcxGridTableView* ActiveView() const;
  void SetActiveView(TcxGridTableView* View);

  // The grid's menu component, if one was made for it.
  TcxGridPopupMenu* PopupMenu() const;

 private:
  friend class TcxGridPopupMenu;
  QList<TcxGridTableView*> FViews;
  QPointer<QObject> FPopupMenu;
};
