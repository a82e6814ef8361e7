/*
 * Builds the two screen-tip repositories and their tips from the tables below, then fills in each
 * description and fits each tip's width. The constructor adds one tip per table entry. Application
 * tips are headed by their own object name, and action tips by the header in their table. It then
 * calls DataModuleCreate, which looks each tip up again by name through Tip, substitutes %1 where
 * the text has it, and sizes every tip through AdjustScreenTipWidths. The module is a single
 * global instance: CreateScreenTipsDM makes it, ScreenTipsDM returns it, and FreeScreenTipsDM
 * deletes it.
 */
#include "TScreenTips_DataMod.h"

#include <algorithm>

#include "AppVersionUtils_Unit.h"
#include "GraphicUtils_Unit.h"
#include "VistaGraphicUtils_Unit.h"

namespace {

// The instance the free functions at the bottom create, return and free; it is null until
// CreateScreenTipsDM runs and again after FreeScreenTipsDM.
TScreenTipsDM* g_screenTips = nullptr;

// Argument substitutes this for %1 in every description except the version and web-site tips.
const QString kProduct = QStringLiteral("Dusklane");
// Substituted for %1 only in the STOnWeb description.
const QString kVendor = QStringLiteral("Quorlin Software");

// One application tip's object name and description; an empty description leaves that tip with
// empty text.
struct TipText {
  const char* Name;
  const char* Description;
};

// The tips of the application's buttons and panes, with the header the
// form gives them (the tip's name) until the item's hint replaces it. %1 is
// filled per tip in DataModuleCreate.
constexpr TipText kAppButtonTips[] = {
    {"STEnumerationWizard", "Add Machines to the Network Browser with a help of wizard."},
    {"STAddMachines", "Add a single Machine or a group of Machines using the IP range and custom name pattern."},
    {"STScanNetwork", "Scan Network for available Machines to add them to the Network Browser."},
    {"STImportMachines", ""},
    {"STRetrieveMACAddress", "Get MAC address(es) for the selected scope of remote Machines(s) from the entrie network."},
    {"STShowProperties", "Review and change the selected item properties."},
    {"STRemove", "Remove selected item(s)."},
    {"STAddToCustomGroup", "Create your own Network Structure."},
    {"STSetCredentials", "Specify credentials to be associated with current item."},
    {"STResetCredentials", "Remove associated credentials from current item."},
    {"STChangeSkin", "Choose any skin you want and it will be immediately applied."},
    {"STOpenDatabase", "Open an existing Application Database."},
    {"STResetLayout", "Reset current layout to default settings."},
    {"STShowNetwork",
     "Network view shows information on entire pool of remote Machines introduced to %1. It consists of two parts: "
     "Machine Tree and Alternate Credentials. Machine tree stores the Machines found while Network Scan along with "
     "Custom Grouping structure created. Alternate Credentials part is maintained automatically and should be used to "
     "specify credentials to be applied to connect to remote Machines."},
    {"STShowAppLog",
     "Application Log view shows information on the events taking place during the application execution. Most of "
     "them are the messages sent by the tasks and tasks' results."},
    {"STShowTaskManagement",
     "Task Management view shows the detailed progress on each task being performed now and allows to cancel "
     "particular or all running tasks."},
    {"STCheckForUpdates", "Check for newer versions of the product. Current version is %1."},
    {"STHelp", "Open %1 user manual."},
    {"STOnWeb", "Visit %1 web site."},
    {"STAbout", "Show product information."},
    {"STCreateDatabase", "Create a new Application Database."},
    {"STDatabaseMenu", "Open existing Application Database or create a new one."},
    {"STServerConnect", "Perform connection to the %1 server."},
    {"STServerDisconnect", "Close the connection to the %1 server."},
    {"STServerManagement", "Control the %1 server state."},
    {"STServerSwitchAccount", "Switch an user account for the %1 server."},
    {"STServerStart", "Start the %1 server."},
    {"STServerStop", "Stop the %1 server."},
    {"STShowMACAddrView",
     "The MAC Addresses view shows you the information about all the Machines available in the application and their "
     "MAC addresses, if retrieved. Using this view you can easily identify the Machines that do not have their MAC "
     "address retrieved and try to retrieve it."},
    {"STScheduleForward", "Navigate forward within the active view of Scheduling area."},
    {"STScheduleBack", "Navigate backward within the active view of Scheduling area."},
    {"STScheduleToday", "Navigate to today within the Schedulng area."},
    {"STShowExecutionResults",
     "Task Execution Results view shows execution results for the tasks represented in the Schedule View. Linking "
     "this view enables making the results displayed in the Task Execution Results reflect the result of the task "
     "selected in the Schedule view."},
    {"STShowTaskDetailsPane",
     "Task Details Pane displays the information on the selected items in the Schedule view. The behavior of this "
     "pane is similar to an information pane of Windows Explorer."},
    {"STFullExpand_Grid", "Expand all groups."},
    {"STFullCollapse_Grid", "Collapce all groups."},
    {"STFullExpand_Tree", "Expand all tree nodes."},
    {"STFullCollapse_Tree", "Collapse all tree nodes."},
    {"STClearLog", "Remove all events from Application Log."},
    {"STWrapText", "Wrap messages."},
    {"STExecutionResultsDelete", "Delete selected results."},
    {"STExecutionResultsLinkWithEditor",
     "Link this view with Schedule view to make the displayed results reflect the results pertaining to the selected "
     "tasks."},
    {"STExecutionResultsShowLast", "Choose this option to show only results of last task run."},
    {"STExecutionResultsShowAll", "Choose this option to show the results of all the task runs grouped by run date."},
    {"STCancelAllOperations", "Cancel all currently executed tasks."},
    {"STMQAddMachines", "Add the Machines to be operated during the task execution."},
    {"STMQRemoveMachines", "Remove selected Machine(s)."},
    {"STNetworkConfigure", "Configure network settings."},
    {"STLayoutsConfigure", "Configure Layouts settings."},
    {"STUpdateConfigure", "Configure automatic updates settings."},
    {"STCalendarOptionsConfigure", "Configure Calendar settings."},
    {"STAbortAction", "Cancel all tasks being executed right now on selected remote Machines."},
    {"STCleanUpAction", "Clean up %1 server data from remote Machines."},
    {"STRemoteActions", "Choose an action to be performed on remote Machines."},
    {"STMoreActions", "Choose any of available additional actions to be performed over the selected remote Machines."},
    {"STAdvancedActions", "Choose any of available advanced actions to be performed over the selected remote Machines."},
    {"STExecuteRemoteAction", ""},
    {"STScheduleRemoteAction", ""},
};

// Unlike TipText, it carries its own header, because action tips are not headed by their name.
struct ActionTipText {
  const char* Name;
  const char* Header;
  const char* Description;
};

// The remote actions' tips, headed by the actions' names.
constexpr ActionTipText kActionTips[] = {
    {"STShutdownAction", "Shutdown", "Shutdown selected remote Machines."},
    {"STRebootAction", "Reboot", "Reboot selected remote Machines."},
    {"STLogOffAction", "Log Off", "Log Off the currently active user account on remote Machines selected."},
    {"STLockDevicesAction", "Lock Devices", "Lock all input devices available on selected remote Machines."},
    {"STUnlockDevicesAction", "Unlock Devices", "Unlock all the input devices being locked on selected remote Machines."},
    {"STWOLAction", "Wake On LAN", "Turn on selected remote Machines by sending WOL message."},
    {"STSleepAction", "Sleep", "Switch selected remote Machines to stand-by mode for energy saving."},
    {"STHibernateAction", "Hibernate", "Turn remote Machines off writing RAM content to hard disk."},
    {"STLockWorkstation", "Lock Workstation",
     "Lock the selected remote Machines. Only a user currently logged on a remote Machine or a system administrator is "
     "able unlock the Machine."},
    {"STSendMessage", "Send Message",
     "Send a message to the selected remote Machines - the message sent will be displayed in a message dialog."},
};

// What %1 of a description stands for.
QString Argument(const QString& Name) {
  // Name is the tip's object name, so the choice follows the table. STCheckForUpdates gets the
  // file version formatted as four numbers, STOnWeb gets the vendor text, and any other tip, such
  // as STHelp, gets the product text. In this file it is reached only for descriptions that
  // contain %1.
  if (Name == QLatin1String("STCheckForUpdates")) return FormatFileVersion(QStringLiteral("%d.%d.%d.%d"));
  if (Name == QLatin1String("STOnWeb")) return kVendor;
  return kProduct;
}

// Both repositories get the same fonts: a bold 8-point Tahoma header and a regular 8-point Tahoma
// description. AdjustScreenTipWidth measures with the description font.
void SetTipFonts(TdxBarScreenTipRepository* Repository) {
  QFont header(QStringLiteral("Tahoma"), 8);
  header.setBold(true);
  Repository->HeaderFont = header;
  Repository->DescriptionFont = QFont(QStringLiteral("Tahoma"), 8);
}

}  // namespace

