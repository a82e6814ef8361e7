/*
 * Provides a QTreeView-based tree list whose rows come from a bound data source through
 * TcxTreeListModel, with column objects that keep their settings in the header. A private delegate
 * paints progress bars, image-index cells and the first column's state and node images, and
 * cxTreeListCellLayout keeps painting, row sizing and hit testing on one geometry. FullRefresh
 * reloads the model and restores expansion, focus and selection by record key. Programmatic
 * changes set FSilent so the On* callbacks hear only user-visible changes. Column layouts are
 * saved and restored through TLayoutIni. A registry of live lists lets a drop find the list it was
 * dragged from.
 */
#include "widgets/VirtualTreeList.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>

#include "ColumnLayout.h"
#include "ShownCellCursor.h"
#include "TreeListModel.h"
#include "widgets/ImageList.h"
#include "widgets/LayoutIni.h"
#include "widgets/UiAutomation.h"

namespace {

// Function-local static: it exists at first use, and every list adds itself on construction and
// removes itself on destruction.
QSet<TcxVirtualTreeList*>& LiveTreeLists() {
  static QSet<TcxVirtualTreeList*> lists;
  return lists;
}

// These gaps are shared by cxTreeListCellLayout and sizeHint, so the measured width and the
// painted slots agree.
constexpr int kStateImageGap = 2;
constexpr int kNodeImageGap = 6;

// Paints node and state images, progress bars and image-index cells.
class TcxTreeListDelegate : public QStyledItemDelegate, public IUiAutomationCellOption {
 public:
  explicit TcxTreeListDelegate(TcxVirtualTreeList* View) : QStyledItemDelegate(View), FView(View) {}

  // A cell as it is drawn: a progress bar or a picture shows no text of the
  // record, and the first column's text has the room its pictures leave.
  void AutomationInitStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    initStyleOption(Option, Index);
    TcxTreeListColumn* column = FView->Column(Index.column());
    if (!column) return;
    if (column->Kind() == TcxValueKind::ProgressBar || column->Kind() == TcxValueKind::ImageIndex) {
      Option->features &= ~QStyleOptionViewItem::HasDisplay;
      return;
    }
    if (Index.column() != 0) return;
    Option->rect = CellLayout(Option->rect).Text;
    Option->icon = QIcon();
    Option->features &= ~QStyleOptionViewItem::HasDecoration;
  }

