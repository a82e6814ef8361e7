// A tree list over a provider-mode data source: a QTreeView whose nodes are
// the source's records, arranged by their keys and parent keys. The view
// copies no values; it asks the source whenever it paints or sorts.
#pragma once

#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

#include "widgets/CustomDataSource.h"
#include "widgets/ViewValues.h"

class QIODevice;
class QMimeData;
class TImageList;
class TcxTreeListModel;
class TcxVirtualTreeList;
class TLayoutIni;

class TcxTreeListColumn {
 public:
  TcxTreeListColumn(const TcxTreeListColumn&) = delete;
  TcxTreeListColumn& operator=(const TcxTreeListColumn&) = delete;

  // The object name, which the layout and automation know it by.
  const QString& Name() const { return FName; }
  // The position in creation order; the data source answers values by it.
  int ItemIndex() const { return FItemIndex; }
  TcxValueKind Kind() const { return FKind; }

  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& Caption);
  bool Visible() const;
  void SetVisible(bool Visible);
  int Width() const;
  void SetWidth(int Width);
  // The shown position among all columns, from 0.
  int Position() const;
  void SetPosition(int Position);
  TcxSortOrder SortOrder() const { return FSortOrder; }
  // Sorting by a column that was not sorted adds it last; None removes it.
  void SetSortOrder(TcxSortOrder Order);
  // The place among the sorted columns, -1 when not sorted.
  int SortIndex() const;
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool ReadOnly) { FReadOnly = ReadOnly; }
  // An editor of the owner's for this column (the view does not own it).
  void SetEditor(QAbstractItemDelegate* Editor);

 private:
  friend class TcxVirtualTreeList;
  TcxTreeListColumn(TcxVirtualTreeList* Owner, QString Name, QString Caption, TcxValueKind Kind, int ItemIndex);

  TcxVirtualTreeList* FOwner;
  QString FName;
  QString FCaption;
  TcxValueKind FKind;
  int FItemIndex;
  TcxSortOrder FSortOrder = TcxSortOrder::None;
  int FWidth = 100;
  bool FReadOnly = false;
};

// Where a point of the tree list falls.
struct TcxTreeListHitTest {
  enum Area { Empty, Cell, NodeImage, StateImage };
  QModelIndex Node;  // column 0 of the row, invalid over empty space
  TcxTreeListColumn* Column = nullptr;
  Area HitArea = Empty;
};

// The geometry of a cell of the first column: state image, node image, text.
struct TcxTreeListCellLayout {
  QRect StateImage;
  QRect NodeImage;
  QRect Text;
};
TcxTreeListCellLayout cxTreeListCellLayout(const QRect& Cell, const QSize& StateImage, const QSize& NodeImage);
// Where an image of Size is drawn centred in Area: the area less 3 pixels at
// the right, left edge at the integer half of the free width, at the top.
QRect cxCenteredImageRect(const QRect& Area, const QSize& Size);

class TcxVirtualTreeList : public QTreeView, public IcxDataSourceView {
  Q_OBJECT

 public:
  explicit TcxVirtualTreeList(QWidget* Parent = nullptr);
  ~TcxVirtualTreeList() override;

  // Columns, in creation order.
  TcxTreeListColumn* CreateColumn(const QString& Name, const QString& Caption, TcxValueKind Kind = TcxValueKind::Text);
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  TcxTreeListColumn* Column(int ItemIndex) const;
  TcxTreeListColumn* ColumnByName(const QString& Name) const;
  // The sorted columns in their sort order.
  QList<TcxTreeListColumn*> SortedColumns() const;

  // Binds the source (not owned; null unbinds) and loads its records.
  void SetDataSource(TcxTreeListCustomDataSource* Source);
  TcxTreeListCustomDataSource* DataSource() const { return FDataSource; }

  // A refresh bracket: the outermost EndUpdate re-reads the values, sorts
  // again and repaints, keeping nodes, focus, selection and expansion and
  // raising no selection event.
  void BeginUpdate();
  void EndUpdate();
  bool IsUpdating() const { return FUpdateCount > 0; }
  // Loads every record again (what a data change of the source does).
  void FullRefresh();

  // Nodes are the column-0 indexes of the view's model.
  TcxDataRecordHandle NodeRecord(const QModelIndex& Node) const;
  QModelIndex NodeOfRecord(TcxDataRecordHandle Record) const;
  int NodeLevel(const QModelIndex& Node) const;
  QModelIndexList NodeChildren(const QModelIndex& Node) const;
  QVariant NodeValue(const QModelIndex& Node, int ItemIndex) const;
  int NodeCount() const;
  QModelIndex FocusedNode() const;
  void SetFocusedNode(const QModelIndex& Node);
  // The selected nodes in the order they were selected.
  QModelIndexList SelectedNodes() const;
  void FullExpand();
  // Collapses every node the collapse hook lets go.
  void FullCollapse();
  TcxTreeListHitTest HitTest(const QPoint& Position) const;

