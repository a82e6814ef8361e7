/*
 * Supplies the widgets around a grid table view's grouping model: the tree that shows its rows,
 * the column header, the group-by box with one button per grouping column, the item delegate and a
 * per-column filter dialog. A column drag between header and box carries a small MIME payload
 * naming the view, the column index and whether the drag began in the box. The header accepts only
 * drags from the box and ungroups the column. The box accepts any groupable column and groups it
 * at the drop position, and a box button dropped anywhere else ungroups its column. Every change
 * goes through the owning view, which each widget reaches through FView.
 */
#include "GridParts.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDrag>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

#include "GridModel.h"
#include "ShownCellCursor.h"
#include "widgets/Grid.h"

QString cxGridColumnMimeType() { return QStringLiteral("application/x-dusklane-grid-column"); }

// The payload is three space-separated Latin-1 numbers: the view's address, the column index, and
// 1 or 0 for a drag from the box. Example: column 2 dragged from the box gives the address, then
// 2, then 1.
QMimeData* cxGridColumnMime(const TcxGridColumn* Column, bool FromGroupByBox) {
  auto* data = new QMimeData;
  data->setData(cxGridColumnMimeType(), QStringLiteral("%1 %2 %3")
                                            .arg(quint64(quintptr(Column->View())))
                                            .arg(Column->Index())
                                            .arg(FromGroupByBox ? 1 : 0)
                                            .toLatin1());
  return data;
}

// Accepts only a payload with exactly three parts whose address matches View, so columns dragged
// from another grid are refused; FromGroupByBox may be null when the caller does not need it.
TcxGridColumn* cxGridColumnFromMime(const TcxGridTableView* View, const QMimeData* Data, bool* FromGroupByBox) {
  if (!Data || !Data->hasFormat(cxGridColumnMimeType())) return nullptr;
  const QList<QByteArray> parts = Data->data(cxGridColumnMimeType()).split(' ');
  if (parts.size() != 3 || parts[0].toULongLong() != quint64(quintptr(View))) return nullptr;
  if (FromGroupByBox) *FromGroupByBox = parts[2] == "1";
  return View->Column(parts[1].toInt());
}

// The tree view

TcxGridTreeView::TcxGridTreeView(TcxGridTableView* View, TcxGridGroupingModel* Model)
    : QTreeView(View), FView(View), FModel(Model) {
  setObjectName(QStringLiteral("cxGridSite"));
  setModel(Model);
  // Comes after setModel, which gives the view a new default selection model that would replace
  // one installed earlier.
  TcxShownCellSelectionModel::Install(this);
  // The delegate gets the model so it can tell group rows from data rows.
  setItemDelegate(new TcxGridDelegate(Model, this));
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  // Data rows stand one step in per grouping level; a small step leaves the
  // first column its room.
  setIndentation(14);
  setAcceptDrops(true);
  // Rows take drops but never start a drag; the view decides on drops through dragMoveEvent and
  // dropEvent below.
  setDragDropMode(QAbstractItemView::DropOnly);
  viewport()->setAcceptDrops(true);
}

QModelIndex TcxGridTreeView::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) {
  // The target of each keyboard move passes through cxShownCell before it becomes current.
  return cxShownCell(this, QTreeView::moveCursor(Action, Modifiers));
}