  // Columns without a TcxTreeListColumn use the stock painting. Progress and image-index cells
  // draw only the plain background and their graphic, never the text.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    TcxTreeListColumn* column = FView->Column(Index.column());
    if (!column) return QStyledItemDelegate::paint(Painter, Option, Index);
    QStyleOptionViewItem option(Option);
    initStyleOption(&option, Index);
    QStyle* style = option.widget ? option.widget->style() : FView->style();
    const auto background = [&] {
      QStyleOptionViewItem plain(option);
      plain.text.clear();
      plain.icon = QIcon();
      style->drawControl(QStyle::CE_ItemViewItem, &plain, Painter, option.widget);
    };
    if (column->Kind() == TcxValueKind::ProgressBar) {
      background();
      QStyleOptionProgressBar bar;
      bar.rect = option.rect.adjusted(2, 2, -2, -2);
      bar.minimum = 0;
      bar.maximum = 100;
      // The value is clamped to 0..100, so 130 draws a full bar labelled "100%".
      bar.progress = std::clamp(Index.data(kcxValueRole).toInt(), 0, 100);
      bar.text = QStringLiteral("%1%").arg(bar.progress);
      bar.textVisible = true;
      bar.state = option.state | QStyle::State_Horizontal;
      bar.palette = option.palette;
      style->drawControl(QStyle::CE_ProgressBar, &bar, Painter, option.widget);
      return;
    }
    if (column->Kind() == TcxValueKind::ImageIndex) {
      background();
      const QVariant value = Index.data(kcxValueRole);
      TImageList* images = FView->Images();
      if (images && !value.isNull()) {
        const QImage image = images->GetImage(value.toInt());
        if (!image.isNull()) {
          const QRect area = option.rect;
          // Centred in the cell: a 40-pixel-wide cell with a 16-pixel image puts the image 12
          // pixels in from the left.
          const QPoint at(area.left() + (area.width() - image.width()) / 2, area.top() + (area.height() - image.height()) / 2);
          Painter->drawImage(at, image);
        }
      }
      return;
    }
    if (Index.column() != 0) return QStyledItemDelegate::paint(Painter, option, Index);
    const QModelIndex node = Index.siblingAtColumn(0);
    const int stateIndex = FView->NodeStateIndex(node);
    const int imageIndex = FView->NodeImageIndex(node);
    const TcxTreeListCellLayout layout = CellLayout(option.rect);
    // The selection background is painted once over the whole cell, before the images, so the
    // images sit on top of it.
    background();
    if (stateIndex >= 0 && FView->StateImages()) {
      const QImage image = FView->StateImages()->GetImage(stateIndex);
      const QRect at(layout.StateImage.left(), layout.StateImage.top() + (layout.StateImage.height() - image.height()) / 2, image.width(), image.height());
      Painter->drawImage(at, image);
    }
    if (imageIndex >= 0 && FView->Images()) {
      const QImage image = FView->Images()->GetImage(imageIndex);
      const QRect at = FView->ImagesCentered()
                           ? cxCenteredImageRect(layout.NodeImage, image.size())
                           : QRect(layout.NodeImage.left(), layout.NodeImage.top() + (layout.NodeImage.height() - image.height()) / 2, image.width(), image.height());
      Painter->drawImage(at, image);
    }
    QStyleOptionViewItem text(option);
    text.rect = layout.Text;
    text.icon = QIcon();
    text.features &= ~QStyleOptionViewItem::HasDecoration;
    text.backgroundBrush = Qt::NoBrush;
    text.showDecorationSelected = false;
    const bool selected = text.state & QStyle::State_Selected;
    // Selection is cleared so the style does not paint a second highlight over the text area, and
    // the highlighted-text brush keeps the text readable on the background already drawn.
    text.state &= ~QStyle::State_Selected;
    if (selected) text.palette.setBrush(QPalette::Text, option.palette.brush(QPalette::HighlightedText));
    style->drawControl(QStyle::CE_ItemViewItem, &text, Painter, option.widget);
  }

  // Where the first column's pictures and text go in Cell.
  TcxTreeListCellLayout CellLayout(const QRect& Cell) const {
    const QSize stateSize = FView->StateImages() && FView->StateImages()->Count() ? QSize(FView->StateImages()->Width(), FView->StateImages()->Height()) : QSize();
    const QSize imageSize = FView->Images() ? QSize(FView->Images()->Width(), FView->Images()->Height()) : QSize();
    return cxTreeListCellLayout(Cell, stateSize, imageSize);
  }

  // The first column also reserves room for its images: for example a 16-pixel state image plus a
  // gap of 2 and a 16-pixel node image plus a gap of 6 add 40 pixels. The state image counts only
  // when its list holds images.
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    int extra = 0;
    if (Index.column() == 0) {
      if (FView->StateImages() && FView->StateImages()->Count()) extra += FView->StateImages()->Width() + kStateImageGap;
      if (FView->Images()) extra += FView->Images()->Width() + kNodeImageGap;
    }
    QStyleOptionViewItem option(Option);
    // QTreeView asks for a row's height without the cells' widths, so
    // wrapped text would measure as one line: it wraps at the width its
    // cell leaves for the text.
    if (FView->wordWrap()) {
      int width = FView->header()->sectionSize(Index.column()) - extra;
      // The first column also loses the tree indentation. For example, a 200-pixel section minus
      // 40 for images, at level 2 with decorated roots and an indentation of 20, leaves 200 - 40 -
      // 60 = 100.
      if (Index.column() == 0) width -= FView->indentation() * (FView->NodeLevel(Index) + (FView->rootIsDecorated() ? 1 : 0));
      option.rect = QRect(0, 0, std::max(width, 1), QWIDGETSIZE_MAX);
    }
    QSize size = QStyledItemDelegate::sizeHint(option, Index);
    if (Index.column() == 0) {
      // Rows are kept at least 2 pixels taller than either image list.
      if (FView->StateImages() && FView->StateImages()->Count())
        size.setHeight(std::max(size.height(), FView->StateImages()->Height() + 2));
      if (FView->Images()) size.setHeight(std::max(size.height(), FView->Images()->Height() + 2));
      size.rwidth() += extra;
    }
    return size;
  }

 private:
  // The owning tree list, which is also the delegate's Qt parent.
  TcxVirtualTreeList* FView;
};

}  // namespace

// Slots run left to right: state image, node image, text. An invalid or empty size gets no slot.
// For a cell at left 10 and width 100 with two 16-pixel images, the state slot is 10..27, the node
// slot 28..49 and the text starts at 50 with width 60. The text width never goes below 0.
TcxTreeListCellLayout cxTreeListCellLayout(const QRect& Cell, const QSize& StateImage, const QSize& NodeImage) {
  TcxTreeListCellLayout layout;
  int left = Cell.left();
  if (StateImage.isValid() && !StateImage.isEmpty()) {
    layout.StateImage = QRect(left, Cell.top(), StateImage.width() + kStateImageGap, Cell.height());
    left += layout.StateImage.width();
  }
  if (NodeImage.isValid() && !NodeImage.isEmpty()) {
    layout.NodeImage = QRect(left, Cell.top(), NodeImage.width() + kNodeImageGap, Cell.height());
    left += layout.NodeImage.width();
  }
  layout.Text = QRect(left, Cell.top(), std::max(0, Cell.right() + 1 - left), Cell.height());
  return layout;
}

