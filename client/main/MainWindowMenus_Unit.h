// The main window's menus: the context menus of the network trees and of
// the MAC grid, the remote actions menu and the tray menu. Each is a list of
// command names from the command table; the window finds them by name.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QWidget;
class TShutdownMainForm5;
class TcxGrid;
class TcxGridTableView;
struct TcxGridHitTest;

class TMainWindowMenus {
 public:
  // Adds to Menu, in order, for each name: "-" a separator; ">Name" a
  // sub-menu of the shared ones (named after Menu and its title); a
  // captioned item ("miScanNetwork"); a menu of the form by that name
  // ("bsiRemoteActions"); else the form's command of that name.
  static void AddItems(QMenu* Menu, TShutdownMainForm5* Form, const QStringList& Names);

  // The menu of Form with that name, parented to it.
  static QMenu* NewMenu(QWidget* Form, const QString& Name, const QString& Title);

  // The remote actions sub-menu of the application menu, the context menus
  // and the quick access toolbar ("bsiRemoteActions").
  static QMenu* CreateRemoteActionsMenu(TShutdownMainForm5* Form);
  // The context menus of the two network trees and the tray menu
  // ("TrayPopupMenu").
  static void CreateContextMenus(TShutdownMainForm5* Form);
  // The menu a tree shows: on empty space, or on a node of that kind.
  static QString ContextMenuName(bool NetworkBrowser, bool OnNode, int Kind);

  // The tray menu's items as it is about to show: Show or Hide, and the
  // tray preferences' check marks.
  static void UpdateTrayMenu(TShutdownMainForm5* Form);

  // The MAC grid's menus on its rows and on empty space, and the grid's
  // own menus on its headers and group-by box. Opening runs before either
  // menu shows; the Properties entry stands only while Properties can run.
  static void CreateMACAddressMenus(TShutdownMainForm5* Form, TcxGrid* Grid, TcxGridTableView* View,
                                    const std::function<void()>& Opening);
};
