// The keyboard cursor of the grid's and the tree list's views rests in a
// shown column. A current cell in a hidden column has no rectangle, and the
// view's key selection selects what lies under the middle of the new
// current cell: with no rectangle that is the top row, so the arrows moved
// the focus frame while the selection stayed on the first row.
#pragma once

#include <QItemSelectionModel>

class QTreeView;

// Index, or the cell of its row in the first shown column (by position)
// when Index's column is hidden; Index itself when no column is shown.
QModelIndex cxShownCell(const QTreeView* View, const QModelIndex& Index);

// The views' selection model: every current cell it is given (by keys,
// clicks, the owners' focus setters, the automation channel) becomes the
// shown cell of its row; the selection it is asked for is unchanged.
class TcxShownCellSelectionModel : public QItemSelectionModel {
  Q_OBJECT

 public:
  explicit TcxShownCellSelectionModel(QTreeView* View);
  // Replaces the view's own selection model by one of these.
  static void Install(QTreeView* View);

  void setCurrentIndex(const QModelIndex& Index, QItemSelectionModel::SelectionFlags Command) override;
  // After columns were hidden: a current cell in one of them moves to the
  // shown cell of its row, selecting nothing and telling no row change.
  void KeepCurrentShown();

 private:
  QTreeView* FView;
};