// The image is centred horizontally in the area's width less 3 and aligned to the top. For a
// 25-wide area starting at 0 and a 16-wide image, free is 6 and the image starts at x = 3.
QRect cxCenteredImageRect(const QRect& Area, const QSize& Size) {
  const int free = Area.width() - 3 - Size.width();
  return QRect(QPoint(Area.left() + free / 2, Area.top()), Size);
}

// Columns

TcxTreeListColumn::TcxTreeListColumn(TcxVirtualTreeList* Owner, QString Name, QString Caption, TcxValueKind Kind, int ItemIndex)
    : FOwner(Owner), FName(std::move(Name)), FCaption(std::move(Caption)), FKind(Kind), FItemIndex(ItemIndex) {}

// Telling the model its header data changed makes the header repaint the new caption.
void TcxTreeListColumn::SetCaption(const QString& Caption) {
  FCaption = Caption;
  emit FOwner->model()->headerDataChanged(Qt::Horizontal, FItemIndex, FItemIndex);
}

// Visibility lives only in the header's hidden state; the column keeps no flag of its own.
bool TcxTreeListColumn::Visible() const { return !FOwner->header()->isSectionHidden(FItemIndex); }

void TcxTreeListColumn::SetVisible(bool Visible) {
  FOwner->header()->setSectionHidden(FItemIndex, !Visible);
  // A cursor in the column hidden keeps its row.
  if (!Visible) static_cast<TcxShownCellSelectionModel*>(FOwner->selectionModel())->KeepCurrentShown();
  // A stretched header sizes sections itself, so the stored width is restored only in Interactive
  // mode.
  if (Visible && FOwner->header()->sectionResizeMode(FItemIndex) == QHeaderView::Interactive)
    FOwner->header()->resizeSection(FItemIndex, FWidth);
}

int TcxTreeListColumn::Width() const { return FWidth; }

// The width is stored even while the column is hidden, so SetVisible can restore it later.
void TcxTreeListColumn::SetWidth(int Width) {
  FWidth = std::max(0, Width);
  if (Visible()) FOwner->header()->resizeSection(FItemIndex, FWidth);
}

// Position is the visual index, which can differ from the item index once sections are moved.
int TcxTreeListColumn::Position() const { return FOwner->header()->visualIndex(FItemIndex); }

void TcxTreeListColumn::SetPosition(int Position) {
  QHeaderView* header = FOwner->header();
  // Out-of-range targets are clamped to the first or last visual place.
  header->moveSection(header->visualIndex(FItemIndex), std::clamp(Position, 0, header->count() - 1));
}

// The owner records the order and re-sorts, so setting the same order again does nothing.
void TcxTreeListColumn::SetSortOrder(TcxSortOrder Order) {
  if (Order == FSortOrder) return;
  FOwner->ColumnSortChanged(this, Order);
}

// Place in the owner's sort list, or -1 when the column is not sorted.
int TcxTreeListColumn::SortIndex() const { return static_cast<int>(FOwner->FSortColumns.indexOf(const_cast<TcxTreeListColumn*>(this))); }

// A per-column delegate replaces the tree list's own delegate for this column, painting included.
void TcxTreeListColumn::SetEditor(QAbstractItemDelegate* Editor) {
  FOwner->setItemDelegateForColumn(FItemIndex, Editor);
}

// The tree list

TcxVirtualTreeList::TcxVirtualTreeList(QWidget* Parent) : QTreeView(Parent), FModel(new TcxTreeListModel(this)) {
  // The model must be set before the selection model is installed, and ConnectSelection runs last
  // so its connections attach to the installed selection model and not to the one it replaced.
  LiveTreeLists().insert(this);
  setModel(FModel);
  TcxShownCellSelectionModel::Install(this);
  setItemDelegate(new TcxTreeListDelegate(this));
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  setAllColumnsShowFocus(true);
  // Drops reach the owner's hooks whether or not rows may be dragged.
  setDragDropMode(QAbstractItemView::DropOnly);
  viewport()->setAcceptDrops(true);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(false);
  connect(header(), &QHeaderView::sectionResized, this, [this](int Section, int, int Size) {
    // Only positive sizes are kept, so hiding a section (size 0) leaves the last real width for
    // SetVisible to restore.
    if (TcxTreeListColumn* column = Column(Section); column && Size > 0) column->FWidth = Size;
    // Wrapped rows take the height their new width needs.
    if (wordWrap()) scheduleDelayedItemsLayout();
  });
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& Node) {
    if (!FSilent && OnExpanded) OnExpanded(Node);
  });
  connect(this, &QTreeView::collapsed, this, &TcxVirtualTreeList::NodeCollapsed);
  ConnectSelection();
}