  // Options.
  void SetShowHeaders(bool Show);
  void SetShowRoot(bool Show);
  void SetMultiSelect(bool Multi);
  void SetHideSelection(bool Hide);
  void SetCellEndEllipsis(bool Ellipsis);
  void SetCellAutoHeight(bool AutoHeight);
  void SetColumnAutoWidth(bool AutoWidth);
  void SetEditing(bool Editing);
  void SetColumnCustomizing(bool Customizing);
  void SetDragging(bool Dragging);

  // Pictures: node images from a column or OnGetNodeImageIndex, state
  // images from a column (lists are not owned).
  void SetImages(TImageList* Images);
  TImageList* Images() const { return FImages; }
  void SetStateImages(TImageList* Images);
  TImageList* StateImages() const { return FStateImages; }
  void SetImageIndexColumn(int ItemIndex);
  void SetStateIndexColumn(int ItemIndex);
  // The node image of a node, -1 for none.
  int NodeImageIndex(const QModelIndex& Node) const;
  int NodeStateIndex(const QModelIndex& Node) const;
  bool ImagesCentered() const { return FImagesCentered; }

  // Layout: columns' visibility, width, position and sort. Restoring makes
  // and removes no column and raises ELayoutError, before any change, on a
  // malformed layout.
  void StoreToIniFile(const QString& FileName) const;
  void RestoreFromIniFile(const QString& FileName);
  void StoreToStream(QIODevice* Stream) const;
  void RestoreFromStream(QIODevice* Stream);

  // The tree list a drag of rows came from, from the drag's data; null when
  // it is not from a live tree list.
  static TcxVirtualTreeList* DragSource(const QMimeData* Data);
  static QString DragMimeType();

  // Events. Each may be unset (and may be taken away and put back, as
  // around a reload).
  std::function<void(const QModelIndex& Previous, const QModelIndex& Focused)> OnFocusedNodeChanged;
  std::function<void(QObject* Sender)> OnSelectionChanged;
  std::function<void()> OnDataChanged;
  // Nodes in the order they stand; the answer is <0, 0 or >0.
  std::function<int(const QModelIndex& Node1, const QModelIndex& Node2)> OnCompare;
  std::function<int(const QModelIndex& Node)> OnGetNodeImageIndex;
  std::function<void(const QModelIndex& Node)> OnExpanded;
  std::function<void(const QModelIndex& Node, bool& Allow)> OnCollapsing;
  std::function<void(const QModelIndex& Node)> OnCollapsed;
  std::function<void(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, const TcxTreeListHitTest& Hit)> OnMouseUp;
  // A key pressed while the tree list has the keyboard, before the tree
  // list's own handling; setting Handled takes the key from it.
  std::function<void(QKeyEvent* Event, bool& Handled)> OnKeyDown;
  // A context menu asked for at Position (the view's coordinates) over
  // Node (invalid over empty space).
  std::function<void(const QPoint& Position, const QModelIndex& Node)> OnContextMenu;
  std::function<void()> OnSkinChanged;
  // Drop target: Node is the row under the mouse (invalid when none).
  std::function<void(QDragMoveEvent* Event, const QModelIndex& Node, bool& Accept)> OnDragOver;
  std::function<void(QDropEvent* Event, const QModelIndex& Node)> OnDragDrop;

  // IcxDataSourceView
  void DataSourceChanged() override { FullRefresh(); }
  void DataSourceDestroyed(TcxCustomDataSource* Source) override;
  QWidget* DataSourceWidget() override { return this; }

 protected:
  // For the variant that centres its images.
  void SetImagesCentered(bool Centered);

  void mouseReleaseEvent(QMouseEvent* Event) override;
  // The keys move the cursor among the shown columns only, so that the
  // selection they make follows it.
  QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  friend class TcxTreeListColumn;
  friend class TcxTreeListModel;
  void ColumnSortChanged(TcxTreeListColumn* Column, TcxSortOrder Order);
  void ConnectSelection();
  void NodeCollapsed(const QModelIndex& Node);
  TLayoutIni LayoutOf() const;
  void ApplyLayout(const TLayoutIni& Layout);
  void Resort();

  std::vector<std::unique_ptr<TcxTreeListColumn>> FColumns;
  QList<TcxTreeListColumn*> FSortColumns;
  TcxTreeListModel* FModel;
  TcxTreeListCustomDataSource* FDataSource = nullptr;
  TImageList* FImages = nullptr;
  TImageList* FStateImages = nullptr;
  int FImageIndexColumn = -1;
  int FStateIndexColumn = -1;
  int FUpdateCount = 0;
  bool FSilent = false;
  bool FRefusingCollapse = false;
  bool FImagesCentered = false;
  bool FHideSelection = false;
};

// The tree list whose node images stand centred in their image area.
class TcxVirtualTreeListEx : public TcxVirtualTreeList {
  Q_OBJECT

 public:
  explicit TcxVirtualTreeListEx(QWidget* Parent = nullptr);
};
