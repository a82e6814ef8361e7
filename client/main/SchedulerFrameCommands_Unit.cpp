/*
 * Builds a schedule frame's commands, then its three context menus over them. CreateActions
 * registers each command with the frame through AddAction under a category string, and each lambda
 * calls back into the frame. CreateMenus looks those same actions up by name through
 * Frame->Action, so it must run after CreateActions. The view choices and the ruler zoom levels
 * sit in action groups, which are exclusive by default, so only one of each can be checked. Menu
 * entries that need a caption of their own are separate menu actions that trigger the named action
 * and copy its enabled state.
 */
#include "SchedulerFrameCommands_Unit.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "BaseScheduler_Frame.h"
#include "Preferences_Form.h"
#include "TClientScheduleManager_Unit.h"

namespace {

// The category of the task commands; it is spelled the same as the object name CreateMenus gives
// the task menu.
const QString kEventCategory = QStringLiteral("EventPopupMenu");

}  // namespace

void TSchedulerFrameCommands::CreateActions(TBaseSchedulerFrame* Frame) {
  // Only this method uses these categories. look holds the view and zoom commands; content holds
  // the commands offered on the calendar area and its ruler.
  const QString look = QStringLiteral("ShedulerLookAndFeel");
  const QString content = QStringLiteral("ContentPopupMenu");
  // The group is owned by Frame and is exclusive by default, so checking one view unchecks the
  // other four.
  auto* views = new QActionGroup(Frame);
  const char* viewCaptions[] = {"Day", "Work Week", "Week", "Month", "Time Line"};
  // The loop index is the view number ChangeView receives, in the order of viewCaptions: 0 is Day
  // and 4 is Time Line.
  for (int view = 0; view < 5; ++view) {
    QAction* action =
        Frame->AddAction(TBaseSchedulerFrame::tr(viewCaptions[view]), look, [Frame, view] { Frame->ChangeView(view); });
    action->setCheckable(true);
    views->addAction(action);
  }
  // Zoom steps by one and stops at the ends: at level 5 Zoom In does nothing, and at level 0 Zoom
  // Out does nothing. This keeps the level within 0 to 5, the levels the ruler loop below offers.
  Frame->AddAction(TBaseSchedulerFrame::tr("Zoom In"), look, [Frame] {
    if (Frame->FZoomLevel < 5) Frame->SetZoomLevel(Frame->FZoomLevel + 1);
  });
  Frame->AddAction(TBaseSchedulerFrame::tr("Zoom Out"), look, [Frame] {
    if (Frame->FZoomLevel > 0) Frame->SetZoomLevel(Frame->FZoomLevel - 1);
  });
  Frame->AddAction(TBaseSchedulerFrame::tr("Zoom Level"), look, [] {});
  // Open and Edit Series differ only in the flag passed to OpenTaskEditor: false for Open, true
  // for Edit Series.
  Frame->AddAction(TBaseSchedulerFrame::tr("Open"), kEventCategory,
                   [Frame] { Frame->OpenTaskEditor(Frame->SelectedTask(), false); });
  Frame->AddAction(TBaseSchedulerFrame::tr("Edit Series"), kEventCategory,
                   [Frame] { Frame->OpenTaskEditor(Frame->SelectedTask(), true); });
  QAction* remove =
      Frame->AddAction(TBaseSchedulerFrame::tr("Delete"), kEventCategory, [Frame] { Frame->DeleteTasks(); });
  // The shortcut belongs to the action only while the calendar has the focus.
  remove->setShortcutContext(Qt::WindowShortcut);
  // Run Now does nothing when the frame has no manager. Otherwise ExecuteTasks receives the
  // selected tasks in the order SelectedInReverse gives them.
  Frame->AddAction(TBaseSchedulerFrame::tr("Run Now"), kEventCategory, [Frame] {
    if (Frame->FManager) Frame->FManager->ExecuteTasks(Frame->SelectedInReverse());
  });
  Frame->AddAction(TBaseSchedulerFrame::tr("Restore Default State"), kEventCategory,
                   [Frame] { Frame->RestoreDefaultState(); });
  // The flag passed to NewTask is true only for the recurring command.
  Frame->AddAction(TBaseSchedulerFrame::tr("New Task"), content, [Frame] { Frame->NewTask(false); });
  Frame->AddAction(TBaseSchedulerFrame::tr("New Recurring Task"), content, [Frame] { Frame->NewTask(true); });
  Frame->AddAction(TBaseSchedulerFrame::tr("Go to This Day"), content, [Frame] { Frame->GoToThisDay(); });
  Frame->AddAction(TBaseSchedulerFrame::tr("Go to Today"), content, [Frame] { Frame->GoToToday(); });
  Frame->AddAction(TBaseSchedulerFrame::tr("Go to Date..."), content, [Frame] { Frame->GoToDate(); });
  auto* rulers = new QActionGroup(Frame);
  // Makes one checkable ruler action per zoom level, captioned from that level's RulerCaption.
  // Triggering it sets that level directly instead of stepping to it.
  for (int level = 0; level < 6; ++level) {
    QAction* action = Frame->AddAction(TBaseSchedulerFrame::tr(SchedulerZoomLevels[level].RulerCaption), content,
                                       [Frame, level] { Frame->SetZoomLevel(level); });
    action->setCheckable(true);
    rulers->addAction(action);
  }
  // Forward and Backward differ only in the sign of the step passed to Page.
  Frame->AddAction(TBaseSchedulerFrame::tr("Forward"), content, [Frame] { Frame->Page(1); });
  Frame->AddAction(TBaseSchedulerFrame::tr("Backward"), content, [Frame] { Frame->Page(-1); });
  // Opens the preferences at the named page. It needs no frame state, so the lambda captures
  // nothing.
  Frame->AddAction(TBaseSchedulerFrame::tr("Configure Scheduling Area..."), QStringLiteral("Configuration"),
                   [] { ShowPreferences(QStringLiteral("Scheduling Area Presentation")); });
}

