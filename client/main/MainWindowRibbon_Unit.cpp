/*
 * Builds the main window's ribbon and keeps it in step with the client. Create makes the bar as
 * Form's menu widget, then adds the Home and Application tabs, the remote-actions menu and the
 * application menu, all between BeginUpdate and EndUpdate, and stores the finished state as the
 * ribbon's defaults. Buttons are placed by command name: AddButtons looks each name up with
 * Form->Action and reads a one-character prefix for the button's size or for a separator. Several
 * menus are found later by object name with findChild, so the order of the steps in Create
 * matters. ShowConnection, ShowRecentDatabases and RecentDatabase are used after creation.
 */
#include "MainWindowRibbon_Unit.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

#include "MainWindowDecoration_Unit.h"
#include "MainWindowMenus_Unit.h"
#include "Preferences_Form.h"
#include "ShutdownMain_Form.h"
#include "SkinChooser_Unit.h"
#include "widgets/RibbonApplicationMenu.h"
#include "widgets/RibbonBar.h"

void TMainWindowRibbon::AddButtons(TRibbonGroup* Group, TShutdownMainForm5* Form, const QStringList& Names) {
  for (const QString& name : Names) {
    // Only the first character is read as a prefix, and mid(1) strips it. For example,
    // "+aiNewtorkWizard" gives a large button for "aiNewtorkWizard", while "aiAbort" is used whole
    // as a small button.
    if (name == QLatin1String("-"))
      Group->AddSeparator();
    else if (name.startsWith(QLatin1Char('+')))
      Group->AddLargeButton(Form->Action(name.mid(1)));
    else if (name.startsWith(QLatin1Char('|')))
      Group->AddSmallButton(Form->Action(name.mid(1)), true);
    else
      Group->AddSmallButton(Form->Action(name));
  }
}

void TMainWindowRibbon::SetPreferencesButton(TShutdownMainForm5* Form, TRibbonGroup* Group, const QString& Hint,
                                             const QString& Tip, const QString& Page) {
  Group->SetCaptionButton(Hint, CaptionButtonTip(Hint, Tip));
  // Page is captured by value, so the caller's string need not outlive the call. Using Form as the
  // context ends the connection when Form is destroyed.
  QObject::connect(Group, &TRibbonGroup::CaptionButtonClicked, Form, [Page] { ShowPreferences(Page); });
}

TMainWindowRibbon::TParts TMainWindowRibbon::Create(TShutdownMainForm5* Form) {
  TParts parts;
  auto* ribbon = new TRibbonBar(Form);
  parts.Ribbon = ribbon;
  ribbon->setObjectName(QStringLiteral("dxRibbonPanel"));
  Form->setMenuWidget(ribbon);
  // The ribbon's updates are held until EndUpdate, so the whole build shows at once.
  ribbon->BeginUpdate();
  // The drop-down of every remote-action button.
  QMenu* dropDown =
      TMainWindowMenus::NewMenu(Form, QStringLiteral("pmRemoteActions"), QStringLiteral("Remote Actions"));
  // The menu is made before the Home tab because CreateRemoteActionsGroup finds it by its object
  // name "pmRemoteActions" and hangs it under every remote-action button.
  TMainWindowMenus::AddItems(dropDown, Form, {"btLanuchAction", "btScheduleAction"});
  CreateHomeTab(Form, ribbon, parts);
  CreateApplicationTab(Form, ribbon, parts);
  // This must come before CreateApplicationMenu and the quick-access lines, which look up
  // "bsiRemoteActions" by name.
  TMainWindowMenus::CreateRemoteActionsMenu(Form);
  CreateApplicationMenu(Form, ribbon);
  ribbon->SetHelpAction(Form->Action(QStringLiteral("aiHelp")));
  // The findChild results here and below are dereferenced without a check, so "SkinChooser" (made
  // in CreateApplicationTab) and "bsiRemoteActions" must already exist.
  ribbon->AddToQuickAccess(Form->findChild<QMenu*>(QStringLiteral("SkinChooser"))->menuAction());
  ribbon->AddToQuickAccess(Form->Action(QStringLiteral("aiNewtorkWizard")));
  ribbon->AddToQuickAccess(Form->findChild<QMenu*>(QStringLiteral("bsiRemoteActions"))->menuAction());
  // The defaults are stored after the quick-access entries are added, so those three entries are
  // part of the defaults.
  ribbon->StoreDefaults();
  ribbon->EndUpdate();
  return parts;
}

