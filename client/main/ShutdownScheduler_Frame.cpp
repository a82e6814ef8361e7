/*
 * Adds to the shared scheduler frame a machine queue grid beside the calendar, a results summary
 * panel over the status panel, and status lines for the task's type and details. Selecting a task
 * loads its queue through the network manager, one load at a time; when the load returns, the
 * frame expands the grid's groups, points the results display at the task and refreshes the
 * summary. Machines reach a task by dragging them from the registered tree lists or through a
 * wizard, and leave it after a confirmation; both changes run as runnables on the threads manager.
 * The constructor registers with the database, preference and results managers, and the destructor
 * unregisters, deleting the grid before the queue source it reads.
 */
#include "ShutdownScheduler_Frame.h"

#include <QAction>
#include <QApplication>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

#include "ClientSchedulePayloads_Unit.h"
#include "GraphicUtils_Unit.h"
#include "Images_DataModule.h"
#include "MachineQueueRunnables_Unit.h"
#include "MessageBox_Form.h"
#include "ShutdownConstants_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"
#include "TGridSkinnedPopupMenus_Unit.h"
#include "TInterface_Unit.h"
#include "TPrefGroupCalendarWorkWeek_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerDataSources_Unit.h"
#include "TShutdownResultsPanel_Unit.h"
#include "TShowAddToQueueWizardRunnable_Unit.h"
#include "TThreadsManager_Unit.h"
#include "widgets/Grid.h"
#include "widgets/GridPopupMenu.h"
#include "widgets/SchedulerDateNavigator.h"
#include "widgets/SkinData.h"
#include "widgets/VirtualTreeList.h"

namespace {

// Preference group names. The constructor and destructor add and remove a listener for each group
// that exists, and PreferencesChanged tells the groups apart by comparing names with these.
const QString SchedulingAreaGroup = QStringLiteral("Scheduling Area Presentation");
const QString NavigatorGroup = QStringLiteral("Date Navigator Presentation");
const QString WorkWeekGroup = QStringLiteral("Calendar Work Week");
const QString EmailGroup = QStringLiteral("Email Notifications");
// Texts for the empty grid: the first while no task is selected or the database is closed, the
// second once a task is selected.
const QString NoTaskText = QStringLiteral("Select task to view its machines");
const QString NoMachinesText = QStringLiteral("There are no machines to display.");
// Least width of the results panel. PlaceResultsPanel takes the panel's own width when that is
// wider.
constexpr int ResultsPanelWidth = 200;

// A Null or empty value counts as False.
bool BoolField(const TcxSchedulerEvent* Event, const char* Name) {
  const QVariant value = Event->GetCustomFieldValue(QString::fromLatin1(Name));
  return value.isValid() && !value.isNull() && value.toBool();
}

QVariant Field(const TcxSchedulerEvent* Event, const char* Name) {
  return Event->GetCustomFieldValue(QString::fromLatin1(Name));
}

bool HasValue(const QVariant& Value) { return Value.isValid() && !Value.isNull(); }

QString YesNo(bool Value) { return Value ? QStringLiteral("Yes") : QStringLiteral("No"); }

// The task's action type, -1 when it has none.
int ActionTypeOf(const TcxSchedulerEvent* Event) {
  // An empty string counts as no type, just as a missing value does. A stored value that converts
  // to an int and passes IsValidActionType is returned. A non-number or an invalid type gives -1,
  // which callers treat as no type.
  const QVariant type = Field(Event, "ActionType");
  if (!HasValue(type) || type.toString().isEmpty()) return -1;
  bool ok = false;
  const int value = type.toInt(&ok);
  return ok && IsValidActionType(value) ? value : -1;
}

// What the results pane shows of a task.
TDisplayedEventData DisplayedEventOf(TcxSchedulerEvent* Task) {
  TDisplayedEventData data;
  data.Caption = Task->GetCaption();
  data.ServerID = TaskServerID(Task);
  data.IsRecurring = IsRecurringTask(Task);
  data.Start = Task->GetStart();
  return data;
}

// False when there is no manager or the group is not registered, so only a registered group's
// setting is read.
bool PreferenceBool(const QString& Group, const QString& Name) {
  TPreferencesManager* preferences = TPreferencesManager::GetInstance();
  return preferences && preferences->FindGroup(Group) && preferences->GetBooleanPreference(Group, Name);
}

}  // namespace

// Appends lines of the form "Name:=Value". GetStatusInfo splits each line at its first '=', so the
// name keeps its trailing colon: "Time Out:=30 sec" becomes the record ("Time Out:", "30 sec").
void GetTaskDetails(int ActionType, const TcxSchedulerEvent* Event, QStringList& Lines) {
  auto add = [&Lines](const QString& Name, const QString& Value) {
    Lines.append(QStringLiteral("%1:=%2").arg(Name, Value));
  };
  // Power-like types are two runs of the enum, atShutdown through atLockDevices and atWakeOnLAN
  // through atSleep, so this test depends on the enum's order.
  const bool power = (ActionType >= atShutdown && ActionType <= atLockDevices) ||
                     (ActionType >= atWakeOnLAN && ActionType <= atSleep);
  if (power) {
    // The time-out line needs the time-out flag and a stored value. The Allow Cancel line also
    // needs the dialog flag, because cancelling only applies while the dialog is shown.
    if (BoolField(Event, "ShutdownEnableTimeout")) {
      const QVariant timeout = Field(Event, "ShutdownTimeOut");
      if (HasValue(timeout)) add(QStringLiteral("Time Out"), QStringLiteral("%1 sec").arg(timeout.toInt()));
      if (BoolField(Event, "ShutdownShowDialog"))
        add(QStringLiteral("Allow Cancel"), YesNo(BoolField(Event, "ShutdownAllowCancel")));
    }
    // Inside the power block, only types ordered at or below atLogOff get the Force line.
    if (ActionType <= atLogOff) add(QStringLiteral("Force"), YesNo(BoolField(Event, "ShutdownForceOperation")));
  }
  if (ActionType == atSendMessage && BoolField(Event, "SendMsgAutoClose")) {
    const QVariant timeout = Field(Event, "SendMsgAutoCloseTimeout");
    if (HasValue(timeout)) add(QStringLiteral("Time Out"), QStringLiteral("%1 sec").arg(timeout.toInt()));
  }
  // A per-task override uses the task's own EmailEnable flag. Without an override, the global
  // notification preference decides.
  const bool email = BoolField(Event, "EmailOverrideNotifications")
                         ? BoolField(Event, "EmailEnable")
                         : PreferenceBool(EmailGroup, QStringLiteral("EnableNotifications"));
  add(QStringLiteral("Send e-mail"), YesNo(email));
}