// Computed at the first call and reused afterwards, so a later DPI change does not alter it.
int ScreenTipExtraWidth() {
  static const int extra = ScaleByDPI(30);
  return extra;
}

// Measures the description as one unwrapped line, adds the extra width and caps the sum at
// MaxTipWidth. With an extra width of 30, a 200-pixel line gives 230, while a 600-pixel line gives
// 500.
void AdjustScreenTipWidth(TdxBarScreenTip* Tip) {
  const int line = GetTextWidth(Tip->Repository()->DescriptionFont, Tip->Description);
  Tip->Width = std::min(TScreenTipsDM::MaxTipWidth, line + ScreenTipExtraWidth());
}

TScreenTipsDM::TScreenTipsDM(QObject* Owner) : QObject(Owner) {
  setObjectName(QStringLiteral("ScreenTipsDM"));
  // Both repositories are made with the module as their parent.
  AppButtonsTips = new TdxBarScreenTipRepository(this);
  AppButtonsTips->setObjectName(QStringLiteral("AppButtonsTips"));
  ShutdownActionsScreenTips = new TdxBarScreenTipRepository(this);
  ShutdownActionsScreenTips->setObjectName(QStringLiteral("ShutdownActionsScreenTips"));
  // Fonts are set before any tip is sized, since AdjustScreenTipWidth reads the repository's
  // description font.
  SetTipFonts(AppButtonsTips);
  SetTipFonts(ShutdownActionsScreenTips);
  // Each application tip is headed by its own object name, which stays its header until something
  // else replaces it.
  for (const TipText& text : kAppButtonTips) {
    TdxBarScreenTip* tip = AppButtonsTips->Add(QLatin1String(text.Name));
    tip->Header = tip->objectName();
  }
  // Action tips are headed by the table's header text instead; for example, STRebootAction shows
  // Reboot.
  for (const ActionTipText& text : kActionTips) ShutdownActionsScreenTips->Add(QLatin1String(text.Name))->Header = QLatin1String(text.Header);
  // Descriptions and widths come only after every tip of both tables exists. DataModuleCreate
  // finds tips by name through Tip, which returns null for a name not yet added.
  DataModuleCreate();
}