void TMainWindowRibbon::CreateHomeTab(TShutdownMainForm5* Form, TRibbonBar* Ribbon, TParts& Parts) {
  TRibbonTab* home = Ribbon->AddTab(QStringLiteral("HomeTab"), QStringLiteral("Dusklane"));
  TRibbonGroup* network = home->AddGroup(QStringLiteral("GroupNetwork"), QStringLiteral("Network"));
  AddButtons(network, Form,
             {"+aiNewtorkWizard", "|aiEnumerateWizard", "aiAddMachinesWizard", "-", "aiRetrieveMACAddr", "-",
              "aiShowProperties", "aiRemoveSelected", "-", "aiAddToCustomGrouping"});
  SetPreferencesButton(Form, network, QStringLiteral("Network"), QStringLiteral("STNetworkConfigure"),
                       QStringLiteral("Enumeration Type"));
  // Left empty here. The group is handed back in Parts for the alternate credentials to fill.
  Parts.Credentials =
      home->AddGroup(QStringLiteral("GroupAlternateCredentials"), QStringLiteral("Alternate Credentials"));
  CreateRemoteActionsGroup(Form, Ribbon,
                           home->AddGroup(QStringLiteral("GroupShutdownActions"), QStringLiteral("Remote Actions")));
  // Left empty like the credentials group and returned in Parts as well.
  Parts.Navigation = home->AddGroup(QStringLiteral("GroupSchedulerNavigation"), QStringLiteral("Navigation"));
  SetPreferencesButton(Form, Parts.Navigation, QStringLiteral("Calendar Options"),
                       QStringLiteral("STCalendarOptionsConfigure"), QStringLiteral("Calendar Work Week"));
}

void TMainWindowRibbon::CreateRemoteActionsGroup(TShutdownMainForm5* Form, TRibbonBar* Ribbon, TRibbonGroup* Group) {
  auto* dropDown = Form->findChild<QMenu*>(QStringLiteral("pmRemoteActions"));
  // The lambda captures by reference, which holds because it is only called within this function.
  auto button = [&](const char* Name, bool Large) {
    Group->AddDropDownButton(Form->Action(QLatin1String(Name)), dropDown, Large);
  };
  button("btShutdown", true);
  button("btReboot", false);
  button("btLogOff", false);
  Group->AddSeparator();
  button("btWakeOnLAN", false);
  button("btHibernate", false);
  button("btSleep", false);
  Group->AddSeparator();
  QMenu* advanced = TMainWindowMenus::NewMenu(Form, QStringLiteral("bsiAdvanced"), QStringLiteral("Advanced"));
  // Here too each action has its arrow to the drop-down; a choice closes
  // the sub-menu.
  for (const char* name : {"btLockDevices", "btUnlockDevices", "", "btLockWorkstation", "btSendMessage"}) {
    // An empty name marks a separator between the device and the workstation items.
    if (!*name) {
      advanced->addSeparator();
      continue;
    }
    // Each sub-menu item is a ribbon button inside a QWidgetAction, so it keeps its arrow to the
    // shared drop-down, the same as the group's buttons.
    auto* item = new TRibbonButton(Form->Action(QLatin1String(name)), TRibbonButton::TSize::Small, advanced);
    item->SetDropDownMenu(dropDown);
    // Without this the sub-menu would stay open after its button's command runs.
    QObject::connect(item, &QToolButton::triggered, advanced, &QMenu::close);
    auto* entry = new QWidgetAction(advanced);
    entry->setDefaultWidget(item);
    advanced->addAction(entry);
    // The button is registered with the ribbon, as buttons placed directly in groups are.
    Ribbon->RegisterButton(item);
  }
  Group->AddSubMenu(advanced, false);
  Group->AddSeparator();
  AddButtons(Group, Form, {"aiAbort"});
}

void TMainWindowRibbon::CreateApplicationTab(TShutdownMainForm5* Form, TRibbonBar* Ribbon, TParts& Parts) {
  TRibbonTab* app = Ribbon->AddTab(QStringLiteral("AppTab"), QStringLiteral("Application"));
  TRibbonGroup* server = app->AddGroup(QStringLiteral("GroupServerManagement"), QStringLiteral("Server Management"));
  AddButtons(server, Form, {"+aiServerConnection"});
  // The Control sub-menu gathers the server's account, start and stop commands under the
  // connection button.
  QMenu* control = TMainWindowMenus::NewMenu(Form, QStringLiteral("bsiControl"), QStringLiteral("Control"));
  TMainWindowMenus::AddItems(control, Form, {"aiServerSwitchAccount", "-", "aiServerStart", "aiServerStop"});
  server->AddSubMenu(control, false);

  TRibbonGroup* layout = app->AddGroup(QStringLiteral("GroupLayout"), QStringLiteral("Layout"));
  layout->AddCombo(QStringLiteral("cbCurrentLayout"), 114);
  AddButtons(layout, Form, {"aiResetLayout"});
  SetPreferencesButton(Form, layout, QStringLiteral("Layout"), QStringLiteral("STLayoutsConfigure"),
                       QStringLiteral("Application Layouts"));

  TRibbonGroup* update = app->AddGroup(QStringLiteral("GroupLiveUpdate"), QStringLiteral("  Update"));
  AddButtons(update, Form, {"+aiCheckUpdate"});
  SetPreferencesButton(Form, update, QStringLiteral("Update"), QStringLiteral("STUpdateConfigure"),
                       QStringLiteral("Application Update"));

  TRibbonGroup* window = app->AddGroup(QStringLiteral("GroupWindow"), QStringLiteral("Show"));
  AddButtons(window, Form,
             {"aiHideShowNetworkPanel", "aiHideShowMACAddrView", "aiHideShowApplicationLogPanel", "-",
              "aiHideShowTaskManager", "aiHideShowTaskExecutionResults", "aiHideShowTaskDetailsPane"});

  TRibbonGroup* skins = app->AddGroup(QStringLiteral("GroupSkins"), QStringLiteral("Skins"));
  QMenu* chooser = TMainWindowMenus::NewMenu(Form, QStringLiteral("SkinChooser"), QStringLiteral("Skin Chooser"));
  skins->AddSubMenu(chooser, true);
  // The chooser is kept in Parts so it can be built again later. Build fills the "SkinChooser"
  // menu that Create adds to the quick-access bar.
  Parts.Skins = new TSkinChooser(Form, chooser, skins);
  Parts.Skins->Build();

  TRibbonGroup* information = app->AddGroup(QStringLiteral("GroupInformation"), QStringLiteral("Information"));
  AddButtons(information, Form, {"aiTutorials", "aiQuorlinWeb", "aiAbout"});
}

