/*
 * Holds a weak pointer to the program's main form and builds the window helpers on it. Centring
 * reads the main form's geometry and the primary screen's, and bringing a window forward is handed
 * to the window-class module. CloseModalForms closes the topmost modal widget again and again
 * until none is left or one stays open. The tree comparison ranks two rows through one value
 * comparison that orders null, empty, numeric and text values: first on the sort column, then on
 * each other column to break ties.
 */
#include "WindowUtils_Unit.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

#include "Exception_Unit.h"

namespace {

// A QPointer turns null by itself when its widget is destroyed, so GetMainForm answers null rather
// than a freed form.
QPointer<QWidget>& MainForm() {
  static QPointer<QWidget> form;
  return form;
}

// -1, 0 or 1: a null value before an empty one, an empty one before any
// other; numbers by value, the rest as text (case-sensitive unless asked).
int CompareValues(const QVariant& A, const QVariant& B, bool IgnoreCase) {
  // An invalid QVariant counts as null too, so a missing value and a null one compare equal (0),
  // and either sorts before an empty string (-1).
  const bool nullA = !A.isValid() || A.isNull(), nullB = !B.isValid() || B.isNull();
  if (nullA || nullB) return nullA == nullB ? 0 : nullA ? -1 : 1;
  const QString textA = A.toString(), textB = B.toString();
  const bool emptyA = textA.isEmpty(), emptyB = textB.isEmpty();
  if (emptyA || emptyB) return emptyA == emptyB ? 0 : emptyA ? -1 : 1;
  // Text is never read as a number: parsing it on every comparison made
  // sorting a large tree slow.
  if (A.typeId() != QMetaType::QString && B.typeId() != QMetaType::QString) {
    bool numberA = false, numberB = false;
    const double a = A.toDouble(&numberA), b = B.toDouble(&numberB);
    // When either conversion fails, the values fall through to the text comparison below.
    if (numberA && numberB) return a < b ? -1 : a > b ? 1 : 0;
  }
  // QString::compare may answer any negative or positive number, so the result is reduced to -1 or
  // 1.
  const int order = textA.compare(textB, IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

void SetMainForm(QWidget* Form) { MainForm() = Form; }

QWidget* GetMainForm() { return MainForm().data(); }

bool CenterOnMainForm(QWidget* Form) {
  QWidget* main = GetMainForm();
  if (!main || !Form) return false;
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the area is 0 by 0.
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 0, 0);
  int left, top;
  // For example, with a 1920 by 1080 screen and a 627 by 410 form: left = 960 - 313 = 647 and top
  // = 540 - 205 = 335.
  if (main->isMinimized()) {
    left = area.width() / 2 - Form->width() / 2;
    top = area.height() / 2 - Form->height() / 2;
  } else {
    left = main->x() + main->width() / 2 - Form->width() / 2;
    top = main->y() + main->height() / 2 - Form->height() / 2;
  }
  // The clamps run in order: first to 0, then the right and bottom edges, which may move the form
  // back left or up.
  left = std::max(left, 0);
  top = std::max(top, 0);
  if (left + Form->width() > area.width()) left = area.width() - Form->width();
  if (top + Form->height() > area.height()) top = area.height() - Form->height();
  Form->move(left, top);
  return true;
}

bool ForceForegroundWindow(QWidget* Wnd) { return ActivateWindow(Wnd); }

bool ActivateWindowByClass(const QString& ClassName) { return SendActivateToWindowClass(ClassName); }

void CloseModalForms() {
  if (QThread::currentThread() != qApp->thread())
    throw Exception(QStringLiteral("CloseModalForms cannot be called from threads."));
  // A form that refuses to close stays, and so do the ones below it.
  QWidget* refused = nullptr;
  // activeModalWidget answers the topmost modal form, so closing it brings the one below it up on
  // the next round.
  while (QWidget* form = QApplication::activeModalWidget()) {
    if (form == refused) break;
    form->close();
    // A form still active after close() ignored it; the next round stops there instead of retrying
    // it forever.
    if (QApplication::activeModalWidget() == form) refused = form;
  }
}

void ExpandRootNodes(QTreeView* TreeList) {
  if (!TreeList || !TreeList->model()) return;
  QAbstractItemModel* model = TreeList->model();
  // The previous state is restored afterwards, so a caller that had already switched updates off
  // keeps them off.
  const bool updates = TreeList->updatesEnabled();
  TreeList->setUpdatesEnabled(false);
  // Only the rows directly under the view's root index, in column 0, are looked at.
  for (int row = 0; row < model->rowCount(TreeList->rootIndex()); ++row) {
    const QModelIndex node = model->index(row, 0, TreeList->rootIndex());
    if (model->hasChildren(node) && !TreeList->isExpanded(node)) TreeList->expand(node);
  }
  TreeList->setUpdatesEnabled(updates);
}

int CompareTreeListNodes(QTreeView* TreeList, int SortColumn, const QModelIndex& Node1, const QModelIndex& Node2) {
  // Without a tree or a model, Node1's own model is used, so a null TreeList still compares.
  const QAbstractItemModel* model = TreeList && TreeList->model() ? TreeList->model() : Node1.model();
  if (!model) return 0;
  auto value = [model](const QModelIndex& node, int column) {
    // siblingAtColumn reads the same row in another column.
    return model->data(node.siblingAtColumn(column), Qt::DisplayRole);
  };
  // The sort column compares case-sensitively and is never reversed here; only a non-zero result
  // ends the comparison.
  if (int order = CompareValues(value(Node1, SortColumn), value(Node2, SortColumn), false)) return order;
  const QHeaderView* header = TreeList ? TreeList->header() : nullptr;
  for (int column = 0; column < model->columnCount(Node1.parent()); ++column) {
    if (column == SortColumn) continue;
    int order = CompareValues(value(Node1, column), value(Node2, column), true);
    // The sort column is skipped above, so this reversal applies only when the header's indicator
    // shows some other column.
    if (header && header->isSortIndicatorShown() && header->sortIndicatorSection() == column &&
        header->sortIndicatorOrder() == Qt::DescendingOrder)
      order = -order;
    if (order) return order;
  }
  return 0;
}

void FitToScreen(QWidget* Form) {
  QScreen* screen = Form->screen() ? Form->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // Integer nine tenths: an available area of 1920 by 1040 gives 1728 by 936, placed 96 and 52
  // pixels in from its corner.
  const QSize size(area.width() * 9 / 10, area.height() * 9 / 10);
  Form->resize(size);
  Form->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}
