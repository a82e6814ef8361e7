// The parts of a grid table view: its tree view, header, group-by box,
// filter editor and column chooser.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>

#include <utility>

#include "widgets/UiAutomation.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class TcxGridColumn;
class TcxGridGroupingModel;
class TcxGridTableView;

class TcxGridTreeView : public QTreeView {
  Q_OBJECT
 public:
  TcxGridTreeView(TcxGridTableView* View, TcxGridGroupingModel* Model);
  // The width the shown rows of a column want.
  int ColumnSizeHint(int Column) const;
  // Lays the rows out again from the event loop (wrapped rows after a
  // column's resize).
  void RelayoutRows() { scheduleDelayedItemsLayout(); }

 protected:
  // The keys move the cursor among the shown columns only (ShownCellCursor.h).
  QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
  void drawRow(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  void paintEvent(QPaintEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  TcxGridTableView* FView;
  TcxGridGroupingModel* FModel;
};

class TcxGridHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit TcxGridHeader(TcxGridTableView* View);
  // Whether the last press became a drag to the group-by box (then its
  // release is no click); clears the mark.
  bool TakeDragged() { return std::exchange(FDragged, false); }

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  TcxGridTableView* FView;
  int FPressed = -1;
  QPoint FPressPoint;
  bool FDragged = false;
};

class TcxGridGroupByBox : public QFrame {
  Q_OBJECT
 public:
  explicit TcxGridGroupByBox(TcxGridTableView* View);
  // Lays out one button per grouping column.
  void Refresh();
  // The column of the button at a point of the box, null elsewhere.
  TcxGridColumn* ColumnAt(const QPoint& Position) const;
  // The grouping place a drop at a point of the box takes.
  int GroupIndexAt(const QPoint& Position) const;

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  TcxGridTableView* FView;
  QHBoxLayout* FLayout;
  QLabel* FHint;
  QList<QToolButton*> FButtons;
};

// A grouping column's button in the box; dragging it out ungroups.
class TcxGridGroupButton : public QToolButton {
  Q_OBJECT
 public:
  TcxGridGroupButton(TcxGridColumn* Column, QWidget* Parent);
  TcxGridColumn* Column() const { return FColumn; }

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  TcxGridColumn* FColumn;
  QPoint FPressPoint;
};

class TcxGridDelegate : public QStyledItemDelegate, public IUiAutomationCellOption {
 public:
  TcxGridDelegate(TcxGridGroupingModel* Model, QObject* Parent) : QStyledItemDelegate(Parent), FModel(Model) {}
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  void AutomationInitStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    initStyleOption(Option, Index);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override;

 private:
  TcxGridGroupingModel* FModel;
};

// One condition on one column.
class TcxGridFilterEditor : public QDialog {
  Q_OBJECT
 public:
  TcxGridFilterEditor(TcxGridColumn* Column, QWidget* Parent);
  void accept() override;

 private:
  TcxGridColumn* FColumn;
  QComboBox* FOperator;
  QLineEdit* FValue;
};