void TcxGridTreeView::drawRow(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  // Data rows are drawn as usual; a group row is painted here as one band, since the model gives
  // it text only in column 0.
  if (!FModel->IsGroup(Index)) return QTreeView::drawRow(Painter, Option, Index);
  // A group row spans the whole width: its expand button, then its text.
  QStyleOptionViewItem option(Option);
  const bool selected = selectionModel()->isSelected(Index);
  if (selected) option.state |= QStyle::State_Selected;
  // The band starts at the scrolled-out left edge and is at least as wide as the viewport, so it
  // covers the row even when the columns are narrower.
  const QRect row(-horizontalOffset(), option.rect.top(), std::max(header()->length(), viewport()->width()), option.rect.height());
  option.rect = row;
  Painter->save();
  Painter->fillRect(row, selected ? option.palette.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight)
                                  : option.palette.brush(QPalette::AlternateBase));
  int level = 0;
  // The depth counts ancestors, and a decorated root adds one step. Example: a second-level group
  // (one parent) with indentation 14 and a decorated root gets an indent of 28, and its text
  // starts at 32 px.
  for (QModelIndex i = Index.parent(); i.isValid(); i = i.parent()) ++level;
  const int indent = indentation() * (level + (rootIsDecorated() ? 1 : 0));
  const QRect branches(row.left(), row.top(), indent, row.height());
  drawBranches(Painter, branches, Index);
  const QRect text = row.adjusted(indent + 4, 0, -4, 0);
  // The model's font, bold for group rows when the view asks, is used when it supplies one.
  QFont font = Index.data(Qt::FontRole).isValid() ? Index.data(Qt::FontRole).value<QFont>() : this->font();
  Painter->setFont(font);
  Painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  const QString caption = QFontMetrics(font).elidedText(Index.data().toString(), Qt::ElideRight, text.width());
  Painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, caption);
  // Compared by internal id rather than by index, since the current cell may be in any column of
  // the group row.
  if (currentIndex().isValid() && currentIndex().internalId() == Index.internalId() && hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.rect = row;
    focus.palette = option.palette;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, Painter, this);
  }
  Painter->restore();
}