// Returns an index into FTaskResultImages: 1 info, 2 warning, 3 error, 4 cancel. Errors are
// checked before cancellations. With 5 machines: no problems gives 1, 5 errors gives 3, 5
// cancellations and no errors gives 4, and 2 errors with 1 warning gives 2.
int TaskResultImageIndex(int Machines, int Errors, int Warnings, int Cancellations) {
  if (Errors == 0 && Warnings == 0 && Cancellations == 0) return 1;
  if (Errors == Machines) return 3;
  if (Cancellations == Machines) return 4;
  return 2;
}

// Results notifications for the frame.
class TShutdownSchedulerFrame::TResultsListener : public TInterface, public IClientExecutionResultsChangeListener {
 public:
  TINTERFACE_IMPLEMENTS(IClientExecutionResultsChangeListener)
  explicit TResultsListener(TShutdownSchedulerFrame* Frame) : FFrame(Frame) {}
  void NewResult(int TaskServerID, const TExecutionResultInfo&) override { FFrame->ResultsChanged(TaskServerID); }
  void ResultsDeleted(int TaskServerID, const std::vector<int>&) override { FFrame->ResultsChanged(TaskServerID); }

 private:
  TShutdownSchedulerFrame* FFrame;
};

// A null Results falls back to the manager's singleton. A null Queue falls back to the network
// manager's sink. Without any sink, FQueueSource stays empty and the grid is bound to a null
// source.
TShutdownSchedulerFrame::TShutdownSchedulerFrame(QWidget* Owner, TClientScheduleManager* Manager,
                                                 TClientExecutionResultsManager* Results,
                                                 TServerMachineQueueModelSink* Queue)
    : TBaseSchedulerFrame(Owner, Manager),
      FResults(Results ? Results : TClientExecutionResultsManager::Instance()),
      FResultsListener(std::make_unique<TResultsListener>(this)) {
  setObjectName(QStringLiteral("ShutdownSchedulerFrame"));
  if (!Queue)
    if (TClientNetworkManager* network = TClientNetworkManager::Instance()) Queue = network->MachineQueueSink();
  if (Queue) FQueueSource = std::make_unique<TServerMachineQueueDataSource>(Queue);

  // The pictures of the status panel and of the results panel.
  EventStatusImages.Clear();
  // The order matters. GetStatusInfo shows picture type + 1, so entry 0 (the completed clock) is
  // the picture for a task without a type, and each later entry matches an action type in enum
  // order. AddEmpty keeps the indexes aligned when a resource fails to load.
  for (const char* name :
       {"SCHEDULER_ClockCompletedSchedule_40", "SHUTDOWNAPP_Shutdown_40", "SHUTDOWNAPP_Reboot_40",
        "SHUTDOWNAPP_LogOff_40", "SHUTDOWNAPP_LockDevices_40", "SHUTDOWNAPP_UnlockDevices_40", "SHUTDOWNAPP_Abort_40",
        "SHUTDOWNAPP_WOL_40", "SHUTDOWNAPP_HIBERNATE_40", "SHUTDOWNAPP_SLEEP_40", "SHUTDOWNAPP_LockWorkstation_40",
        "SHUTDOWNAPP_SendMessage_40"})
    if (AddResourceToImageList(&EventStatusImages, QString::fromLatin1(name)) < 0) EventStatusImages.AddEmpty();
  // Entry 0 is used for a task that never ran. Entries 1 to 4 match the values of
  // TaskResultImageIndex.
  for (const char* name : {"SCHEDULER_EmptyTaskResult_24", "BASEAPP_Info_24", "BASEAPP_Warning_24",
                           "BASEAPP_Error_24", "BASEAPP_Cancel_24"})
    if (AddResourceToImageList(&FTaskResultImages, QString::fromLatin1(name)) < 0) FTaskResultImages.AddEmpty();

  Action(QStringLiteral("GotoToday"))->setText(tr("Today"));
  // Builds FGrid, FQueueView and the toolbars. The last line of the constructor and every later
  // handler depend on them.
  CreateQueuePanel();

  TSchedulerControl* scheduler = Scheduler();
  scheduler->OnCustomDrawEvent = [this](TcxSchedulerEvent* Event, TSchedulerEventDrawInfo& Info) {
    CustomDrawEvent(Event, Info);
  };
  scheduler->OnKeyDown = [this](QKeyEvent* Event, bool& Handled) { SchedulerKeyDown(Event, Handled); };
  scheduler->OnDragOver = [this](QDragMoveEvent* Event, const TSchedulerHitInfo& Hit, QObject* Source, bool& Accept) {
    DragOverScheduler(Event, Hit, Source, Accept);
  };
  scheduler->OnDragDrop = [this](QDropEvent* Event, const TSchedulerHitInfo& Hit, QObject* Source) {
    // A drag within this program names its tree list in its data.
    if (!IsMachineTree(Source)) Source = TcxVirtualTreeList::DragSource(Event->mimeData());
    DropOnScheduler(Hit, Source);
  };
  // AddMachinesAction calls this hook after asking about occurrence or series. Callers may replace
  // it.
  OnShowAddToQueueWizard = [](const TTaskTarget& Target, bool OccurrenceOnly) {
    ShowAddToQueueWizard(Target, OccurrenceOnly);
  };

  // Records the registration, so the destructor only removes a listener that was actually added.
  if (TBaseDatabaseManager* databases = ClientDatabaseManager()) {
    databases->AddDataDBListener(this);
    FDatabaseListening = true;
  }
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
    for (const QString& group : {SchedulingAreaGroup, NavigatorGroup, WorkWeekGroup, EmailGroup})
      if (preferences->FindGroup(group)) preferences->AddListener(group, this, true);
  // Registered last, after the frame is fully built, because results notifications call back into
  // the frame.
  if (FResults) FResults->AddListener(FResultsListener.get());
  FQueueView->SetEmptyText(NoTaskText);
}