void TMainWindowRibbon::CreateApplicationMenu(TShutdownMainForm5* Form, TRibbonBar* Ribbon) {
  // The application menu belongs to the ribbon and is filled here. Its extra pane stays empty
  // until ShowRecentDatabases fills it.
  TRibbonApplicationMenu* menu = Ribbon->ApplicationMenu();
  menu->AddItem(Form->Action(QStringLiteral("aiNewtorkWizard")));
  // "bsiRemoteActions" exists here because Create calls CreateRemoteActionsMenu before this
  // method.
  menu->AddSubMenu(Form->findChild<QMenu*>(QStringLiteral("bsiRemoteActions")));
  menu->AddSeparator();
  QMenu* databases = TMainWindowMenus::NewMenu(Form, QStringLiteral("bsiDatabase"), QStringLiteral("Database"));
  TMainWindowMenus::AddItems(databases, Form, {"aiCreateDatabase", "aiOpenDatabase"});
  menu->AddSubMenu(databases);
  menu->AddItem(Form->Action(QStringLiteral("aiCheckUpdate")));
  menu->AddSeparator();
  menu->AddItem(Form->Action(QStringLiteral("aiHelp")));
  menu->AddBottomButton(Form->Action(QStringLiteral("aiPreferences")));
  menu->AddBottomButton(Form->Action(QStringLiteral("aiExit")));
  menu->SetExtraPaneCaption(QStringLiteral("Recent Databases"));
  menu->SetExtraPaneWidth(200);
}

void TMainWindowRibbon::ShowConnection(TRibbonBar* Ribbon, QAction* Connection, bool Connected) {
  // The updates are held so the check state, caption, picture and tip change in one redraw.
  Ribbon->BeginUpdate();
  Connection->setChecked(Connected);
  // The caption names what a click will do. While connected, the button offers "Disconnect".
  const QString caption = Connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
  Connection->setText(caption);
  Connection->setToolTip(caption);
  SetBarPicture(Connection, Connected ? DisconnectPicture : ConnectPicture);
  AttachCommandTip(Connection,
                   CommandTip(Connected ? QStringLiteral("STServerDisconnect") : QStringLiteral("STServerConnect")));
  Ribbon->EndUpdate();
}

void TMainWindowRibbon::ShowRecentDatabases(TRibbonApplicationMenu* Menu, const QStringList& Paths) {
  // The pane is cleared first, so a call replaces the list instead of appending to it.
  Menu->ClearExtraPane();
  for (const QString& entry : Paths) {
    QString path = entry;
    while (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'))) path.chop(1);
    // The later of the two delimiters wins, so mixed separators split correctly. Trace
    // "C:\Data\net.db\": the trailing backslash is chopped, cut becomes 7, the item shows
    // "net.db", and its text is "C:\Data". A path without any delimiter gives cut -1, the whole
    // path as the name, and an empty folder.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    Menu->AddExtraPaneItem(path.mid(cut + 1), cut >= 0 ? path.left(cut) : QString());
  }
}

QString TMainWindowRibbon::RecentDatabase(TRibbonApplicationMenu* Menu, int Index, QString& Name) {
  // The name and folder are read back from the extra pane that ShowRecentDatabases filled. For
  // "net.db" under "C:\Data" the path is "C:\Data\net.db", and under "/home/db" it is
  // "/home/db/net.db".
  Name = Menu->ExtraPaneDisplayText(Index);
  QString folder = Menu->ExtraPaneText(Index);
  while (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  // The delimiter of the folder's own form, as the select dialog joins them.
  const QChar delimiter = folder.startsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
  return folder + delimiter + Name;
}