TScreenTipsDM::~TScreenTipsDM() = default;

void TScreenTipsDM::DataModuleCreate() {
  // A description without %1 is copied unchanged, including an empty one. Otherwise %1 becomes the
  // value Argument picks for the tip's name; for STCheckForUpdates that is the version string.
  for (const TipText& text : kAppButtonTips) {
    TdxBarScreenTip* tip = Tip(QLatin1String(text.Name));
    QString description = QString::fromUtf8(text.Description);
    // The contains check keeps QString::arg from running on text that has no placeholder.
    if (description.contains(QLatin1String("%1"))) description = description.arg(Argument(tip->objectName()));
    tip->Description = description;
  }
  // Action descriptions have no placeholder and are copied as they stand.
  for (const ActionTipText& text : kActionTips) Tip(QLatin1String(text.Name))->Description = QString::fromUtf8(text.Description);
  // Widths are fitted last, once every description is final, because each width follows its
  // description's text.
  AdjustScreenTipWidths(AppButtonsTips);
  AdjustScreenTipWidths(ShutdownActionsScreenTips);
}

// Refits every tip of the repository from its current description and the repository's description
// font.
void TScreenTipsDM::AdjustScreenTipWidths(TdxBarScreenTipRepository* Repository) {
  for (TdxBarScreenTip* tip : Repository->Items()) AdjustScreenTipWidth(tip);
}

// Searches the application repository first, then the action repository, matching direct children
// by object name. The first match wins, and null means neither repository holds the name.
TdxBarScreenTip* TScreenTipsDM::Tip(const QString& Name) const {
  for (TdxBarScreenTipRepository* repository : {AppButtonsTips, ShutdownActionsScreenTips})
    if (auto* tip = repository->findChild<TdxBarScreenTip*>(Name, Qt::FindDirectChildrenOnly)) return tip;
  return nullptr;
}

// Returns null before CreateScreenTipsDM and after FreeScreenTipsDM.
TScreenTipsDM* ScreenTipsDM() { return g_screenTips; }

void CreateScreenTipsDM() {
  // A second call keeps the existing module instead of making another.
  if (!g_screenTips) g_screenTips = new TScreenTipsDM;
}

void FreeScreenTipsDM() {
  // Resetting the pointer makes ScreenTipsDM return null and lets a later CreateScreenTipsDM make
  // a new module.
  delete g_screenTips;
  g_screenTips = nullptr;
}