// Leaving the registry first means DragSource can no longer return this list.
TcxVirtualTreeList::~TcxVirtualTreeList() {
  LiveTreeLists().remove(this);
  if (FDataSource) FDataSource->Unbind(this);
}

void TcxVirtualTreeList::ConnectSelection() {
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!FSilent && OnSelectionChanged) OnSelectionChanged(this);
  });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current, const QModelIndex& Previous) {
            // Moving between cells of the same row keeps the node, so no focus change is reported.
            if (Current.internalId() == Previous.internalId() && Current.isValid() == Previous.isValid()) return;
            if (!FSilent && OnFocusedNodeChanged) OnFocusedNodeChanged(Previous.siblingAtColumn(0), Current.siblingAtColumn(0));
          });
}

// The new column's item index is the count before it is added. The model learns of it before the
// header section is sized, so the section exists when it is resized.
TcxTreeListColumn* TcxVirtualTreeList::CreateColumn(const QString& Name, const QString& Caption, TcxValueKind Kind) {
  const int index = ColumnCount();
  FColumns.push_back(std::unique_ptr<TcxTreeListColumn>(new TcxTreeListColumn(this, Name, Caption, Kind, index)));
  FModel->ColumnsChanged();
  header()->resizeSection(index, FColumns.back()->FWidth);
  return FColumns.back().get();
}

TcxTreeListColumn* TcxVirtualTreeList::Column(int ItemIndex) const {
  return ItemIndex >= 0 && ItemIndex < ColumnCount() ? FColumns[static_cast<size_t>(ItemIndex)].get() : nullptr;
}

TcxTreeListColumn* TcxVirtualTreeList::ColumnByName(const QString& Name) const {
  for (const auto& column : FColumns)
    if (column->Name() == Name) return column.get();
  return nullptr;
}

QList<TcxTreeListColumn*> TcxVirtualTreeList::SortedColumns() const { return FSortColumns; }

// A column that changes order moves to the end of the sort list; None takes it out entirely.
void TcxVirtualTreeList::ColumnSortChanged(TcxTreeListColumn* Column, TcxSortOrder Order) {
  Column->FSortOrder = Order;
  FSortColumns.removeAll(Column);
  if (Order != TcxSortOrder::None) FSortColumns.append(Column);
  Resort();
}

// The header shows only the first sort column. The previous FSilent value is restored afterwards,
// so a Resort inside another silent operation stays silent.
void TcxVirtualTreeList::Resort() {
  if (!FSortColumns.isEmpty()) {
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(FSortColumns.first()->ItemIndex(),
                               FSortColumns.first()->SortOrder() == TcxSortOrder::Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  } else {
    header()->setSortIndicatorShown(false);
  }
  const bool silent = FSilent;
  FSilent = true;
  FModel->Resort();
  FSilent = silent;
  viewport()->update();
}

// Rebinding the current source is a no-op. Any real change unbinds the old source before binding
// the new one and reloads every time, even when the new source is null.
void TcxVirtualTreeList::SetDataSource(TcxTreeListCustomDataSource* Source) {
  if (Source == FDataSource) return;
  if (FDataSource) FDataSource->Unbind(this);
  FDataSource = Source;
  if (FDataSource) FDataSource->Bind(this);
  FullRefresh();
}

// Notices about sources other than the bound one are ignored.
void TcxVirtualTreeList::DataSourceDestroyed(TcxCustomDataSource* Source) {
  if (Source != FDataSource) return;
  FDataSource = nullptr;
  FullRefresh();
}

// Calls nest: painting stops on the first BeginUpdate and resumes only when the matching last
// EndUpdate arrives, which also sorts once for the whole batch. Extra EndUpdate calls are ignored.
void TcxVirtualTreeList::BeginUpdate() {
  if (FUpdateCount++ == 0) setUpdatesEnabled(false);
}

void TcxVirtualTreeList::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount > 0) return;
  Resort();
  setUpdatesEnabled(true);
  viewport()->update();
}

