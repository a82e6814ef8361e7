/*
 * Keeps a tree view's current cell in a shown column. cxShownCell maps an index in a hidden column
 * to the first shown column of its row. The selection model sends every current index it is given
 * through that mapping, and KeepCurrentShown applies the same mapping after columns change.
 */
#include "ShownCellCursor.h"

#include <QHeaderView>
#include <QTreeView>

QModelIndex cxShownCell(const QTreeView* View, const QModelIndex& Index) {
  if (!Index.isValid() || !View->isColumnHidden(Index.column())) return Index;
  const QHeaderView* header = View->header();
  for (int position = 0; position < header->count(); ++position) {
    // Goes by header position, not logical column, so a moved column shown first wins.
    const int column = header->logicalIndex(position);
    if (!header->isSectionHidden(column)) return Index.siblingAtColumn(column);
  }
  return Index;
}

TcxShownCellSelectionModel::TcxShownCellSelectionModel(QTreeView* View)
    : QItemSelectionModel(View->model(), View), FView(View) {}

void TcxShownCellSelectionModel::Install(QTreeView* View) {
  QItemSelectionModel* old = View->selectionModel();
  View->setSelectionModel(new TcxShownCellSelectionModel(View));
  // The old model is deleted after the new one is set, so no pointer to it may be kept.
  delete old;
}

void TcxShownCellSelectionModel::setCurrentIndex(const QModelIndex& Index, QItemSelectionModel::SelectionFlags Command) {
  // The same row either way: a row selection asked for with it is the same.
  QItemSelectionModel::setCurrentIndex(cxShownCell(FView, Index), Command);
}

void TcxShownCellSelectionModel::KeepCurrentShown() {
  const QModelIndex current = currentIndex();
  if (const QModelIndex shown = cxShownCell(FView, current); shown != current)
    QItemSelectionModel::setCurrentIndex(shown, QItemSelectionModel::NoUpdate);
}