TShutdownSchedulerFrame::~TShutdownSchedulerFrame() {
  // The grid goes before the queue's source; its view unbinds itself.
  FQueueView->TreeView()->removeEventFilter(this);
  delete FGrid;
  FGrid = nullptr;
  // Left null so that eventFilter, SelectionChanged and UpdateActions, which test FQueueView, do
  // nothing if they are reached during destruction.
  FQueueView = nullptr;
  if (FDatabaseListening)
    if (TBaseDatabaseManager* databases = ClientDatabaseManager()) databases->RemoveDataDBListener(this);
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
    for (const QString& group : {SchedulingAreaGroup, NavigatorGroup, WorkWeekGroup, EmailGroup})
      if (preferences->FindGroup(group)) preferences->RemoveListener(group, this);
  if (FResults) FResults->RemoveListener(FResultsListener.get());
}

// ---- The machine queue panel -------------------------------------------

void TShutdownSchedulerFrame::CreateQueuePanel() {
  // The side panel from the base frame receives a vertical layout: the caption bar on top, then
  // the grid.
  QWidget* side = SchedulerControlsPanel();
  auto* layout = new QVBoxLayout(side);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Add, Remove, Clear, Full Expand, Full Collapse.
  const QList<QAction*> actions = CreateQueueActions();
  // The first three actions (Add, Remove, Clear) become the toolbar buttons.
  layout->addWidget(CreateQueueBar(side, actions.mid(0, 3)));
  // The panel is never narrower than its caption beside the buttons.
  side->setMinimumWidth(FToolbar->sizeHint().width() + FToolbarButtons->sizeHint().width());
  CreateQueueGrid(side);
  // Stretch 1 lets the grid take all the height below the bar.
  layout->addWidget(FGrid, 1);
  CreateQueueMenus(actions);
}

QList<QAction*> TShutdownSchedulerFrame::CreateQueueActions() {
  const QString category = QStringLiteral("MachineQueue");
  // Registers the action under the MachineQueue category. An empty hint leaves the default tooltip
  // in place.
  auto add = [this, &category](const QString& Caption, const QString& Hint, std::function<void()> Run) {
    QAction* action = AddAction(Caption, category, std::move(Run));
    if (!Hint.isEmpty()) action->setToolTip(Hint);
    return action;
  };
  QAction* addMachines = add(tr("Add Machine(s)..."), tr("Add Machine(s)"), [this] { AddMachinesAction(); });
  QAction* remove = add(tr("Remove Machine(s)"), QString(), [this] { RemoveSelectedMachines(); });
  // Window context keeps the shortcut live while focus moves among the frame's widgets.
  // eventFilter gives it the Del key and takes the key away again.
  remove->setShortcutContext(Qt::WindowShortcut);
  QAction* clear = add(tr("Clear Machine Queue"), QString(), [this] { ClearMachineQueue(); });
  QAction* showResults = add(tr("Show Results"), tr("Show execution results"), [this] { ShowResultsAction(); });
  // Goes into the task popup menu rather than the queue's menu. It aborts the selected tasks,
  // handing the manager the selection in reverse order, and does nothing without a manager.
  QAction* abort = AddAction(tr("Abort"), QStringLiteral("EventPopupMenu"), [this] {
    if (!Manager()) return;
    QList<TcxSchedulerEvent*> events = Scheduler()->SelectedEvents();
    std::reverse(events.begin(), events.end());
    Manager()->AbortTasks(events);
  });
  QAction* expand = add(tr("Full Expand"), QString(), [this] { FQueueView->FullExpand(); });
  QAction* collapse = add(tr("Full Collapse"), QString(), [this] { FQueueView->FullCollapse(); });
  if (QMenu* menu = EventMenu()) {
    const QList<QAction*> items = menu->actions();
    // Both items go before the menu's third item, or at the end when the menu has two items or
    // fewer, because QWidget::insertAction appends when given a null action.
    QAction* before = items.size() > 2 ? items.at(2) : nullptr;
    menu->insertAction(before, abort);
    // Beside Abort, so that the task's results pane opens from the task's
    // menu, by the Menu key too; the action keeps its own enabling.
    menu->insertAction(before, showResults);
  }
  // Loads one 16x16 resource into a throwaway list and uses its first icon. A missing resource
  // leaves the action without an icon.
  auto picture = [](QAction* Action, const char* Name) {
    TImageList images(16, 16);
    if (AddResourceToImageList(&images, QString::fromLatin1(Name)) >= 0) Action->setIcon(images.GetIcon(0));
  };
  picture(addMachines, "BASEAPP_AddMachine_16");
  picture(remove, "BASEAPP_Delete_16");
  picture(clear, "BASEAPP_Eraser_16");
  // The order is relied on. Entries 0 to 2 are the toolbar buttons and the first section of the
  // grid's menu; entries 3 and 4 follow the separator. Show Results and Abort live only in the
  // task menu.
  return {addMachines, remove, clear, expand, collapse};
}