void TcxVirtualTreeList::FullRefresh() {
  // Expansion, selection and focus follow the records' keys across the
  // reload. The keys of the shown nodes are those the last load read: a
  // source tells of a change after it made it, so the records behind the
  // shown nodes may be gone by now.
  const auto keyOf = [this](const QModelIndex& Node) { return FModel->Key(Node); };
  QSet<QString> expandedKeys;
  QStringList selectedKeys;
  QString focusedKey;
  bool hadFocus = false;
  if (FDataSource && FModel->NodeCount() > 0) {
    // Only expanded nodes are descended into, so collapsed subtrees contribute no keys.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& Parent) {
      for (int row = 0; row < FModel->rowCount(Parent); ++row) {
        const QModelIndex node = FModel->index(row, 0, Parent);
        if (isExpanded(node)) {
          expandedKeys.insert(keyOf(node));
          walk(node);
        }
      }
    };
    walk(QModelIndex());
    for (const QModelIndex& node : SelectedNodes()) selectedKeys.append(keyOf(node));
    if (currentIndex().isValid()) {
      focusedKey = keyOf(currentIndex());
      hadFocus = true;
    }
  }
  // The focused record is kept so that, after the reload, a focus callback fires only if a
  // different record ends up focused.
  const QModelIndex oldFocus = FocusedNode();
  const TcxDataRecordHandle oldFocusRecord = NodeRecord(oldFocus);
  const bool hadSelection = !selectionModel()->selectedRows().isEmpty();
  FSilent = true;
  FModel->Reload();
  if (!expandedKeys.isEmpty() || !selectedKeys.isEmpty() || hadFocus) {
    QHash<QString, QModelIndex> byKey;
    std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& Parent) {
      for (int row = 0; row < FModel->rowCount(Parent); ++row) {
        const QModelIndex node = FModel->index(row, 0, Parent);
        // With duplicate keys, the node met last in the walk wins.
        byKey.insert(keyOf(node), node);
        collect(node);
      }
    };
    collect(QModelIndex());
    for (const QString& key : expandedKeys)
      if (const QModelIndex node = byKey.value(key); node.isValid()) expand(node);
    if (hadFocus)
      if (const QModelIndex node = byKey.value(focusedKey); node.isValid())
        selectionModel()->setCurrentIndex(node, QItemSelectionModel::NoUpdate);
    QItemSelection selection;
    for (const QString& key : selectedKeys)
      if (const QModelIndex node = byKey.value(key); node.isValid()) selection.select(node, node.siblingAtColumn(FModel->columnCount() - 1));
    // ClearAndSelect also clears any selection the reload left behind when no key is found again.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  FSilent = false;
  // The previous node is passed as invalid, because indexes from before the reload no longer
  // apply.
  if (OnFocusedNodeChanged && NodeRecord(FocusedNode()) != oldFocusRecord) OnFocusedNodeChanged(QModelIndex(), FocusedNode());
  // Reported when there was a selection before or there is one now.
  if (OnSelectionChanged && (hadSelection || !selectionModel()->selectedRows().isEmpty())) OnSelectionChanged(this);
  if (OnDataChanged) OnDataChanged();
}

TcxDataRecordHandle TcxVirtualTreeList::NodeRecord(const QModelIndex& Node) const { return FModel->Record(Node); }

QModelIndex TcxVirtualTreeList::NodeOfRecord(TcxDataRecordHandle Record) const { return FModel->IndexOf(Record); }

int TcxVirtualTreeList::NodeLevel(const QModelIndex& Node) const { return FModel->Level(Node); }

// An invalid Node lists the top-level nodes.
QModelIndexList TcxVirtualTreeList::NodeChildren(const QModelIndex& Node) const {
  QModelIndexList children;
  const QModelIndex parent = Node.isValid() ? Node.siblingAtColumn(0) : QModelIndex();
  for (int row = 0; row < FModel->rowCount(parent); ++row) children.append(FModel->index(row, 0, parent));
  return children;
}

QVariant TcxVirtualTreeList::NodeValue(const QModelIndex& Node, int ItemIndex) const { return FModel->Value(Node, ItemIndex); }

int TcxVirtualTreeList::NodeCount() const { return FModel->NodeCount(); }

QModelIndex TcxVirtualTreeList::FocusedNode() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.siblingAtColumn(0) : QModelIndex();
}

