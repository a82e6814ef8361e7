// The grids' own context menus: one on the column headers, one on the
// group-by box. Each item runs an operation of TGridMenuActions_Unit and is
// brought up to date for the hit each time the menu pops up. The menus are
// plain menus of the application, so they follow the active theme.
#pragma once

#include <QList>
#include <QMenu>

#include <memory>

#include "widgets/GridPopupMenu.h"

class QAction;

class TBaseGridSkinnedPopupMenu : public QMenu {
  Q_OBJECT

 public:
  // Registers the menu with GridPopupMenu for hits of HitTypes on View.
  TBaseGridSkinnedPopupMenu(QWidget* Owner, std::unique_ptr<TcxGridPopupMenuOperations> Operations, unsigned HitTypes,
                            TcxGridTableView* View, TcxGridPopupMenu* GridPopupMenu);
  ~TBaseGridSkinnedPopupMenu() override;

  TcxGridPopupMenuOperations* Operations() const { return FOperations.get(); }
  // One item per operation, in list order.
  const QList<QAction*>& Buttons() const { return FButtons; }
  // "<view> grid menu actions <index in the menu collection>".
  const QString& Category() const { return FCategory; }

  // Sets every item's caption and state for the hit.
  void UpdateButtons(TcxGridTableView* View, const TcxGridHitTest& Hit);

 private:
  std::unique_ptr<TcxGridPopupMenuOperations> FOperations;
  QList<QAction*> FButtons;
  QString FCategory;
};

// Shown for hits on a column header (a column button of the group-by box
// counts as one).
class TGridSkinnedHeaderPopupMenu : public TBaseGridSkinnedPopupMenu {
  Q_OBJECT

 public:
  TGridSkinnedHeaderPopupMenu(QWidget* Owner, TcxGridTableView* View, TcxGridPopupMenu* GridPopupMenu);
};

// Shown for hits on the group-by box.
class TGridSkinnedGroupBoxPopupMenu : public TBaseGridSkinnedPopupMenu {
  Q_OBJECT

 public:
  TGridSkinnedGroupBoxPopupMenu(QWidget* Owner, TcxGridTableView* View, TcxGridPopupMenu* GridPopupMenu);
};

// Makes the header menu and then the group-box menu of View, both owned by
// Owner, and answers the group-box menu.
TGridSkinnedGroupBoxPopupMenu* AttachGridPopupMenus(QWidget* Owner, TcxGridPopupMenu* GridPopupMenu, TcxGridTableView* View);