QWidget* TShutdownSchedulerFrame::CreateQueueBar(QWidget* Side, const QList<QAction*>& Buttons) {
  // The caption bar and the buttons bar, the buttons at the right end.
  auto* dock = new QWidget(Side);
  dock->setObjectName(QStringLiteral("MachineQueueDock"));
  auto* dockLayout = new QHBoxLayout(dock);
  dockLayout->setContentsMargins(0, 0, 0, 0);
  dockLayout->setSpacing(0);
  // FToolbar holds only the bold caption, and FToolbarButtons holds the icon buttons.
  FToolbar = new QToolBar(dock);
  FToolbar->setObjectName(QStringLiteral("MachineQueueToolbar"));
  auto* caption = new QLabel(tr("Machine Queue"), FToolbar);
  caption->setObjectName(QStringLiteral("MachineQueueCaption"));
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  FToolbar->addWidget(caption);
  FToolbarButtons = new QToolBar(dock);
  FToolbarButtons->setObjectName(QStringLiteral("MachineQueueToolbarButtons"));
  FToolbarButtons->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (QToolBar* bar : {FToolbar, FToolbarButtons}) {
    bar->setIconSize(QSize(16, 16));
    bar->setContentsMargins(0, 0, 0, 0);
    bar->layout()->setSpacing(0);
  }
  for (QAction* button : Buttons) FToolbarButtons->addAction(button);
  // The caption gives way to the buttons.
  FToolbar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The buttons' bar never shrinks below its preferred width. With the Ignored policy and stretch
  // 1, the caption bar takes whatever width is left and may shrink to nothing.
  FToolbarButtons->setMinimumWidth(FToolbarButtons->sizeHint().width());
  dockLayout->addWidget(FToolbar, 1);
  dockLayout->addWidget(FToolbarButtons);
  return dock;
}

void TShutdownSchedulerFrame::CreateQueueGrid(QWidget* Side) {
  FGrid = new TcxGrid(Side);
  FGrid->setObjectName(QStringLiteral("grMachineQueue"));
  FQueueView = FGrid->CreateView(QStringLiteral("grMachineQueueView"));
  // Item IDs 0 and 1 tie the Group and Machine columns to the queue source's fields. The Group
  // column stays hidden and serves only to group the rows, sorted descending.
  TcxGridColumn* group = FQueueView->CreateColumn(QStringLiteral("Group"), tr("Group"));
  group->SetItemID(0);
  TcxGridColumn* machine = FQueueView->CreateColumn(QStringLiteral("Machine"), tr("Machine"));
  machine->SetItemID(1);
  group->SetVisible(false);
  group->SetGroupIndex(0);
  group->SetSortOrder(TcxSortOrder::Descending);
  FQueueView->SetReadOnly(true);
  FQueueView->SetMultiSelect(true);
  FQueueView->SetGroupByBoxVisible(false);
  FQueueView->SetGroupRowsBold(true);
  FQueueView->OnSelectionChanged = [this](TcxGridTableView*) { UpdateActions(); };
  // A drag is accepted only while a task is selected and the drag names one of the registered tree
  // lists in its data.
  FQueueView->OnDragOver = [this](QDragMoveEvent* Event, const QModelIndex&, bool& Accept) {
    Accept = SelectedTask() && IsMachineTree(TcxVirtualTreeList::DragSource(Event->mimeData()));
  };
  FQueueView->OnDragDrop = [this](QDropEvent* Event, const QModelIndex&) {
    // The dropped machines go to the first selected calendar task. SelectedMachines reads the
    // trees' selection, not the drag data.
    if (!SelectedTask() || !IsMachineTree(TcxVirtualTreeList::DragSource(Event->mimeData()))) return;
    const QList<TcxSchedulerEvent*> selected = Scheduler()->SelectedEvents();
    if (!selected.isEmpty()) AddMachinesToTask(selected.first());
  };
  FQueueView->SetDataSource(FQueueSource.get());
  // The rows come through the mirror: a load's before the load returns (the
  // server answers it once the connection's callbacks are through), the
  // queue's later changes at any time. Its groups are opened as they come,
  // and what the actions allow follows the rows.
  QAbstractItemModel* rows = FQueueView->Model();
  // Only arriving rows re-expand the groups, and only when the view is grouped. Removals merely
  // re-enable the actions.
  auto rowsChanged = [this](bool Added) {
    if (Added && !FQueueView->GroupedColumns().isEmpty()) FQueueView->FullExpand();
    UpdateActions();
  };
  connect(rows, &QAbstractItemModel::modelReset, this, [rowsChanged] { rowsChanged(true); });
  connect(rows, &QAbstractItemModel::rowsInserted, this, [rowsChanged] { rowsChanged(true); });
  connect(rows, &QAbstractItemModel::rowsRemoved, this, [rowsChanged] { rowsChanged(false); });
  // Lets eventFilter move the Del shortcut when the grid gains or loses focus.
  FQueueView->TreeView()->installEventFilter(this);
}

// The grid's menus.
void TShutdownSchedulerFrame::CreateQueueMenus(const QList<QAction*>& Actions) {
  auto* rowsMenu = new QMenu(this);
  rowsMenu->setObjectName(QStringLiteral("pmMachineQueue"));
  // Two sections: the three queue commands, then Full Expand and Full Collapse.
  rowsMenu->addActions(Actions.mid(0, 3));
  rowsMenu->addSeparator();
  rowsMenu->addActions(Actions.mid(3));
  FGridMenus = new TcxGridPopupMenu(FGrid);
  // The menu opens over cells, group rows and the empty area of the grid.
  FGridMenus->AddPopupMenu(rowsMenu, FQueueView, ghtCell | ghtGroupRow | ghtNone);
  AttachGridPopupMenus(this, FGridMenus, FQueueView);
}

// Replaces the list. The trees are kept as guarded pointers, so a deleted tree reads as null and
// every loop skips it.
void TShutdownSchedulerFrame::SetMachineTrees(const QList<TcxVirtualTreeList*>& Trees) {
  FTrees.clear();
  for (TcxVirtualTreeList* tree : Trees) FTrees.append(tree);
}

// Matches by identity against the registered trees. Null, or any other object, gives false.
bool TShutdownSchedulerFrame::IsMachineTree(QObject* Source) const {
  if (!Source) return false;
  for (const QPointer<TcxVirtualTreeList>& tree : FTrees)
    if (tree && tree.data() == Source) return true;
  return false;
}