void TcxGridTreeView::paintEvent(QPaintEvent* Event) {
  QTreeView::paintEvent(Event);
  // The empty text is drawn over the normal paint only when there are no top-level rows and the
  // view has a text to show.
  if (FModel->rowCount() > 0 || FView->EmptyText().isEmpty()) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  // A narrow grid wraps the text rather than cutting it.
  painter.drawText(viewport()->rect().adjusted(4, 4, -4, -4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   FView->EmptyText());
}

// Makes the protected sizeHintForColumn available to the owning view.
int TcxGridTreeView::ColumnSizeHint(int Column) const { return sizeHintForColumn(Column); }

void TcxGridTreeView::contextMenuEvent(QContextMenuEvent* Event) {
  // The position is mapped to the table view's coordinates before the view shows its menu.
  FView->ShowContextMenu(viewport()->mapTo(FView, Event->pos()));
  Event->accept();
}

void TcxGridTreeView::dragEnterEvent(QDragEnterEvent* Event) {
  // Drags are accepted only when the view has an OnDragOver handler; moves and drops then go to
  // the view to decide per row.
  if (FView->OnDragOver) Event->acceptProposedAction();
  else Event->ignore();
}

void TcxGridTreeView::dragMoveEvent(QDragMoveEvent* Event) { FView->DragOverRow(Event); }
void TcxGridTreeView::dropEvent(QDropEvent* Event) { FView->DropOnRow(Event); }

// The header

TcxGridHeader::TcxGridHeader(TcxGridTableView* View) : QHeaderView(Qt::Horizontal, View), FView(View) {
  setSectionsClickable(true);
  setSectionsMovable(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setStretchLastSection(false);
}

void TcxGridHeader::mousePressEvent(QMouseEvent* Event) {
  FDragged = false;
  // Only a left press records a column to drag, and FPressPoint is kept to replay the release
  // below.
  FPressed = Event->button() == Qt::LeftButton ? logicalIndexAt(Event->position().toPoint()) : -1;
  FPressPoint = Event->position().toPoint();
  QHeaderView::mousePressEvent(Event);
}

void TcxGridHeader::mouseMoveEvent(QMouseEvent* Event) {
  // Dragged up off the header, a column goes to the group-by box.
  const QPoint at = Event->position().toPoint();
  TcxGridColumn* column = FView->Column(FPressed);
  // The drag starts only when the mouse is more than the drag distance above the header's top
  // edge, grouping is allowed for both the view and the column, and the box is visible.
  if (column && (Event->buttons() & Qt::LeftButton) && at.y() < -QApplication::startDragDistance() && FView->AllowGrouping() &&
      column->CanGroup() && FView->GroupByBoxVisible()) {
    FPressed = -1;
    FDragged = true;
    // The header lets go of its press before the drag takes the mouse.
    QMouseEvent release(QEvent::MouseButtonRelease, FPressPoint, Event->globalPosition(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QHeaderView::mouseReleaseEvent(&release);
    auto* drag = new QDrag(this);
    drag->setMimeData(cxGridColumnMime(column, false));
    // exec blocks until the drop ends, and the header's own move handling is skipped for this
    // event.
    drag->exec(Qt::MoveAction);
    return;
  }
  QHeaderView::mouseMoveEvent(Event);
}

void TcxGridHeader::contextMenuEvent(QContextMenuEvent* Event) {
  FView->ShowContextMenu(mapTo(FView, Event->pos()));
  Event->accept();
}

namespace {
// The header takes back a column dragged out of the group-by box.
void AcceptFromBox(const TcxGridTableView* View, QDragMoveEvent* Event) {
  bool fromBox = false;
  // Only a column of this view whose drag began in the group-by box qualifies.
  if (cxGridColumnFromMime(View, Event->mimeData(), &fromBox) && fromBox) Event->acceptProposedAction();
  else Event->ignore();
}

// The box takes a column that may be grouped.
void AcceptForGrouping(const TcxGridTableView* View, QDragMoveEvent* Event) {
  TcxGridColumn* column = cxGridColumnFromMime(View, Event->mimeData());
  // Drags from the header and from the box's own buttons both qualify, as long as the column may
  // be grouped.
  if (column && column->CanGroup() && View->AllowGrouping()) Event->acceptProposedAction();
  else Event->ignore();
}
}  // namespace

void TcxGridHeader::dragEnterEvent(QDragEnterEvent* Event) { AcceptFromBox(FView, Event); }
void TcxGridHeader::dragMoveEvent(QDragMoveEvent* Event) { AcceptFromBox(FView, Event); }

void TcxGridHeader::dropEvent(QDropEvent* Event) {
  bool fromBox = false;
  TcxGridColumn* column = cxGridColumnFromMime(FView, Event->mimeData(), &fromBox);
  // A column dragged from the header back onto it, or a column from another view, is refused.
  if (!column || !fromBox) return Event->ignore();
  Event->acceptProposedAction();
  FView->UngroupColumn(column);
}

// The group-by box

TcxGridGroupByBox::TcxGridGroupByBox(TcxGridTableView* View) : QFrame(View), FView(View), FLayout(new QHBoxLayout(this)) {
  setObjectName(QStringLiteral("cxGroupByBox"));
  setFrameShape(QFrame::StyledPanel);
  setAcceptDrops(true);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Mid);
  FLayout->setContentsMargins(6, 4, 6, 4);
  FLayout->setSpacing(4);
  FHint = new QLabel(QStringLiteral("Drag a column header here to group by that column"), this);
  FHint->setTextFormat(Qt::PlainText);
  FLayout->addWidget(FHint);
  // The layout order is hint, buttons, stretch; Refresh inserts buttons from position 1 so they
  // stay between the two.
  FLayout->addStretch(1);
}

void TcxGridGroupByBox::Refresh() {
  // Buttons are deleted and rebuilt in grouping order each time, and the hint shows only when
  // nothing is grouped.
  qDeleteAll(FButtons);
  FButtons.clear();
  const QList<TcxGridColumn*> columns = FView->GroupedColumns();
  FHint->setVisible(columns.isEmpty());
  for (int i = 0; i < columns.size(); ++i) {
    auto* button = new TcxGridGroupButton(columns[i], this);
    FLayout->insertWidget(i + 1, button);
    FButtons.append(button);
  }
}

// Maps a point in the box to the grouping column whose button contains it, or null.
TcxGridColumn* TcxGridGroupByBox::ColumnAt(const QPoint& Position) const {
  for (QToolButton* button : FButtons)
    if (button->geometry().contains(Position)) return static_cast<TcxGridGroupButton*>(button)->Column();
  return nullptr;
}

// Counts the buttons whose centres lie left of the point, which gives the slot a drop there takes.
// Example: with centres at 50 and 120, x 80 gives 1 and x 200 gives 2.
int TcxGridGroupByBox::GroupIndexAt(const QPoint& Position) const {
  int index = 0;
  for (QToolButton* button : FButtons) {
    if (Position.x() < button->geometry().center().x()) return index;
    ++index;
  }
  return index;
}

void TcxGridGroupByBox::dragEnterEvent(QDragEnterEvent* Event) { AcceptForGrouping(FView, Event); }
void TcxGridGroupByBox::dragMoveEvent(QDragMoveEvent* Event) { AcceptForGrouping(FView, Event); }

void TcxGridGroupByBox::dropEvent(QDropEvent* Event) {
  TcxGridColumn* column = cxGridColumnFromMime(FView, Event->mimeData());
  if (!column || !column->CanGroup() || !FView->AllowGrouping()) return Event->ignore();
  Event->acceptProposedAction();
  // GroupByColumn receives the slot under the drop point.
  FView->GroupByColumn(column, GroupIndexAt(Event->position().toPoint()));
}

void TcxGridGroupByBox::contextMenuEvent(QContextMenuEvent* Event) {
  FView->ShowContextMenu(mapTo(FView, Event->pos()));
  Event->accept();
}

TcxGridGroupButton::TcxGridGroupButton(TcxGridColumn* Column, QWidget* Parent) : QToolButton(Parent), FColumn(Column) {
  setObjectName(QStringLiteral("groupBy_") + Column->Name());
  // A caption is shown as it is: "&" stays a character.
  QString caption = Column->Caption();
  // A tool button reads a single & as a mnemonic marker, so each one is doubled to show it as a
  // character.
  setText(caption.replace(QLatin1Char('&'), QLatin1String("&&")));
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TcxGridGroupButton::mousePressEvent(QMouseEvent* Event) {
  FPressPoint = Event->position().toPoint();
  QToolButton::mousePressEvent(Event);
}

void TcxGridGroupButton::mouseMoveEvent(QMouseEvent* Event) {
  if (!(Event->buttons() & Qt::LeftButton) ||
      (Event->position().toPoint() - FPressPoint).manhattanLength() < QApplication::startDragDistance())
    return QToolButton::mouseMoveEvent(Event);
  // Drops the pressed look before the drag, which holds the mouse until the drop.
  setDown(false);
  TcxGridTableView* view = FColumn->View();
  // The column and view are copied to locals and used after exec instead of the button's member;
  // if the drop makes the box Refresh, that deletes this button.
  TcxGridColumn* column = FColumn;
  auto* drag = new QDrag(this);
  drag->setMimeData(cxGridColumnMime(column, true));
  // Dropped anywhere but on the box, the column leaves the grouping.
  const Qt::DropAction done = drag->exec(Qt::MoveAction);
  // The grouping check skips a column the drop already ungrouped, as a drop on the header does.
  if (done == Qt::IgnoreAction && column->GroupIndex() >= 0) view->UngroupColumn(column);
}

QSize TcxGridDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  QStyleOptionViewItem option(Option);
  // QTreeView asks for a row's height without the cells' widths, so
  // wrapped text would measure as one line: a data cell wraps at the width
  // its column leaves for the text.
  const auto* tree = qobject_cast<const QTreeView*>(Option.widget);
  if (tree && tree->wordWrap() && !FModel->IsGroup(Index)) {
    // Example: a cell in the first visual column, in a 200 px section, with one group above it and
    // a decorated root, has depth 2; with indentation 14 it wraps at 172 px.
    int width = tree->header()->sectionSize(Index.column());
    if (tree->header()->visualIndex(Index.column()) == 0) {
      int depth = tree->rootIsDecorated() ? 1 : 0;
      for (QModelIndex parent = Index.parent(); parent.isValid(); parent = parent.parent()) ++depth;
      width -= tree->indentation() * depth;
    }
    // The height is unbounded so the style measures every wrapped line, and the width is kept at
    // least 1.
    option.rect = QRect(0, 0, std::max(width, 1), QWIDGETSIZE_MAX);
  }
  const QSize size = QStyledItemDelegate::sizeHint(option, Index);
  // Group rows span the row; they do not widen a column.
  return FModel->IsGroup(Index) ? QSize(0, size.height()) : size;
}

void TcxGridDelegate::initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const {
  QStyledItemDelegate::initStyleOption(Option, Index);
  // A picture whose description has no room beside it (a narrow status
  // column) is drawn alone, in the middle; the description is its tool tip.
  if (!Option->rect.isValid() || FModel->IsGroup(Index)) return;
  if (!(Option->features & QStyleOptionViewItem::HasDecoration) || !(Option->features & QStyleOptionViewItem::HasDisplay))
    return;
  const QStyle* style = Option->widget ? Option->widget->style() : QApplication::style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Option->widget) + 1;
  // Example: a 60 px cell, a 16 px icon and a margin of 3 leave 32 px; a wider description is
  // cleared, and the icon is drawn centred in the top position.
  const int room = Option->rect.width() - Option->decorationSize.width() - 4 * margin;
  if (Option->fontMetrics.horizontalAdvance(Option->text) <= room) return;
  Option->text.clear();
  Option->features &= ~QStyleOptionViewItem::HasDisplay;
  Option->decorationPosition = QStyleOptionViewItem::Top;
  Option->decorationAlignment = Qt::AlignCenter;
}

// The filter editor

namespace {
// The order must match TcxFilterOperator, because combo indexes are cast straight to the enum and
// back.
const char* const kOperatorTexts[] = {"equals", "does not equal", "contains", "begins with", "is blank", "is not blank"};
}

TcxGridFilterEditor::TcxGridFilterEditor(TcxGridColumn* Column, QWidget* Parent)
    : QDialog(Parent, Qt::Tool), FColumn(Column), FOperator(new QComboBox(this)), FValue(new QLineEdit(this)) {
  setObjectName(QStringLiteral("cxGridFilterEditor"));
  // The dialog deletes itself on close, so callers need not keep or free it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Filter Editor"));
  FOperator->setObjectName(QStringLiteral("cbOperator"));
  FValue->setObjectName(QStringLiteral("edValue"));
  for (const char* text : kOperatorTexts) FOperator->addItem(QString::fromLatin1(text));
  // An existing filter restores its operator and value; otherwise the editor starts on Contains.
  if (Column->Filtered()) {
    FOperator->setCurrentIndex(static_cast<int>(Column->Filter().Operator));
    FValue->setText(Column->Filter().Value);
  } else {
    FOperator->setCurrentIndex(static_cast<int>(TcxFilterOperator::Contains));
  }
  auto* form = new QFormLayout(this);
  auto* caption = new QLabel(Column->Caption(), this);
  caption->setTextFormat(Qt::PlainText);
  form->addRow(caption);
  form->addRow(FOperator);
  form->addRow(FValue);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
  // Blank and not-blank take no value, so the field is disabled for them; the call below applies
  // this to the initial operator.
  const auto update = [this] {
    const auto op = static_cast<TcxFilterOperator>(FOperator->currentIndex());
    FValue->setEnabled(op != TcxFilterOperator::Blank && op != TcxFilterOperator::NonBlank);
  };
  connect(FOperator, &QComboBox::currentIndexChanged, this, update);
  update();
}

void TcxGridFilterEditor::accept() {
  // A disabled value field stores an empty value together with the operator.
  FColumn->SetFilter({static_cast<TcxFilterOperator>(FOperator->currentIndex()), FValue->isEnabled() ? FValue->text() : QString()});
  QDialog::accept();
}