void TcxVirtualTreeList::SetFocusedNode(const QModelIndex& Node) {
  // Focusing a node also makes its row the only selection.
  selectionModel()->setCurrentIndex(Node.siblingAtColumn(0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// One row can appear in several selection ranges, so nodes are de-duplicated by internal id. The
// result keeps the ranges' order.
QModelIndexList TcxVirtualTreeList::SelectedNodes() const {
  QModelIndexList nodes;
  QSet<quintptr> seen;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row) {
      const QModelIndex node = FModel->index(row, 0, range.parent());
      if (node.isValid() && !seen.contains(node.internalId())) {
        seen.insert(node.internalId());
        nodes.append(node);
      }
    }
  return nodes;
}

void TcxVirtualTreeList::FullExpand() {
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& Parent) {
    for (int row = 0; row < FModel->rowCount(Parent); ++row) {
      const QModelIndex node = FModel->index(row, 0, Parent);
      // Each parent is expanded before its children are walked.
      if (!FModel->hasChildren(node)) continue;
      expand(node);
      walk(node);
    }
  };
  walk(QModelIndex());
}

void TcxVirtualTreeList::FullCollapse() {
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& Parent) {
    for (int row = 0; row < FModel->rowCount(Parent); ++row) {
      const QModelIndex node = FModel->index(row, 0, Parent);
      // Children are collapsed before their parent. Each collapse goes through NodeCollapsed, so
      // OnCollapsing can refuse any of them.
      if (!isExpanded(node) || !FModel->hasChildren(node)) continue;
      walk(node);
      collapse(node);
    }
  };
  walk(QModelIndex());
}

// A refused collapse is undone by expanding again silently, so OnExpanded does not fire. Collapse
// notices that arrive during that re-expansion are ignored.
void TcxVirtualTreeList::NodeCollapsed(const QModelIndex& Node) {
  if (FRefusingCollapse) return;
  bool allow = true;
  if (OnCollapsing) OnCollapsing(Node, allow);
  if (!allow) {
    FRefusingCollapse = true;
    const bool silent = FSilent;
    FSilent = true;
    expand(Node);
    FSilent = silent;
    FRefusingCollapse = false;
    return;
  }
  if (!FSilent && OnCollapsed) OnCollapsed(Node);
}

TcxTreeListHitTest TcxVirtualTreeList::HitTest(const QPoint& Position) const {
  TcxTreeListHitTest hit;
  const QModelIndex index = indexAt(Position);
  if (!index.isValid()) return hit;
  hit.Node = index.siblingAtColumn(0);
  hit.Column = Column(index.column());
  hit.HitArea = TcxTreeListHitTest::Cell;
  // Uses the same layout as the delegate. An image area counts as hit only when the node actually
  // has that image; otherwise the hit stays Cell.
  if (index.column() == 0) {
    const QSize stateSize = FStateImages && FStateImages->Count() ? QSize(FStateImages->Width(), FStateImages->Height()) : QSize();
    const QSize imageSize = FImages ? QSize(FImages->Width(), FImages->Height()) : QSize();
    const TcxTreeListCellLayout layout = cxTreeListCellLayout(visualRect(index), stateSize, imageSize);
    if (NodeStateIndex(hit.Node) >= 0 && layout.StateImage.contains(Position))
      hit.HitArea = TcxTreeListHitTest::StateImage;
    else if (NodeImageIndex(hit.Node) >= 0 && layout.NodeImage.contains(Position))
      hit.HitArea = TcxTreeListHitTest::NodeImage;
  }
  return hit;
}

void TcxVirtualTreeList::SetShowHeaders(bool Show) { header()->setVisible(Show); }
void TcxVirtualTreeList::SetShowRoot(bool Show) { setRootIsDecorated(Show); }