// A set OnGetSelectedMachines hook wins. Otherwise the IDs of selected machine nodes are collected
// across all trees in order, skipping non-machine nodes, negative IDs and repeats. For example,
// tree A selects 7 and 9 and tree B selects 9 and 4: the result is [7, 9, 4].
QList<int> TShutdownSchedulerFrame::SelectedMachines() const {
  if (OnGetSelectedMachines) return OnGetSelectedMachines();
  QList<int> machines;
  QSet<int> taken;
  for (const QPointer<TcxVirtualTreeList>& tree : FTrees) {
    if (!tree) continue;
    for (const QModelIndex& node : tree->SelectedNodes()) {
      auto* link = dynamic_cast<TServerLinkModelNode*>(static_cast<TBaseServerModelNode*>(tree->NodeRecord(node)));
      if (!link || link->Kind != netMachine || link->EntryID < 0 || taken.contains(link->EntryID)) continue;
      taken.insert(link->EntryID);
      machines.append(link->EntryID);
    }
  }
  return machines;
}

// ---- Drawing and keys --------------------------------------------------

void TShutdownSchedulerFrame::CustomDrawEvent(TcxSchedulerEvent* Event, TSchedulerEventDrawInfo& Info) {
  const int type = ActionTypeOf(Event);
  // A task without a valid type keeps the default drawing.
  if (type < 0) return;
  // Both the color table and the pictogram list are indexed by action type.
  Info.LabelColor = TColorToQColor(TColor(ActionTypeColors[type]));
  if (TImagesDM* images = ImagesDM()) Info.Picture = images->ActionPictograms.GetImage(type);
  // In the time grid, a reserved picture area is handed over as PictureShift and the area itself
  // is cleared.
  if (Info.View == TSchedulerViewKind::TimeGrid && Info.PictureAreaWidth > 0) {
    Info.PictureShift = Info.PictureAreaWidth;
    Info.PictureAreaWidth = 0;
  }
}

// Delete and Insert are always swallowed, so the calendar neither deletes nor inserts tasks from
// the keyboard. The return stops the later tests.
void TShutdownSchedulerFrame::SchedulerKeyDown(QKeyEvent* Event, bool& Handled) {
  if (Event->key() == Qt::Key_Delete || Event->key() == Qt::Key_Insert) {
    Handled = true;
    return;
  }
  // Ctrl+C, Ctrl+V and Ctrl+X: the calendar has no clipboard.
  if ((Event->modifiers() & Qt::ControlModifier) &&
      (Event->key() == Qt::Key_C || Event->key() == Qt::Key_V || Event->key() == Qt::Key_X))
    Handled = true;
  const QString text = Event->text();
  // Also swallowed when the key's text is one of these three control characters, whatever its key
  // code.
  if (text.size() == 1 && (text.at(0) == QChar(3) || text.at(0) == QChar(22) || text.at(0) == QChar(24)))
    Handled = true;
}

// Watches two objects: the status panel that holds the results panel, and the grid's tree view.
// Events are always passed on to the base filter and its answer is returned, so nothing is
// swallowed here.
bool TShutdownSchedulerFrame::eventFilter(QObject* Watched, QEvent* Event) {
  if (FResultsPanel && Watched == FResultsPanel->parentWidget()) {
    // Keeps the results panel docked at the right edge as the status panel resizes.
    if (Event->type() == QEvent::Resize) PlaceResultsPanel();
    // The status lines are made anew for each task: the results panel stays
    // over them.
    if (Event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(Event)->child() != FResultsPanel)
      FResultsPanel->raise();
  }
  if (FQueueView && Watched == FQueueView->TreeView()) {
    // The Del shortcut belongs to "Remove Machine(s)" while the grid has the
    // focus, else to "Delete".
    QAction* remove = Action(QStringLiteral("RemoveMachines"));
    // On focus, Delete loses the Del key and Remove Machine(s) takes it, so the two shortcuts
    // never clash. On focus loss, Remove Machine(s) gives the key up.
    if (Event->type() == QEvent::FocusIn) {
      Action(QStringLiteral("Delete"))->setShortcut(QKeySequence());
      remove->setShortcut(QKeySequence(Qt::Key_Delete));
    } else if (Event->type() == QEvent::FocusOut) {
      remove->setShortcut(QKeySequence());
    }
  }
  return TBaseSchedulerFrame::eventFilter(Watched, Event);
}

// ---- Status, selection and actions -------------------------------------

void TShutdownSchedulerFrame::GetStatusInfo(TSchedulerControl* Control, int& ImageIndex,
                                            QList<TStatusPanelInfoRecord>& Records, QString& Subtitle,
                                            QString& Title) {
  // The base fills the common records. Task details are added only when exactly one task is
  // selected.
  TBaseSchedulerFrame::GetStatusInfo(Control, ImageIndex, Records, Subtitle, Title);
  const QList<TcxSchedulerEvent*> selected = Control->SelectedEvents();
  if (selected.size() != 1) return;
  TcxSchedulerEvent* task = selected.first();
  const int type = ActionTypeOf(task);
  // -1 becomes 0, the completed-clock picture, matching the order of EventStatusImages.
  ImageIndex = type + 1;
  if (type < 0) return;
  Records.prepend({tr("Task Type:"), QString::fromUtf16(ActionTypeNames[type])});
  QStringList lines;
  GetTaskDetails(type, task, lines);
  for (const QString& line : std::as_const(lines)) {
    // Splits at the first '=': "Force:=Yes" gives "Force:" and "Yes". The names from
    // GetTaskDetails contain no '='.
    const qsizetype split = line.indexOf(QLatin1Char('='));
    Records.append({line.left(split), line.mid(split + 1)});
  }
}

void TShutdownSchedulerFrame::AttachPanels(TStatusPanel* Panel) {
  TBaseSchedulerFrame::AttachPanels(Panel);
  // The results panel is a child of the status panel and stays hidden until a task with results is
  // shown. The filter installed below handles resizing and keeps the panel raised.
  FResultsPanel = new TShutdownResultsPanel(Panel, &FTaskResultImages);
  FResultsPanel->setObjectName(QStringLiteral("ResultsPanel"));
  FResultsPanel->hide();
  Panel->installEventFilter(this);
  PlaceResultsPanel();
}

void TShutdownSchedulerFrame::DetachPanels(TStatusPanel* Panel) {
  // The filter is removed before the panel is deleted, and the pointer is cleared so later calls
  // skip the panel. The base detach runs last.
  Panel->removeEventFilter(this);
  delete FResultsPanel;
  FResultsPanel = nullptr;
  TBaseSchedulerFrame::DetachPanels(Panel);
}

