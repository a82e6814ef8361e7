/*
 * Builds the main window's menus from lists of names. AddItems turns each name into a separator, a
 * shared sub-menu, a captioned item, one of the form's menus or the form's action of that name,
 * and recurses for sub-menus. The Create methods feed it the fixed layouts, and ContextMenuName
 * picks which tree menu a click shows. The MAC grid's menus get an opening step that focuses the
 * clicked row and shows Properties only while its command is enabled. UpdateTrayMenu refreshes the
 * tray items from the window state and the preferences.
 */
#include "MainWindowMenus_Unit.h"

#include <QAction>
#include <QMenu>

#include "ShutdownConstants_Unit.h"
#include "ShutdownMain_Form.h"
#include "TGridSkinnedPopupMenus_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "widgets/Grid.h"
#include "widgets/GridPopupMenu.h"

namespace {

// An item of a menu with a caption of its own that runs a command and
// follows its enabled state. The Scan Network and Add to Custom Grouping
// items of the context menus pass the selection; they are told apart from
// the ribbon's by the menu.
struct TCaptionedItem {
  // Name is the entry's object name and the key used in layouts; Command is the form's action the
  // entry runs.
  const char* Name;
  const char* Command;
  const char* Caption;
};
constexpr TCaptionedItem kCaptionedItems[] = {
    {"miScanNetwork", "aiEnumerateWizard", "Scan Network..."},
    {"miAddMachines", "aiAddMachinesWizard", "Add Manually..."},
    {"miAddToCustomGrouping", "aiAddToCustomGrouping", "Add To Custom Grouping..."},
    {"miClearCustomGrouping", "aiNetClearAll", "Clear Custom Grouping"},
};

// The sub-menus the context menus share, each made anew in every menu that
// names it.
struct TSubMenu {
  // Key is what follows the '>' in a layout. Title is both the sub-menu's text and the suffix of
  // its object name, so two keys may share a title, as the two Configuration menus do.
  const char* Key;
  const char* Title;
  QStringList Items;
};
const QList<TSubMenu>& SubMenus() {
  static const QList<TSubMenu> menus = {
      {"Enumeration", "Enumeration", {"miScanNetwork", "miAddMachines"}},
      {"Configuration", "Configuration", {"aiConfigureEnumerationOptions"}},
      {"MACConfiguration", "Configuration", {"aiMACAddressScanConfiguration"}},
  };
  return menus;
}

// The context menus of the network trees.
struct TMenuLayout {
  const char* Name;
  QStringList Items;
};
// AddItems reads each of these lists; every menu is parented to the form and found by its name.
const QList<TMenuLayout>& ContextMenus() {
  static const QList<TMenuLayout> menus = {
      {"pmNetwork",
       {">Enumeration", "-", "bsiRemoteActions", "aiRetrieveMACAddr", "-", "miAddToCustomGrouping", "-",
        "aiExpandLinkView", "aiCollapseLinkView", "-", "aiNetClearAll", "-", ">Configuration"}},
      {"pmEmptySpace",
       {">Enumeration", "-", "miAddToCustomGrouping", "-", "aiExpandLinkView", "aiCollapseLinkView", "-",
        "aiNetClearAll", "-", ">Configuration"}},
      {"pmGroups",
       {">Enumeration", "-", "bsiRemoteActions", "aiRetrieveMACAddr", "-", "miAddToCustomGrouping", "-",
        "aiExpandLinkView", "aiCollapseLinkView", "-", "aiShowProperties", "-", "aiRemoveSelected", "-",
        ">Configuration"}},
      {"pmMachines",
       {"bsiRemoteActions", "aiRetrieveMACAddr", "-", "miAddToCustomGrouping", "-", "aiExpandLinkView",
        "aiCollapseLinkView", "-", "aiShowProperties", "-", "aiRemoveSelected", "-", ">Configuration"}},
      {"pmCGGroups",
       {"bsiRemoteActions", "aiRetrieveMACAddr", "-", "miAddToCustomGrouping", "-", "aiExpandLinkView",
        "aiCollapseLinkView", "-", "aiShowProperties", "-", "aiRemoveSelected"}},
      {"pmCGEmptySpace",
       {"miAddToCustomGrouping", "-", "aiExpandLinkView", "aiCollapseLinkView", "-", "miClearCustomGrouping"}},
      {"TrayPopupMenu",
       {"aiMinimizeOnStartup", "aiRestoreFromTrayWithSingleClick", "aiHideWhenMinimized", "-", "aiShowMainWindow", "-",
        "aiPreferences", "aiQuorlinWeb", "aiAbout", "-", "aiExit"}},
  };
  return menus;
}

void AddCaptionedItem(QMenu* Menu, QAction* Command, const TCaptionedItem& Item) {
  // The entry is a new action, not the command itself, so its caption can differ from the
  // command's while triggering the entry still triggers the command.
  QAction* entry = Menu->addAction(QLatin1String(Item.Caption));
  entry->setObjectName(QLatin1String(Item.Name));
  entry->setEnabled(Command->isEnabled());
  QObject::connect(entry, &QAction::triggered, Command, &QAction::trigger);
  // The enabled state is copied once above, so this keeps the entry in step on every later change
  // of the command.
  QObject::connect(Command, &QAction::changed, entry, [entry, Command] { entry->setEnabled(Command->isEnabled()); });
}

}  // namespace