void TcxVirtualTreeList::SetMultiSelect(bool Multi) {
  setSelectionMode(Multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TcxVirtualTreeList::SetHideSelection(bool Hide) {
  FHideSelection = Hide;
  QPalette colours = palette();
  const QPalette standard = style()->standardPalette();
  // With Hide set, the unfocused highlight takes the base and text colours, so the selection
  // disappears when the list loses focus. Clearing it restores the style's standard inactive
  // colours.
  colours.setBrush(QPalette::Inactive, QPalette::Highlight, Hide ? colours.brush(QPalette::Inactive, QPalette::Base) : standard.brush(QPalette::Inactive, QPalette::Highlight));
  colours.setBrush(QPalette::Inactive, QPalette::HighlightedText, Hide ? colours.brush(QPalette::Inactive, QPalette::Text) : standard.brush(QPalette::Inactive, QPalette::HighlightedText));
  setPalette(colours);
}

void TcxVirtualTreeList::SetCellEndEllipsis(bool Ellipsis) { setTextElideMode(Ellipsis ? Qt::ElideRight : Qt::ElideNone); }

void TcxVirtualTreeList::SetCellAutoHeight(bool AutoHeight) {
  setWordWrap(AutoHeight);
  // Wrapped rows can differ in height, so uniform row heights must be off.
  setUniformRowHeights(!AutoHeight);
  scheduleDelayedItemsLayout();
}

void TcxVirtualTreeList::SetColumnAutoWidth(bool AutoWidth) {
  // Applies to every section at once.
  header()->setSectionResizeMode(AutoWidth ? QHeaderView::Stretch : QHeaderView::Interactive);
}

void TcxVirtualTreeList::SetEditing(bool Editing) {
  FModel->Editing = Editing;
  setEditTriggers(Editing ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                          : QAbstractItemView::NoEditTriggers);
}

void TcxVirtualTreeList::SetColumnCustomizing(bool Customizing) { header()->setSectionsMovable(Customizing); }

void TcxVirtualTreeList::SetDragging(bool Dragging) {
  FModel->Dragging = Dragging;
  setDragEnabled(Dragging);
  // With dragging off, drops still arrive, as set up in the constructor.
  setDragDropMode(Dragging ? QAbstractItemView::DragDrop : QAbstractItemView::DropOnly);
}

void TcxVirtualTreeList::SetImages(TImageList* Images) {
  FImages = Images;
  // Row and column sizes depend on the image sizes, so the items are laid out again.
  scheduleDelayedItemsLayout();
}

void TcxVirtualTreeList::SetStateImages(TImageList* Images) {
  FStateImages = Images;
  scheduleDelayedItemsLayout();
}

void TcxVirtualTreeList::SetImageIndexColumn(int ItemIndex) {
  FImageIndexColumn = ItemIndex;
  viewport()->update();
}

void TcxVirtualTreeList::SetStateIndexColumn(int ItemIndex) {
  FStateIndexColumn = ItemIndex;
  viewport()->update();
}

int TcxVirtualTreeList::NodeImageIndex(const QModelIndex& Node) const {
  if (!Node.isValid()) return -1;
  // A callback, when set, replaces the image-index column. A null value means no image (-1).
  if (OnGetNodeImageIndex) return OnGetNodeImageIndex(Node.siblingAtColumn(0));
  if (FImageIndexColumn < 0) return -1;
  const QVariant value = NodeValue(Node, FImageIndexColumn);
  return value.isNull() ? -1 : value.toInt();
}

int TcxVirtualTreeList::NodeStateIndex(const QModelIndex& Node) const {
  // Has no callback, and also returns -1 while no state image list is set.
  if (!Node.isValid() || FStateIndexColumn < 0 || !FStateImages) return -1;
  const QVariant value = NodeValue(Node, FStateIndexColumn);
  return value.isNull() ? -1 : value.toInt();
}

void TcxVirtualTreeList::SetImagesCentered(bool Centered) {
  FImagesCentered = Centered;
  viewport()->update();
}

// Layout

TLayoutIni TcxVirtualTreeList::LayoutOf() const {
  TLayoutIni layout;
  for (const auto& column : FColumns)
    cxWriteColumnLayout(layout, {column->Name(), column->Visible(), column->Width(), column->Position(), column->SortOrder(), column->SortIndex(), -1}, false);
  return layout;
}

// Positions are applied in ascending stored order, and the stable sort keeps ties in column order.
// For stored positions A=2, B=0, C=2 the result is B, A, C at places 0, 1, 2. Each move leaves the
// earlier places untouched.
void TcxVirtualTreeList::ApplyLayout(const TLayoutIni& Layout) {
  // Everything is read and checked first; only then is anything changed.
  std::vector<TcxColumnLayout> states;
  for (const auto& column : FColumns) {
    TcxColumnLayout state{column->Name(), column->Visible(), column->Width(), column->Position(), column->SortOrder(), column->SortIndex(), -1};
    cxReadColumnLayout(Layout, state, false);
    if (state.Position < 0 || state.Position >= ColumnCount())
      throw ELayoutError(QStringLiteral("[%1] Position is out of range").arg(state.Name));
    states.push_back(state);
  }
  std::vector<size_t> byPosition(states.size());
  for (size_t i = 0; i < states.size(); ++i) byPosition[i] = i;
  std::stable_sort(byPosition.begin(), byPosition.end(), [&](size_t a, size_t b) { return states[a].Position < states[b].Position; });
  for (size_t place = 0; place < byPosition.size(); ++place) FColumns[byPosition[place]]->SetPosition(static_cast<int>(place));
  for (size_t i = 0; i < states.size(); ++i) {
    FColumns[i]->SetVisible(states[i].Visible);
    FColumns[i]->SetWidth(states[i].Width);
    // The order is set on the field directly, not through SetSortOrder, so the list is sorted only
    // once at the end.
    FColumns[i]->FSortOrder = states[i].SortOrder;
  }
  std::vector<size_t> sorted;
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].SortOrder != TcxSortOrder::None) sorted.push_back(i);
  // Sorted columns are ordered by their stored sort index; ties keep column order.
  std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return states[a].SortIndex < states[b].SortIndex; });
  FSortColumns.clear();
  for (size_t i : sorted) FSortColumns.append(FColumns[i].get());
  Resort();
}