// For example, with a status panel 800 wide and a results panel 150 wide, the width is 200 and the
// panel sits at x = 600. The status lines reserve 200 while the panel is visible and 0 while it is
// hidden.
void TShutdownSchedulerFrame::PlaceResultsPanel() {
  if (!FResultsPanel) return;
  QWidget* panel = FResultsPanel->parentWidget();
  // The panel widens itself to what its run shows; the status lines keep
  // out from under it.
  const int width = std::max(ResultsPanelWidth, FResultsPanel->width());
  FResultsPanel->setGeometry(panel->width() - width, 0, width, panel->height());
  if (auto* status = qobject_cast<TStatusPanel*>(panel)) status->SetRightReserve(FResultsPanel->isHidden() ? 0 : width);
}

void TShutdownSchedulerFrame::SelectionChanged() {
  if (!FQueueView) return;
  TcxSchedulerEvent* task = SelectedTask();
  // Nested inside a load that is waiting, ShowTaskMachines only records the task. The base update
  // is then left to the outer call, which runs it once the last selected task's queue is shown.
  FQueueView->SetEmptyText(task ? NoMachinesText : NoTaskText);
  // Selected while a queue load waits: the status panel and the actions
  // follow with the rest, once that load shows the task.
  const bool shownLater = FQueueLoading;
  ShowTaskMachines(task);
  if (!shownLater) TBaseSchedulerFrame::SelectionChanged();
}

bool TShutdownSchedulerFrame::LoadMachineQueue(int ServerID) {
  TClientNetworkManager* network = TClientNetworkManager::Instance();
  // False without a network manager. Otherwise the load returns once the server has answered; -1
  // asks for no task's queue.
  return network && network->LoadMachineQueue(ServerID);
}