QMenu* TMainWindowMenus::NewMenu(QWidget* Form, const QString& Name, const QString& Title) {
  // The menu is parented to the form, so Qt deletes it with the form.
  auto* menu = new QMenu(Title, Form);
  menu->setObjectName(Name);
  return menu;
}

void TMainWindowMenus::AddItems(QMenu* Menu, TShutdownMainForm5* Form, const QStringList& Names) {
  for (const QString& name : Names) {
    if (name == QLatin1String("-")) {
      Menu->addSeparator();
    } else if (name.startsWith(QLatin1Char('>'))) {
      // A key that matches no shared sub-menu adds nothing. The sub-menu's own names go through
      // AddItems again, so they may be captioned items or further sub-menus.
      for (const TSubMenu& sub : SubMenus()) {
        if (name.mid(1) != QLatin1String(sub.Key)) continue;
        QMenu* menu = Menu->addMenu(QLatin1String(sub.Title));
        // For example, '>Configuration' in pmNetwork gives a sub-menu named
        // pmNetworkConfiguration.
        menu->setObjectName(Menu->objectName() + QLatin1String(sub.Title));
        AddItems(menu, Form, sub.Items);
      }
    } else if (auto item = std::find_if(std::begin(kCaptionedItems), std::end(kCaptionedItems),
                                        [&](const TCaptionedItem& Item) { return name == QLatin1String(Item.Name); });
               item != std::end(kCaptionedItems)) {
      AddCaptionedItem(Menu, Form->Action(QLatin1String(item->Command)), *item);
    } else if (auto* menu = Form->findChild<QMenu*>(name, Qt::FindDirectChildrenOnly)) {
      Menu->addMenu(menu);
    } else {
      Menu->addAction(Form->Action(name));
    }
  }
}

QMenu* TMainWindowMenus::CreateRemoteActionsMenu(TShutdownMainForm5* Form) {
  QMenu* menu = NewMenu(Form, QStringLiteral("bsiRemoteActions"), QStringLiteral("Remote Actions"));
  AddItems(menu, Form, {"btShutdown", "btWakeOnLAN", "-", "aiAbort", "-"});
  // This sub-menu carries the object name bsiMoreActions, which the tip table also lists.
  QMenu* more = menu->addMenu(QStringLiteral("More"));
  more->setObjectName(QStringLiteral("bsiMoreActions"));
  AddItems(more, Form,
           {"btReboot", "btLogOff", "-", "btHibernate", "btSleep", "-", "btLockDevices", "btUnlockDevices", "-",
            "btLockWorkstation", "btSendMessage", "-", "aiCleanUp"});
  return menu;
}

void TMainWindowMenus::CreateContextMenus(TShutdownMainForm5* Form) {
  for (const TMenuLayout& layout : ContextMenus())
    AddItems(NewMenu(Form, QLatin1String(layout.Name), QString()), Form, layout.Items);
}