void TcxVirtualTreeList::StoreToIniFile(const QString& FileName) const { LayoutOf().WriteFile(FileName); }
void TcxVirtualTreeList::RestoreFromIniFile(const QString& FileName) { ApplyLayout(TLayoutIni::ReadFile(FileName)); }
void TcxVirtualTreeList::StoreToStream(QIODevice* Stream) const { LayoutOf().WriteStream(Stream); }
void TcxVirtualTreeList::RestoreFromStream(QIODevice* Stream) { ApplyLayout(TLayoutIni::ReadStream(Stream)); }

// Drag and drop, menus, notices

QString TcxVirtualTreeList::DragMimeType() { return QStringLiteral("application/x-dusklane-treelist-rows"); }

// The payload holds the source list's address as numeric text. It is matched only against lists
// still alive, so the address of a destroyed list yields null.
TcxVirtualTreeList* TcxVirtualTreeList::DragSource(const QMimeData* Data) {
  if (!Data || !Data->hasFormat(DragMimeType())) return nullptr;
  bool ok = false;
  const quint64 address = Data->data(DragMimeType()).toULongLong(&ok);
  if (!ok) return nullptr;
  for (TcxVirtualTreeList* list : LiveTreeLists())
    if (quint64(quintptr(list)) == address) return list;
  return nullptr;
}

void TcxVirtualTreeList::mouseReleaseEvent(QMouseEvent* Event) {
  // The base handling runs first, so selection and focus are already updated when OnMouseUp sees
  // the hit.
  QTreeView::mouseReleaseEvent(Event);
  if (OnMouseUp) OnMouseUp(Event->button(), Event->modifiers(), HitTest(Event->position().toPoint()));
}

QModelIndex TcxVirtualTreeList::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) {
  // Every keyboard move is passed through cxShownCell before the view applies it.
  return cxShownCell(this, QTreeView::moveCursor(Action, Modifiers));
}

void TcxVirtualTreeList::keyPressEvent(QKeyEvent* Event) {
  bool handled = false;
  // A handler that sets handled keeps the key from QTreeView's own navigation.
  if (OnKeyDown) OnKeyDown(Event, handled);
  if (handled) {
    Event->accept();
    return;
  }
  QTreeView::keyPressEvent(Event);
}

void TcxVirtualTreeList::contextMenuEvent(QContextMenuEvent* Event) {
  // Without a handler the event is ignored, so it can reach the parent widget.
  if (!OnContextMenu) return Event->ignore();
  const QModelIndex node = indexAt(Event->pos());
  OnContextMenu(Event->pos(), node.isValid() ? node.siblingAtColumn(0) : QModelIndex());
  Event->accept();
}

void TcxVirtualTreeList::changeEvent(QEvent* Event) {
  QTreeView::changeEvent(Event);
  if ((Event->type() == QEvent::StyleChange || Event->type() == QEvent::PaletteChange) && OnSkinChanged) OnSkinChanged();
}

void TcxVirtualTreeList::dragEnterEvent(QDragEnterEvent* Event) {
  // Entering is accepted only when OnDragOver is set, so move events follow; each move is then
  // rejected unless the handler accepts.
  if (OnDragOver) Event->acceptProposedAction();
  else Event->ignore();
}

void TcxVirtualTreeList::dragMoveEvent(QDragMoveEvent* Event) {
  bool accept = false;
  const QModelIndex node = indexAt(Event->position().toPoint());
  if (OnDragOver) OnDragOver(Event, node.isValid() ? node.siblingAtColumn(0) : QModelIndex(), accept);
  if (accept) Event->acceptProposedAction();
  else Event->ignore();
}

void TcxVirtualTreeList::dropEvent(QDropEvent* Event) {
  // Without a handler the drop is ignored; with one, the proposed action is always accepted after
  // the handler runs.
  if (!OnDragDrop) return Event->ignore();
  const QModelIndex node = indexAt(Event->position().toPoint());
  OnDragDrop(Event, node.isValid() ? node.siblingAtColumn(0) : QModelIndex());
  Event->acceptProposedAction();
}

// Differs from the base list only in centring node images.
TcxVirtualTreeListEx::TcxVirtualTreeListEx(QWidget* Parent) : TcxVirtualTreeList(Parent) { SetImagesCentered(true); }