void TShutdownSchedulerFrame::ShowTaskMachines(TcxSchedulerEvent* Event) {
  // Read before the load: callbacks that arrive while it waits for the
  // server may change the schedule, and the calendar's list with the event.
  std::optional<TDisplayedEventData> task;
  // Copies caption, ID, recurrence and start, so later steps never touch an event that the nested
  // callbacks may have deleted.
  if (Event) task = DisplayedEventOf(Event);
  if (FQueueLoading) {
    // Selected while a load waits for the server: that load goes on to
    // this task once the server has answered, and shows this task alone.
    FTaskSelectedMeanwhile = true;
    FTaskToShowNext = std::move(task);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Clears the loading flag and restores the cursor on every way out of this method.
  struct TRestore {
    bool& Loading;
    ~TRestore() {
      Loading = false;
      QApplication::restoreOverrideCursor();
    }
  } restore{FQueueLoading};
  // One load at a time, each sent once the server has answered the one
  // before: the connection's queue ends as the last selected task's, and
  // nothing of a task that a later selection overtook is shown.
  FQueueLoading = true;
  bool loaded = LoadMachineQueue(task ? task->ServerID : -1);
  // Each selection made during a wait overwrites FTaskToShowNext, so only the latest is loaded.
  // For example, select A, then B and C while A loads: the loop loads C once and ends with task =
  // C. loaded reflects only the last load.
  while (FTaskSelectedMeanwhile) {
    FTaskSelectedMeanwhile = false;
    task = std::exchange(FTaskToShowNext, std::nullopt);
    loaded = LoadMachineQueue(task ? task->ServerID : -1);
  }
  // Cleared before the steps below, so a selection made during them starts a load of its own.
  FQueueLoading = false;
  // After a failed last load, the groups, the results display and the summary panel stay as they
  // were.
  if (!loaded) return;
  if (!FQueueView->GroupedColumns().isEmpty()) FQueueView->FullExpand();
  // The results display follows the selection only while it is linked with the scheduler.
  if (task && FResults)
    if (TExecutionResultsDisplayController* display = FResults->GetDisplayController())
      if (display->GetLinkWithScheduler()) display->SetDisplayedEvent(&*task);
  ShowResultsSummary(task ? task->ServerID : -1);
}

void TShutdownSchedulerFrame::ShowResultsSummary(int ServerID) {
  if (!FResultsPanel) return;
  if (ServerID == -1 || !FResults) {
    FResultsPanel->hide();
    PlaceResultsPanel();
    return;
  }
  FResultsPanel->show();
  PlaceResultsPanel();
  FResultsPanel->raise();
  const TTaskResultsSummary summary = FResults->GetTaskResultsSummary(ServerID);
  // A task that never ran shows picture 0 and zero counts.
  if (summary.Count == 0) {
    FResultsPanel->ShowResults(0, tr("The task has never been run."), 0, 0, 0, 0);
    PlaceResultsPanel();
    return;
  }
  const QString start =
      QLocale::system().toString(DateTimeOfOleDate(summary.LastStartDate), QLocale::ShortFormat);
  // One run gives "Run 1 time - <start>"; three runs give "Run 3 times. Last in <start>", the
  // start being the last run's date in the system's short format.
  const QString text = summary.Count == 1 ? tr("Run 1 time - %1").arg(start)
                                          : tr("Run %1 times. Last in %2").arg(summary.Count).arg(start);
  FResultsPanel->ShowResults(
      TaskResultImageIndex(summary.MachinesCount, summary.ErrorsCount, summary.WarningsCount, summary.CancelCount),
      text, summary.MachinesCount, summary.ErrorsCount, summary.WarningsCount, summary.CancelCount);
  PlaceResultsPanel();
}

void TShutdownSchedulerFrame::ResultsChanged(int TaskServerID) {
  TcxSchedulerEvent* task = SelectedTask();
  // The global function is named with :: because the parameter hides it.
  if (task && ::TaskServerID(task) == TaskServerID) ShowResultsSummary(TaskServerID);
}

void TShutdownSchedulerFrame::UpdateActions() {
  TBaseSchedulerFrame::UpdateActions();
  if (!FQueueView) return;
  // Every queue action needs an open data database and exactly one selected task. Remove also
  // needs rows and a selected row, and Clear needs rows.
  const bool add = IsDataDatabaseOpen() && Scheduler()->SelectedEventCount() == 1;
  const bool records = FQueueView->RecordCount() > 0;
  Action(QStringLiteral("AddMachines"))->setEnabled(add);
  Action(QStringLiteral("RemoveMachines"))->setEnabled(add && records && !FQueueView->SelectedRows().isEmpty());
  Action(QStringLiteral("ClearMachineQueue"))->setEnabled(add && records);
  Action(QStringLiteral("FullExpand"))->setEnabled(add);
  Action(QStringLiteral("FullCollapse"))->setEnabled(add);
}

void TShutdownSchedulerFrame::AddMachinesAction() {
  TcxSchedulerEvent* task = SelectedTask();
  if (!task) return;
  // Taken before the question, whose loop may see the schedule change.
  const TTaskTarget target = TaskTargetOf(task);
  bool occurrenceOnly = false;
  if (!AskOccurrenceOrSeries(task, TRecurrenceSelectionMode::Change, occurrenceOnly)) return;
  if (OnShowAddToQueueWizard) OnShowAddToQueueWizard(target, occurrenceOnly);
}

void TShutdownSchedulerFrame::ShowResultsAction() {
  TcxSchedulerEvent* task = SelectedTask();
  if (!task) return;
  // Points the display at the task whether or not it is linked with the scheduler, then signals
  // the owner to show the pane.
  if (FResults)
    if (TExecutionResultsDisplayController* display = FResults->GetDisplayController()) {
      const TDisplayedEventData data = DisplayedEventOf(task);
      display->SetDisplayedEvent(&data);
    }
  emit ShowResultsPaneRequested();
}

// A selected group row contributes all of its records. Repeats and negative records are dropped.
// For example, a group row holding records 0, 1 and 2, plus row 1 selected on its own, gives [0,
// 1, 2].
QList<int> TShutdownSchedulerFrame::SelectedQueueRecords() const {
  QList<int> records;
  QSet<int> taken;
  auto take = [&](int Record) {
    if (Record < 0 || taken.contains(Record)) return;
    taken.insert(Record);
    records.append(Record);
  };
  for (const QModelIndex& row : FQueueView->SelectedRows()) {
    if (FQueueView->IsGroupRow(row)) {
      for (int record : FQueueView->GroupRecords(row)) take(record);
    } else {
      take(FQueueView->RowRecordIndex(row));
    }
  }
  return records;
}

// Records outside the source's range and nodes that are not links are skipped. Machine IDs are not
// deduplicated.
QList<int> TShutdownSchedulerFrame::MachinesOfRecords(const QList<int>& Records) const {
  QList<int> machines;
  if (!FQueueSource) return machines;
  const int count = FQueueSource->GetRecordCount();
  for (int record : Records)
    if (record >= 0 && record < count)
      if (auto* node = dynamic_cast<TServerLinkModelNode*>(FQueueSource->GetNodeByRecord(record)))
        machines.append(node->EntryID);
  return machines;
}

void TShutdownSchedulerFrame::RemoveSelectedMachines() {
  TcxSchedulerEvent* task = SelectedTask();
  const QList<int> records = SelectedQueueRecords();
  if (!task || records.isEmpty()) return;
  // The task and its machines are taken before the questions: their loops
  // run the server's callbacks, which may change the queue (and with it the
  // rows) and the schedule.
  const TTaskTarget target = TaskTargetOf(task);
  const QList<int> machines = MachinesOfRecords(records);
  // The plural wording is used when more than one record is selected.
  if (!ConfirmRemoval(QStringLiteral("BASEAPP_Delete_32"), records.size() > 1, tr("machines"), tr("machine"))) return;
  RemoveMachinesOf(target, machines);
}

void TShutdownSchedulerFrame::ClearMachineQueue() {
  TcxSchedulerEvent* task = SelectedTask();
  if (!task) return;
  // Every machine the administrator sees when asked.
  const TTaskTarget target = TaskTargetOf(task);
  QList<int> records;
  // Every record the grid holds when the question is asked.
  for (int i = 0; i < FQueueView->RecordCount(); ++i) records.append(i);
  const QList<int> machines = MachinesOfRecords(records);
  if (TMessageBoxForm::ShowMessageBox(tr("Are you sure you want to remove all machines from Machine Queue?"),
                                      tr("Clear Machine Queue"), 1, {mbYes, mbNo},
                                      QStringLiteral("BASEAPP_Eraser_32")) != mrYes)
    return;
  RemoveMachinesOf(target, machines);
}

// Removes without asking for confirmation, from the task selected at the time of the call.
void TShutdownSchedulerFrame::RemoveMachines(const QList<int>& Records) {
  TcxSchedulerEvent* task = SelectedTask();
  if (!task) return;
  RemoveMachinesOf(TaskTargetOf(task), MachinesOfRecords(Records));
}

void TShutdownSchedulerFrame::RemoveMachinesOf(const TTaskTarget& Target, const QList<int>& Machines) {
  if (Machines.isEmpty() || !Manager()) return;
  // The task as the schedule holds it now; gone, it has no queue left.
  TSchedulerEventList list;
  // Finds the task again by its target. The question that follows may still change the schedule,
  // but the change itself goes by the target.
  TcxSchedulerEvent* task = FindTaskEvent(*Manager()->GetStorageController(), Target, list);
  if (!task) return;
  bool occurrenceOnly = false;
  if (!AskOccurrenceOrSeries(task, TRecurrenceSelectionMode::Change, occurrenceOnly)) return;
  ChangeMachineQueue(false, Target, occurrenceOnly, Machines);
}

void TShutdownSchedulerFrame::AddMachinesToTask(TcxSchedulerEvent* Event) {
  if (!Event) return;
  const TTaskTarget target = TaskTargetOf(Event);
  bool occurrenceOnly = false;
  if (!AskOccurrenceOrSeries(Event, TRecurrenceSelectionMode::Change, occurrenceOnly)) return;
  // The machines are read after the question, from the trees' selection at that moment.
  ChangeMachineQueue(true, target, occurrenceOnly, SelectedMachines());
}

void TShutdownSchedulerFrame::ChangeMachineQueue(bool Add, const TTaskTarget& Target, bool OccurrenceOnly,
                                                 const QList<int>& Machines) {
  // Without a threads manager the change is dropped without notice. Otherwise the runnable is
  // queued and this call returns at once.
  TThreadsManager* threads = TThreadsManager::Instance();
  if (!threads) return;
  if (Add) threads->Execute(TAddToMachineQueueRunnable::Create(Target, false, OccurrenceOnly, Machines), false);
  else threads->Execute(TRemoveFromMachineQueueRunnable::Create(Target, false, OccurrenceOnly, Machines), false);
}

// ---- Drops from the network trees --------------------------------------

void TShutdownSchedulerFrame::DragOverScheduler(QDragMoveEvent* Event, const TSchedulerHitInfo& Hit, QObject* Source,
                                                bool& Accept) {
  // Either the source given by the calendar or the tree named in the drag data may qualify. Other
  // drags leave Accept untouched.
  if (!IsMachineTree(Source) && !IsMachineTree(TcxVirtualTreeList::DragSource(Event->mimeData()))) return;
  Accept = true;
  // Hovering over a task selects it, so the grid shows that task's queue and a drop goes to it.
  if (Hit.Event && SelectedTask() != Hit.Event) Scheduler()->SelectEvent(Hit.Event);
}

void TShutdownSchedulerFrame::DropOnScheduler(const TSchedulerHitInfo& Hit, QObject* Source) {
  // The drop hook set up in the constructor has already replaced a foreign source with the tree
  // named in the drag data.
  if (!IsMachineTree(Source)) return;
  if (Hit.Event) {
    AddMachinesToTask(Hit.Event);
    return;
  }
  if (!(Hit.HitAtTime || Hit.HitAtDay) || !Manager()) return;
  TcxSchedulerEvent* event = Manager()->CreateControlEvent();
  // A Hit.Time below 1.0 is only a fraction of a day. For example, 0.5 (noon) on the view's day
  // becomes that day's OLE date plus 0.5.
  double start = Hit.Time;
  // A time without a date lies on the view's day.
  if (start < 1.0) start += SchedulerTimeToOle(MakeSchedulerTime(Hit.Day, 0));
  event->SetStart(start);
  event->SetFinish(start);
  // Its machine page starts with the window's selection, the dropped
  // machines.
  OpenTaskEditor(event, false);
  // The control event only seeds the editor and is deleted once the editor call returns.
  event->Delete();
}

void TShutdownSchedulerFrame::NewTaskOfType(int ActionType) {
  if (!Manager()) return;
  TcxSchedulerEvent* event = Manager()->CreateControlEvent();
  event->SetStart(SchedulerNow());
  event->SetFinish(SchedulerNow());
  // The type is stored as a qint8 custom field, which ActionTypeOf reads back as an int.
  event->SetCustomFieldValue(QStringLiteral("ActionType"), QVariant::fromValue<qint8>(qint8(ActionType)));
  OpenTaskEditor(event, false);
  event->Delete();
}

// ---- Databases and preferences -----------------------------------------

void TShutdownSchedulerFrame::DatabaseOpened(TAbstractAppDataBase*) { RefreshStatus(); }

void TShutdownSchedulerFrame::DatabaseClosed() {
  // Without a database no task can be selected, so the grid and the summary panel are reset.
  FQueueView->SetEmptyText(NoTaskText);
  RefreshStatus();
  ShowResultsSummary(-1);
}

void TShutdownSchedulerFrame::PreferencesChanged(TBasePreferenceGroup* Group) {
  TPreferencesManager* preferences = TPreferencesManager::GetInstance();
  if (!preferences) return;
  const QString name = Group->GetName();
  if (name == SchedulingAreaGroup) {
    SetContentColor(TColor(preferences->GetIntegerPreference(name, QStringLiteral("DefaultColor"))));
  } else if (name == NavigatorGroup) {
    DateNavigator()->SetShowBoldDates(preferences->GetBooleanPreference(name, QStringLiteral("ShowBoldDates")));
    DateNavigator()->SetShowWeekNumbers(preferences->GetBooleanPreference(name, QStringLiteral("ShowWeekNumbers")));
  } else if (name == WorkWeekGroup) {
    TSchedulerControl* scheduler = Scheduler();
    scheduler->SetWorkDays(
        std::uint8_t(IntToWorkDays(preferences->GetIntegerPreference(name, QStringLiteral("WorkDays"))).to_ulong()));
    const int firstDay = preferences->GetIntegerPreference(name, QStringLiteral("FirstDayOfWeek"));
    // Both the calendar and the navigator receive the same day clamped to 0..6.
    scheduler->SetFirstDayOfWeek(std::clamp(firstDay, 0, 6));
    DateNavigator()->SetFirstDayOfWeek(std::clamp(firstDay, 0, 6));
    auto time = [&](const char* Parameter) {
      const double day = preferences->GetFloatPreference(name, QString::fromLatin1(Parameter));
      // Converts a fraction of a day to milliseconds, rounded and clamped to the last millisecond
      // of the day. For example, 0.375 gives 32 400 000 ms (09:00), and 1.0 gives 86 400 000,
      // which is clamped to 23:59:59.999.
      return QTime::fromMSecsSinceStartOfDay(std::clamp(int(day * 86400000.0 + 0.5), 0, 86399999));
    };
    scheduler->SetWorkTime(time("StartWorkTime"), time("EndWorkTime"));
    const int rule = preferences->GetIntegerPreference(name, QStringLiteral("FirstWeekOfYear"));
    // Clamped to the three rules, 0 to 2.
    DateNavigator()->SetFirstWeekOfYear(TFirstWeekOfYear(std::clamp(rule, 0, 2)));
    // The active work-week view is set again so the new days and hours apply to it.
    if (GetActiveView() == svWorkWeek) ChangeView(svWorkWeek);
    RefreshStatus();
  } else if (name == EmailGroup) {
    RefreshStatus();
  }
}