void TSchedulerFrameCommands::CreateMenus(TBaseSchedulerFrame* Frame) {
  // With no Text, the shared action goes into the menu as it is, with its own caption. With Text,
  // a new entry is made whose trigger fires the action, so the action keeps a single caption
  // wherever else it appears.
  auto item = [Frame](QMenu* Menu, const char* Name, const QString& Text = QString()) {
    // The names used below must equal the ones CreateActions derived from the captions; for
    // example, "Go to This Day" gives GotoThisDay and "Time Line" gives TimeLine.
    QAction* action = Frame->Action(QString::fromLatin1(Name));
    if (Text.isEmpty()) {
      Menu->addAction(action);
      return;
    }
    // A menu item with its own text that runs the action; named apart from
    // the action, which the automation channel finds by its name.
    QAction* entry = Menu->addAction(Text, action, &QAction::trigger);
    entry->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Item"));
    // The entry copies only the enabled state, and does so each time the action emits changed.
    QObject::connect(action, &QAction::changed, entry, [entry, action] { entry->setEnabled(action->isEnabled()); });
  };
  // Each menu is parented to Frame, which owns it, and the frame keeps it in its own field.
  auto* events = new QMenu(Frame);
  Frame->FEventMenu = events;
  events->setObjectName(QStringLiteral("EventPopupMenu"));
  item(events, "Open", TBaseSchedulerFrame::tr("Open..."));
  item(events, "RunNow");
  item(events, "EditSeries", TBaseSchedulerFrame::tr("Edit Series..."));
  item(events, "RestoreDefaultState");
  item(events, "Delete");
  events->addSeparator();
  item(events, "ConfigureSchedulingArea");

  auto* content = new QMenu(Frame);
  Frame->FContentMenu = content;
  content->setObjectName(QStringLiteral("ContentPopupMenu"));
  item(content, "NewTask", TBaseSchedulerFrame::tr("New Task..."));
  item(content, "NewRecurringTask", TBaseSchedulerFrame::tr("New Recurring Task..."));
  content->addSeparator();
  item(content, "GotoThisDay");
  item(content, "GotoToday");
  item(content, "GotoDate");
  // Each view gets its own entry, captioned "... View", which triggers the shared view action.
  QMenu* change = content->addMenu(TBaseSchedulerFrame::tr("Change View To"));
  change->setObjectName(QStringLiteral("ChangeViewTo"));
  item(change, "Day", TBaseSchedulerFrame::tr("Day View"));
  item(change, "WorkWeek", TBaseSchedulerFrame::tr("Work Week View"));
  item(change, "Week", TBaseSchedulerFrame::tr("Week View"));
  item(change, "Month", TBaseSchedulerFrame::tr("Month View"));
  item(change, "TimeLine", TBaseSchedulerFrame::tr("Time Line View"));
  content->addSeparator();
  item(content, "ConfigureSchedulingArea");

  auto* ruler = new QMenu(Frame);
  Frame->FTimeRulerMenu = ruler;
  ruler->setObjectName(QStringLiteral("TimeRulerPopupMenu"));
  item(ruler, "NewTask", TBaseSchedulerFrame::tr("New Task..."));
  item(ruler, "NewRecurringTask", TBaseSchedulerFrame::tr("New Recurring Task..."));
  ruler->addSeparator();
  // The ruler actions are added directly rather than through item(), so they keep their caption
  // and their check mark. SchedulerActionName must produce the same names CreateActions made from
  // the same RulerCaption.
  for (const TSchedulerZoomLevel& level : SchedulerZoomLevels)
    ruler->addAction(Frame->Action(SchedulerActionName(QString::fromLatin1(level.RulerCaption))));
  ruler->addSeparator();
  item(ruler, "ConfigureSchedulingArea");
}