QString TMainWindowMenus::ContextMenuName(bool NetworkBrowser, bool OnNode, int Kind) {
  // Off a node, the menu depends only on the tree: pmEmptySpace for the network browser and
  // pmCGEmptySpace for the custom grouping.
  if (!OnNode) return NetworkBrowser ? QStringLiteral("pmEmptySpace") : QStringLiteral("pmCGEmptySpace");
  switch (Kind) {
    case netNetwork:
      return QStringLiteral("pmNetwork");
    case netGroup:
    case netOrgUnit:
      return QStringLiteral("pmGroups");
    case netMachine:
      return QStringLiteral("pmMachines");
    // Any other kind falls to pmCGGroups, whichever tree was clicked.
    default:
      return QStringLiteral("pmCGGroups");
  }
}

void TMainWindowMenus::CreateMACAddressMenus(TShutdownMainForm5* Form, TcxGrid* Grid, TcxGridTableView* View,
                                             const std::function<void()>& Opening) {
  QAction* command = Form->Action(QStringLiteral("aiShowProperties"));
  QMenu* rows = NewMenu(Form, QStringLiteral("pmMACAddrView"), QString());
  AddItems(rows, Form, {"aiRetrieveMACAddr"});
  // The Properties entry stands only while Properties can run; the
  // command's own buttons elsewhere stay.
  QAction* properties = rows->addAction(command->text());
  properties->setObjectName(QStringLiteral("miMACAddrViewProperties"));
  properties->setShortcut(command->shortcut());
  // Qt::WidgetShortcut confines the shortcut to the widget the action is added to, which here is
  // the menu.
  properties->setShortcutContext(Qt::WidgetShortcut);
  QObject::connect(properties, &QAction::triggered, command, &QAction::trigger);
  AddItems(rows, Form, {"-", "aiExpandMACLinkView", "aiCollapseMACLinkView", "-", ">MACConfiguration"});
  QMenu* emptySpace = NewMenu(Form, QStringLiteral("pmMACAddrViewEmptySpace"), QString());
  AddItems(emptySpace, Form, {"aiExpandMACLinkView", "aiCollapseMACLinkView", "-", ">MACConfiguration"});

  // Before either menu shows, the grid becomes the current view with the
  // row under the mouse focused, and the commands follow it.
  auto opening = [Opening, command, properties](TcxGridTableView* Grid, const TcxGridHitTest& Hit) {
    // A right click on a row outside the selection focuses that row; on a selected row the
    // selection is kept, so the commands act on all of it.
    if (Hit.Row.isValid() && !Grid->SelectedRows().contains(Hit.Row.siblingAtColumn(0))) Grid->SetFocusedRow(Hit.Row);
    Grid->TreeView()->setFocus();
    Opening();
    // Opening has already run when the entry reads the command's state.
    properties->setVisible(command->isEnabled());
    properties->setEnabled(command->isEnabled());
  };
  auto* menus = new TcxGridPopupMenu(Grid);
  // Rows get their menu on cells and group rows, and empty space gets its menu on ghtNone; both
  // use the same opening step.
  menus->AddPopupMenu(rows, View, ghtCell | ghtGroupRow, opening);
  menus->AddPopupMenu(emptySpace, View, ghtNone, opening);
  // The grid's own menus on its headers and group-by box.
  AttachGridPopupMenus(Form, menus, View);
}

void TMainWindowMenus::UpdateTrayMenu(TShutdownMainForm5* Form) {
  // A hidden window counts as minimized, so the entry then offers Show.
  const bool minimized = Form->isMinimized() || !Form->isVisible();
  Form->Action(QStringLiteral("aiShowMainWindow"))
      ->setText(QStringLiteral("%1 %2").arg(minimized ? QStringLiteral("Show") : QStringLiteral("Hide"),
                                            QStringLiteral("Dusklane")));
  // Without a preferences manager the check marks keep their last state.
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance()) {
    Form->Action(QStringLiteral("aiMinimizeOnStartup"))
        ->setChecked(
            preferences->GetBooleanPreference(QStringLiteral("Startup Minimize"), QStringLiteral("MinimizeStartup")));
    Form->Action(QStringLiteral("aiRestoreFromTrayWithSingleClick"))
        ->setChecked(
            preferences->GetBooleanPreference(QStringLiteral("System Tray"), QStringLiteral("RestoreApplication")));
    Form->Action(QStringLiteral("aiHideWhenMinimized"))
        ->setChecked(
            preferences->GetBooleanPreference(QStringLiteral("System Tray"), QStringLiteral("HideMainWindow")));
  }
}
