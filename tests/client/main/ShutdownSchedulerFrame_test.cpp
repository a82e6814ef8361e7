// The task scheduler frame in this process on a schedule, a result cache
// and a machine queue filled by the test: the action colours and pictures,
// the status panel's type and settings, the last run's picture and text,
// the queue grid's groups and empty texts, the keys, the Del shortcut's
// owner and the calendar preferences followed at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ClientTestProcess.h"
#include "DialogTestSupport.h"
#include "Images_DataModule.h"
#include "MessageBoxAnswers.h"
#include "ModelStreamRecords.h"
#include "RecordingSchedule.h"
#include "ResultRunRecord.h"
#include "PreferenceTestSupport.h"
#include "ShutdownConstants_Unit.h"
#include "ShutdownScheduler_Frame.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"
#include "TServerDataSources_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "TShutdownResultsPanel_Unit.h"
#include "TCOMClient_Unit.h"
#include "TestFolders.h"
#include "com/ComRuntime.h"
#include "ClientRegistrations_Unit.h"
#include "db/DBEngine.h"
#include "widgets/Grid.h"
#include "widgets/SchedulerDateNavigator.h"
#include "widgets/SchedulerViewLayout.h"
#include "widgets/VirtualTreeList.h"

namespace {

// Tests the shutdown scheduler frame inside this process, with a real schedule manager, a results
// manager over a temporary cache database, and a machine-queue sink filled from records the test
// builds. TTestFrame replaces the server calls: it records each queue load and can run a hook
// while a load "waits", and it writes each queue change as a line of text. The fixture puts the
// frame in a window beside a line edit used for focus tests. Helpers create tasks on 5 March 2025,
// select them by caption, fill the queue, and read the status panel and the grid as strings. The
// tests cover drawing, panels, the queue grid, keys, preferences, drops and abort.
int D(int Year, int Month, int Day) { return DateToDay(QDate(Year, Month, Day)); }

constexpr double kRunStart = 45721.5;  // 2025-03-05 12:00

class TTestResults : public TClientExecutionResultsManager {
 public:
  // Keeps only a reference, so the database must outlive the manager; the fixture declares Cache
  // before Results for that.
  explicit TTestResults(db::TDBDatabase& Database) : FDatabase(Database) {}

 protected:
  // Points the results manager at the test's cache database instead of its own.
  db::TDBDatabase& CacheDatabase() override { return FDatabase; }

 private:
  db::TDBDatabase& FDatabase;
};

// The frame with the database open, queue loads answered here and queue
// changes recorded.
class TTestFrame : public TShutdownSchedulerFrame {
 public:
  using TShutdownSchedulerFrame::TShutdownSchedulerFrame;
  // The ServerID passed to each load, in order. -1 appears when the selection does not hold
  // exactly one task.
  QList<int> Loads;
  // One line per change, "add|remove <caption>[ occurrence] <ids>", which the tests compare whole.
  QStringList Changes;
  // A one-shot hook run inside the next load; tests use it to act while the server "has not
  // answered".
  std::function<void()> WhileLoading;
  // Loads waiting at once: now, and at the most.
  int Waiting = 0;
  int MostWaiting = 0;

 protected:
  bool IsDataDatabaseOpen() const override { return true; }
  bool LoadMachineQueue(int ServerID) override {
    Loads.append(ServerID);
    // What happens while the server has not answered yet, once.
    ++Waiting;
    MostWaiting = std::max(MostWaiting, Waiting);
    // std::exchange clears the hook before calling it, so a load started by the hook does not run
    // the hook again. Waiting stays raised during the call, so MostWaiting reaches 2 only if a
    // second load is sent before the first returns.
    if (auto during = std::exchange(WhileLoading, nullptr)) during();
    --Waiting;
    return true;
  }
  void ChangeMachineQueue(bool Add, const TTaskTarget& Target, bool OccurrenceOnly,
                          const QList<int>& Machines) override {
    QStringList ids;
    for (int id : Machines) ids << QString::number(id);
    // The caption is looked up by the target's ServerID. "(none)" is written when no stored task
    // has that ID.
    const TcxSchedulerEvent* task = Manager()->GetStorageController()->FindEventByServerID(Target.ServerID);
    Changes << QStringLiteral("%1 %2%3 %4")
                   .arg(Add ? "add" : "remove", task ? task->GetCaption() : QStringLiteral("(none)"),
                        OccurrenceOnly ? " occurrence" : "", ids.join(QLatin1Char(',')));
  }
};

// A saved preference as the settings-backed manager tells it: the group's
// listeners hear of it after the save.
void SetPreference(TPreferencesManager* Manager, const char* Group, const char* Name, const QVariant& Value) {
  TBasePreferenceGroup* group = Manager->GetGroup(QString::fromLatin1(Group));
  TPrefParameter* parameter = group->GetParameter(QString::fromLatin1(Name));
  // Bool values go through SetAsBoolean, and anything else is read as an integer; that covers
  // every preference these tests set.
  if (Value.typeId() == QMetaType::Bool) parameter->SetAsBoolean(Value.toBool());
  else parameter->SetAsInteger(Value.toInt());
  // Saves before notifying, so listeners that reread the group see the new value.
  Manager->SaveGroup(group);
  group->NotifyListeners();
}

class ShutdownSchedulerFrameTest : public ::testing::Test {
 protected:
  // Runs once per suite. It creates the images module only if none exists yet, because the drawing
  // test compares against its pictograms.
  static void SetUpTestSuite() {
    // The queue's mirror needs the server's type library.
    test::StartClientProcess();
    if (!ImagesDM()) CreateImagesDM();
  }
  void SetUp() override {
    // Fixes "now" at noon on 5 March 2025, the day on which every helper task is placed.
    SetSchedulerClock([] { return EncodeOleDate(2025, 3, 5, 12); });
    Preferences = std::make_unique<test::RecordingPreferences>();
    Cache.SetDirectory(QString::fromStdString(Folder.path().string()));
    // Creates the results tables in the fresh folder, so NewResults can store runs for the panel
    // to read.
    TExecutionResultCachedDBProvider().CreateTables(Cache);
    // The results pane has no database here; the frame's own panel reads
    // the test's cache.
    Results.GetDisplayController()->SetLinkWithScheduler(false);
    Manager = std::make_unique<scheduletest::TTestScheduleManager>();
    Manager->Create();
    Window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(Window.get());
    Outside = new QLineEdit(Window.get());
    Outside->setObjectName("Outside");
    layout->addWidget(Outside);
    // The frame becomes a child of Window, so resetting Window in TearDown deletes it.
    Frame = new TTestFrame(Window.get(), Manager.get(), &Results, &Queue);
    layout->addWidget(Frame, 1);
    Frame->Create();
    Window->resize(1200, 800);
    Window->show();
    Window->activateWindow();
    // The focus and shortcut tests need an active window, so SetUp stops early if the window never
    // becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }
  // The window, and with it the frame, goes before the manager the frame was given; the
  // preferences and the clock go last.
  void TearDown() override {
    Window.reset();
    Manager.reset();
    Preferences.reset();
    SetSchedulerClock({});
  }

  // Creates and posts a half-hour task at Hour on 5 March, with ActionType and any extra custom
  // fields set. ID is also the ServerID that later loads and lookups use.
  TcxSchedulerEvent* Task(int ID, const QString& Caption, int Type, int Hour = 10,
                          const QList<std::pair<const char*, QVariant>>& Fields = {}) {
    TcxSchedulerEvent* event = Manager->GetStorageController()->CreateEvent(ID);
    const double start = SchedulerTimeToOle(MakeSchedulerTime(D(2025, 3, 5), Hour * 3600000));
    event->SetCaption(Caption);
    event->SetStart(start);
    event->SetFinish(start + 1.0 / 48);
    event->SetCustomFieldValue(QStringLiteral("ActionType"), Type);
    for (const auto& [name, value] : Fields) event->SetCustomFieldValue(QString::fromLatin1(name), value);
    event->Post();
    return event;
  }
  // Searches the events the scheduler shows, not the storage, so a deleted task gives null.
  TcxSchedulerEvent* Shown(const QString& Caption) const {
    TSchedulerControl* scheduler = Frame->Scheduler();
    for (int i = 0; i < scheduler->GetEventCount(); ++i)
      if (scheduler->GetEvent(i)->GetCaption() == Caption) return scheduler->GetEvent(i);
    return nullptr;
  }
  void Select(const QString& Caption, bool Add = false) {
    TcxSchedulerEvent* event = Shown(Caption);
    ASSERT_NE(event, nullptr) << Caption.toStdString();
    Frame->Scheduler()->SelectEvent(event, Add);
    // Lets the frame's selection handlers update the panels and request the queue before the test
    // looks.
    QCoreApplication::processEvents();
  }
  // Reads every info row of the status panel as "Caption Value", column by column.
  QStringList Records() const {
    QStringList records;
    for (const auto& column : Frame->GetStatusPanel()->Columns())
      for (const auto& info : column->Infos)
        records << info->CaptionLabel()->text() + " " + info->ValueLabel()->text();
    return records;
  }
  // The queue the server would send: (id, name, group, entry id).
  void FillQueue(const QList<std::tuple<int, QString, QString, int>>& Machines) {
    TRecords records;
    for (const auto& [id, name, group, entry] : Machines) {
      // Each machine is written as one link record followed by its group name as a wide string.
      records.Link(id, -1, name, 3, entry);
      records.S.WriteWideString(group);
    }
    Queue.LoadModel(records.Value());
    QCoreApplication::processEvents();
  }
  // Flattens the grid into group captions, each followed by its machine names indented by two
  // spaces, in model order.
  QStringList GridRows() const {
    QStringList rows;
    QAbstractItemModel* model = Frame->MachineQueueView()->Model();
    for (int g = 0; g < model->rowCount(); ++g) {
      const QModelIndex group = model->index(g, 0);
      rows << model->data(group).toString();
      for (int r = 0; r < model->rowCount(group); ++r) {
        const int machine = Frame->MachineQueueView()->ColumnByName("Machine")->Index();
        rows << "  " + model->index(r, machine, group).data().toString();
      }
    }
    return rows;
  }
  QAction* Act(const char* Name) const { return Frame->Action(QString::fromLatin1(Name)); }

  std::unique_ptr<test::RecordingPreferences> Preferences;
  test::TempFolder Folder;
  // Declared before Results, which keeps a reference to it.
  db::TDBDatabase Cache{QStringLiteral("SchedulerFrameResults")};
  TTestResults Results{Cache};
  TServerMachineQueueModelSink Queue;
  std::unique_ptr<scheduletest::TTestScheduleManager> Manager;
  std::unique_ptr<QWidget> Window;
  QLineEdit* Outside = nullptr;
  TTestFrame* Frame = nullptr;
};

}  // namespace

TEST_F(ShutdownSchedulerFrameTest, EachTaskIsDrawnInItsActionsColourWithItsPicture) {
  // The stored colours are 0x00BBGGRR.
  EXPECT_EQ(TColorToQColor(TColor(ActionTypeColors[atShutdown])), QColor(0xFF, 0xD3, 0xA7));
  // Every action type gets its own task, at IDs 100 onwards.
  for (int type = 0; type < ActionTypeCount; ++type) {
    TcxSchedulerEvent* event = Task(100 + type, QStringLiteral("T%1").arg(type), type);
    const std::uint32_t bgr = std::uint32_t(ActionTypeColors[type]);
    TSchedulerEventDrawInfo info;
    Frame->Scheduler()->OnCustomDrawEvent(event, info);
    // Rebuilds the expected colour from the stored value: red from the low byte, then green, then
    // blue.
    EXPECT_EQ(info.LabelColor, QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF)) << type;
    EXPECT_EQ(info.Picture, ImagesDM()->ActionPictograms.GetImage(type)) << type;
    EXPECT_FALSE(info.Picture.isNull()) << type;
  }
  // In the time line the text moves over the picture area.
  TcxSchedulerEvent* event = Shown("T0");
  TSchedulerEventDrawInfo line;
  // In the TimeGrid view the picture area's width moves into PictureShift and the width becomes 0,
  // so the text starts over it; the default view keeps no shift.
  line.View = TSchedulerViewKind::TimeGrid;
  line.PictureAreaWidth = 18;
  Frame->Scheduler()->OnCustomDrawEvent(event, line);
  EXPECT_EQ(line.PictureShift, 18);
  EXPECT_EQ(line.PictureAreaWidth, 0);
  TSchedulerEventDrawInfo day;
  day.PictureAreaWidth = 18;
  Frame->Scheduler()->OnCustomDrawEvent(event, day);
  EXPECT_EQ(day.PictureShift, 0);
  // A task without a type keeps the calendar's own look.
  TcxSchedulerEvent* untyped = Task(200, "Untyped", 0);
  // Clearing the field after posting gives a task whose ActionType is null.
  untyped->SetCustomFieldValue(QStringLiteral("ActionType"), QVariant());
  TSchedulerEventDrawInfo none;
  Frame->Scheduler()->OnCustomDrawEvent(untyped, none);
  EXPECT_FALSE(none.LabelColor.isValid());
  EXPECT_TRUE(none.Picture.isNull());
  // The picture is drawn.
  QImage image(Frame->Scheduler()->viewport()->size(), QImage::Format_ARGB32);
  Frame->Scheduler()->RenderTo(image);
  const QRect rect = Frame->Scheduler()->EventRect(Shown("T0"));
  ASSERT_FALSE(rect.isEmpty());
  int filled = 0;
  // Counts pixels of the Shutdown colour along a row 2 pixels above the event's bottom, staying 2
  // pixels inside each side.
  for (int x = rect.left() + 2; x < rect.right() - 2; ++x)
    if (image.pixelColor(x, rect.bottom() - 2) == QColor(0xFF, 0xD3, 0xA7)) ++filled;
  EXPECT_GT(filled, 0);
}

TEST_F(ShutdownSchedulerFrameTest, TheStatusPanelNamesTheTypeAndItsSettings) {
  struct Case {
    const char* Caption;
    int Type;
    QList<std::pair<const char*, QVariant>> Fields;
    QStringList Expected;
    int Image;
  };
  const QList<Case> cases = {
      {"Shut",
       atShutdown,
       {{"ShutdownEnableTimeout", true}, {"ShutdownTimeOut", 30}, {"ShutdownShowDialog", true},
        {"ShutdownAllowCancel", true}, {"ShutdownForceOperation", false}},
       {"Task Type: Shutdown", "Time Out: 30 sec", "Allow Cancel: Yes", "Force: No", "Send e-mail: No"},
       1},
      {"LogOff",
       atLogOff,
       {{"ShutdownEnableTimeout", false}, {"ShutdownTimeOut", 30}, {"ShutdownForceOperation", true}},
       {"Task Type: Log Off", "Force: Yes", "Send e-mail: No"},
       3},
      {"Wake",
       atWakeOnLAN,
       {{"EmailOverrideNotifications", true}, {"EmailEnable", true}},
       {"Task Type: Wake On LAN", "Send e-mail: Yes"},
       7},
      {"Message",
       atSendMessage,
       {{"SendMsgAutoClose", true}, {"SendMsgAutoCloseTimeout", 45}},
       {"Task Type: Send Message", "Time Out: 45 sec", "Send e-mail: No"},
       11},
      // Without a dialog there is no cancel line; a Null Boolean is False.
      {"Sleep",
       atSleep,
       {{"ShutdownEnableTimeout", true}, {"ShutdownTimeOut", QVariant()}, {"ShutdownShowDialog", QVariant()}},
       {"Task Type: Sleep", "Send e-mail: No"},
       9},
  };
  // Hours 9, 10, 11 and onwards keep the five tasks apart in the view.
  for (int i = 0; i < int(cases.size()); ++i)
    Task(i + 1, QString::fromLatin1(cases[i].Caption), cases[i].Type, 9 + i, cases[i].Fields);
  for (const Case& c : cases) {
    // Clearing first makes each Select leave exactly one task selected.
    Frame->Scheduler()->ClearEventSelection();
    Select(QString::fromLatin1(c.Caption));
    EXPECT_EQ(Records(), c.Expected) << c.Caption;
    EXPECT_EQ(Frame->GetStatusPanel()->TitleLabel()->text(), QString::fromLatin1(c.Caption));
  }
  // The shared preference decides for tasks that do not override it, and
  // changing it shows at once.
  Frame->Scheduler()->ClearEventSelection();
  Select("Message");
  // Message sets no EmailOverrideNotifications, so the shared EnableNotifications decides its
  // e-mail line. The panel changes on the listener call, without selecting again.
  SetPreference(Preferences->Manager, "Email Notifications", "EnableNotifications", true);
  EXPECT_EQ(Records().last(), "Send e-mail: Yes");
}

TEST_F(ShutdownSchedulerFrameTest, TheResultsPanelShowsTheLastRunsOutcome) {
  Task(7, "Lock", atLockWorkstation);
  Select("Lock");
  TShutdownResultsPanel* panel = Frame->ResultsPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->CaptionLabel()->text(), "The task has never been run.");
  // Zero machines gives index 1, the same as a clean run in the cases below.
  EXPECT_EQ(TaskResultImageIndex(0, 0, 0, 0), 1);

  struct Case {
    int Machines, Errors, Warnings, Cancel, Image;
  };
  int run = 40;
  // Each case is machines, errors, warnings, cancelled and the expected image index. In the last
  // case one error with one cancel gives the same index as warnings alone.
  for (const Case c : {Case{5, 5, 0, 0, 3}, Case{5, 0, 2, 0, 2}, Case{5, 0, 0, 0, 1}, Case{5, 0, 0, 5, 4},
                       Case{5, 1, 0, 1, 2}}) {
    ++run;
    // Runs 41 to 45, each started 0.001 day later than the one before, so every new run is the
    // last.
    Results.NewResults(7, clienttest::RunRecord(run, kRunStart + run * 0.001, c.Machines, c.Errors, c.Warnings, c.Cancel),
                       QVariant());
    EXPECT_EQ(TaskResultImageIndex(c.Machines, c.Errors, c.Warnings, c.Cancel), c.Image);
    // The notice of the new run refreshed the panel.
    const QString when = QLocale::system().toString(DateTimeOfOleDate(kRunStart + run * 0.001), QLocale::ShortFormat);
    // The first run reads "Run 1 time - <when>", and later ones count the runs since 40 in the
    // plural form.
    EXPECT_EQ(panel->CaptionLabel()->text(), run == 41 ? "Run 1 time - " + when
                                                       : QStringLiteral("Run %1 times. Last in %2").arg(run - 40).arg(when));
  }
  // Another task's run leaves the panel alone; unselecting hides it.
  Task(8, "Other", atShutdown, 15);
  const QString before = panel->CaptionLabel()->text();
  // A run of task 8 must not change the panel showing task 7.
  Results.NewResults(8, clienttest::RunRecord(90, kRunStart + 1, 1), QVariant());
  EXPECT_EQ(panel->CaptionLabel()->text(), before);
  Frame->Scheduler()->ClearEventSelection();
  QCoreApplication::processEvents();
  EXPECT_FALSE(panel->isVisible());
}

// In a narrow window the status lines of a task reach under the results
// panel; the panel stays over them, whichever task was selected last.
TEST_F(ShutdownSchedulerFrameTest, TheResultsPanelStaysOverTheStatusLinesOfANarrowWindow) {
  // At 640 pixels wide the status lines reach under the results panel; the check on covered below
  // confirms it.
  Window->resize(640, 800);
  Task(7, "Lock", atLockWorkstation);
  Task(8, "Shut", atShutdown, 12,
       {{"ShutdownEnableTimeout", true}, {"ShutdownTimeOut", 5}, {"ShutdownShowDialog", true}, {"ShutdownAllowCancel", true}});
  TShutdownResultsPanel* panel = Frame->ResultsPanel();
  QWidget* status = panel->parentWidget();
  // Shut has more status lines than Lock. Going back to Shut after Lock checks that the panel
  // stays above after each change of task, not only the first.
  for (const char* caption : {"Shut", "Lock", "Shut"}) {
    Frame->Scheduler()->ClearEventSelection();
    Select(QString::fromLatin1(caption));
    ASSERT_TRUE(panel->isVisible()) << caption;
    int covered = 0;
    for (const auto& column : Frame->GetStatusPanel()->Columns())
      for (const auto& info : column->Infos)
        for (QLabel* label : {info->CaptionLabel(), info->ValueLabel()}) {
          const QRect under = label->geometry() & panel->geometry();
          if (under.isEmpty()) continue;
          ++covered;
          // childAt at the overlap's centre gives the topmost widget there, which must be the
          // panel or one of its children.
          QWidget* top = status->childAt(under.center());
          EXPECT_TRUE(top == panel || panel->isAncestorOf(top))
              << caption << ": " << label->text().toStdString() << " shows through";
        }
    EXPECT_GT(covered, 0) << caption << ": no line reaches under the panel";
  }
}

TEST_F(ShutdownSchedulerFrameTest, TheQueueGridShowsTheSelectedTasksMachinesByGroup) {
  Task(7, "Lock", atLockWorkstation);
  Task(8, "Shut", atShutdown, 12);
  TcxGridTableView* grid = Frame->MachineQueueView();
  EXPECT_EQ(grid->EmptyText(), "Select task to view its machines");
  Select("Lock");
  // Selecting one task asks for its queue by ServerID, and the empty text changes from the
  // selection hint.
  EXPECT_EQ(Frame->Loads.last(), 7);
  EXPECT_EQ(grid->EmptyText(), "There are no machines to display.");
  EXPECT_FALSE(Act("ClearMachineQueue")->isEnabled());
  EXPECT_TRUE(Act("AddMachines")->isEnabled());
  // Entry ids 11 to 13 are what Remove and Clear send later; PC1, PC2 and SRV are what the grid
  // shows.
  FillQueue({{1, "PC1", "WORKGROUP", 11}, {2, "PC2", "WORKGROUP", 12}, {3, "SRV", "ADMINS", 13}});
  // Groups sorted descending, in bold, opened; the group column hidden.
  EXPECT_EQ(GridRows(), (QStringList{"Group: WORKGROUP", "  PC1", "  PC2", "Group: ADMINS", "  SRV"}));
  EXPECT_TRUE(grid->GroupRowsBold());
  EXPECT_FALSE(grid->GroupByBoxVisible());
  EXPECT_FALSE(grid->ColumnByName("Group")->Visible());
  EXPECT_TRUE(Act("ClearMachineQueue")->isEnabled());
  // Remove needs selected rows, while Clear needs only a queue that is not empty.
  EXPECT_FALSE(Act("RemoveMachines")->isEnabled());

  // Two tasks: no queue.
  Select("Shut", true);
  // Two selected tasks load -1, which empties the queue and turns off Add and the results panel.
  EXPECT_EQ(Frame->Loads.last(), -1);
  EXPECT_EQ(grid->EmptyText(), "Select task to view its machines");
  EXPECT_FALSE(Act("AddMachines")->isEnabled());
  EXPECT_FALSE(Frame->ResultsPanel()->isVisible());
}

// Tasks selected while the load of "Lock"'s queue waits for the server (its
// loop runs the selections' events): the server gets the next load only
// after it has answered, and the status and results panels tell of the
// task selected last.
TEST_F(ShutdownSchedulerFrameTest, ATaskSelectedWhileAQueueLoadsIsLoadedAfterItAndShownAlone) {
  Task(7, "Lock", atLockWorkstation);
  Task(8, "Shut", atShutdown, 12);
  // Lock has one run, so its panel text differs from Shut's "never been run".
  Results.NewResults(7, clienttest::RunRecord(41, kRunStart, 1), QVariant());
  TShutdownResultsPanel* panel = Frame->ResultsPanel();
  struct Case {
    const char* Name;
    QStringList Meanwhile;  // selected in turn while "Lock" loads; empty text: none
    QList<int> Loads;
    const char* Title;  // of the status panel
    const char* Panel;  // null: hidden
  };
  const QList<Case> cases = {
      {"another task", {"Shut"}, {7, 8}, "Shut", "The task has never been run."},
      {"and back", {"Shut", "Lock"}, {7, 7}, "Lock", "Run 1 time - "},
      // The status panel counts the day's tasks.
      {"none", {""}, {7, -1}, "2 tasks", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Frame->Scheduler()->ClearEventSelection();
    QCoreApplication::processEvents();
    Frame->Loads.clear();
    Frame->MostWaiting = 0;
    // Runs inside Lock's load, standing in for selections made while the server has not answered.
    Frame->WhileLoading = [&] {
      for (const QString& caption : c.Meanwhile) {
        if (caption.isEmpty()) {
          Frame->Scheduler()->ClearEventSelection();
          QCoreApplication::processEvents();
        } else {
          Select(caption);
        }
      }
    };
    Select("Lock");
    // Lock's load comes first, then one load for the final selection: Shut's 8, Lock's 7 again in
    // "and back", or -1 with nothing selected.
    EXPECT_EQ(Frame->Loads, c.Loads);
    // 1 shows that no load was sent while Lock's was still waiting.
    EXPECT_EQ(Frame->MostWaiting, 1) << "a load sent while another waits";
    EXPECT_EQ(Frame->GetStatusPanel()->TitleLabel()->text(), QLatin1String(c.Title));
    EXPECT_EQ(panel->isVisible(), c.Panel != nullptr);
    if (c.Panel) {
      EXPECT_TRUE(panel->CaptionLabel()->text().startsWith(QLatin1String(c.Panel)))
          << panel->CaptionLabel()->text().toStdString();
    }
  }
}

TEST_F(ShutdownSchedulerFrameTest, RemoveAndClearAskFirstAndSendTheEntriesOfTheRows) {
  Task(7, "Lock", atLockWorkstation);
  Select("Lock");
  FillQueue({{1, "PC1", "WORKGROUP", 11}, {2, "PC2", "WORKGROUP", 12}, {3, "SRV", "ADMINS", 13}});
  TcxGridTableView* grid = Frame->MachineQueueView();
  QAbstractItemModel* model = grid->Model();
  QItemSelectionModel* selection = grid->TreeView()->selectionModel();
  // Replaces the selection with whole rows and lets the actions' enabled state follow.
  auto selectRows = [&](const QList<QModelIndex>& Rows) {
    selection->clearSelection();
    for (const QModelIndex& row : Rows) selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
  };
  // Groups sort descending, so row 0 is WORKGROUP and row 1 is ADMINS.
  const QModelIndex workgroup = model->index(0, 0);
  const QModelIndex pc1 = model->index(0, 0, workgroup);
  const QModelIndex srv = model->index(0, 0, model->index(1, 0));

  struct Case {
    QList<QModelIndex> Rows;
    const char* Answer;
    const char* Text;
    const char* Sent;  // empty: nothing
  };
  const QList<Case> cases = {
      {{pc1}, "Yes", "Are you sure you want to remove this machine?", "remove Lock 11"},
      // A group row counts as its machines, each once.
      {{workgroup, pc1, srv}, "Yes", "Are you sure you want to remove these machines?", "remove Lock 11,12,13"},
      {{srv}, "No", "Are you sure you want to remove this machine?", ""},
  };
  for (const Case& c : cases) {
    Frame->Changes.clear();
    selectRows(c.Rows);
    ASSERT_TRUE(Act("RemoveMachines")->isEnabled());
    // Answers the question with the named button; Boxes holds each box it handled.
    clienttest::TBoxAnswers answers(QString::fromLatin1(c.Answer));
    Act("RemoveMachines")->trigger();
    ASSERT_EQ(answers.Boxes.size(), 1u);
    EXPECT_EQ(answers.Boxes[0].Text, QString::fromLatin1(c.Text));
    // Entry ids go to the server, not machine ids. Answering No sends nothing.
    EXPECT_EQ(Frame->Changes, *c.Sent ? QStringList{QString::fromLatin1(c.Sent)} : QStringList());
  }

  // Clear: one question with Yes as the default, then every machine.
  for (const char* answer : {"No", "Yes"}) {
    Frame->Changes.clear();
    // The box's focus is read before it is answered (the answer starts
    // only then), and from the box's own focus widget, which is set before
    // the window system has made the box active.
    QString defaultButton;
    std::optional<clienttest::TBoxAnswers> answers;
    // The handler reads the focused button's text with "&" removed, and only then creates the
    // answers that close this same box.
    test::OnModal focus([&](QWidget* Box) {
      if (auto* button = qobject_cast<QAbstractButton*>(Box->focusWidget()))
        defaultButton = QString(button->text()).remove('&');
      answers.emplace(QString::fromLatin1(answer));
    });
    Act("ClearMachineQueue")->trigger();
    ASSERT_TRUE(answers.has_value());
    ASSERT_EQ(answers->Boxes.size(), 1u);
    EXPECT_EQ(answers->Boxes[0].Title, "Clear Machine Queue");
    EXPECT_EQ(answers->Boxes[0].Text, "Are you sure you want to remove all machines from Machine Queue?");
    EXPECT_EQ(defaultButton, "Yes");
    EXPECT_EQ(Frame->Changes,
              QString::fromLatin1(answer) == "Yes" ? QStringList{"remove Lock 11,12,13"} : QStringList());
  }
}

// The queue (or the selected task) changes while the question is open:
// the server's callbacks run in its loop. What goes is what the
// administrator chose when asked, from the task it was asked for.
TEST_F(ShutdownSchedulerFrameTest, RemoveAndClearSendTheMachinesChosenBeforeTheQuestion) {
  Task(7, "Lock", atLockWorkstation);
  Task(8, "Shut", atShutdown, 12);
  using TQueue = QList<std::tuple<int, QString, QString, int>>;
  const TQueue queue = {{1, "PC1", "WORKGROUP", 11}, {2, "PC2", "WORKGROUP", 12}, {3, "SRV", "ADMINS", 13}};
  struct Case {
    const char* Name;
    const char* Action;
    const char* Machine;  // the row selected for a removal
    std::function<void()> Change;
    const char* Sent;
  };
  const QList<Case> cases = {
      // A machine joins ahead of the chosen one: the rows move down.
      {"rows move", "RemoveMachines", "PC2",
       [&] { FillQueue({{4, "PC0", "WORKGROUP", 10}, {1, "PC1", "WORKGROUP", 11}, {2, "PC2", "WORKGROUP", 12},
                        {3, "SRV", "ADMINS", 13}}); },
       "remove Lock 12"},
      // The queue shrinks below the chosen row.
      {"rows go", "RemoveMachines", "SRV", [&] { FillQueue({{1, "PC1", "WORKGROUP", 11}}); }, "remove Lock 13"},
      // Another task is selected meanwhile.
      {"other task", "RemoveMachines", "PC1", [&] { Select("Shut"); }, "remove Lock 11"},
      // Clear takes the machines shown when it asked.
      {"clear", "ClearMachineQueue", nullptr,
       [&] { FillQueue({{1, "PC1", "WORKGROUP", 11}, {5, "PC5", "WORKGROUP", 15}}); }, "remove Lock 11,12,13"},
      // The task is deleted meanwhile: it has no queue left.
      {"task gone", "RemoveMachines", "PC1",
       [&] {
         Manager->GetStorageController()->FindEventByServerID(7)->Delete();
         QCoreApplication::processEvents();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The "task gone" case deletes Lock, so later cases create it again.
    if (!Shown("Lock")) Task(7, "Lock", atLockWorkstation);
    Select("Lock");
    FillQueue(queue);
    Frame->Changes.clear();
    if (c.Machine) {
      TcxGridTableView* grid = Frame->MachineQueueView();
      QAbstractItemModel* model = grid->Model();
      const int machine = grid->ColumnByName("Machine")->Index();
      QItemSelectionModel* selection = grid->TreeView()->selectionModel();
      selection->clearSelection();
      // Selects the row whose Machine column holds the case's name, walking every group.
      for (int g = 0; g < model->rowCount(); ++g)
        for (int r = 0; r < model->rowCount(model->index(g, 0)); ++r)
          if (model->index(r, machine, model->index(g, 0)).data().toString() == QLatin1String(c.Machine))
            selection->select(model->index(r, 0, model->index(g, 0)),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
      QCoreApplication::processEvents();
    }
    ASSERT_TRUE(Act(c.Action)->isEnabled());
    bool asked = false;
    // Inside the question the change runs first and Yes is clicked after it, so the frame acts
    // only once the queue or the selection has moved.
    test::OnModal answer([&](QWidget* Box) {
      asked = true;
      c.Change();
      for (QAbstractButton* button : Box->findChildren<QAbstractButton*>())
        if (QString(button->text()).remove('&') == QLatin1String("Yes")) {
          button->click();
          break;
        }
    });
    EXPECT_NO_THROW(Act(c.Action)->trigger());
    EXPECT_TRUE(asked);
    // What goes is the choice made before the question: 12 for PC2 though rows moved, 13 for SRV
    // though it left, Lock's entries after Shut was selected, and nothing once Lock was deleted.
    EXPECT_EQ(Frame->Changes, *c.Sent ? QStringList{QString::fromLatin1(c.Sent)} : QStringList());
  }
}

TEST_F(ShutdownSchedulerFrameTest, KeysAndTheDelShortcut) {
  Task(7, "Lock", atLockWorkstation);
  Select("Lock");
  FillQueue({{1, "PC1", "WORKGROUP", 11}});
  // Del and Ins never reach the calendar, nor the clipboard keys.
  struct KeyCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Text;
    bool Swallowed;
  };
  // Ctrl+C, V and X carry their control characters as text, as a real key press would. Plain "c"
  // and Right are passed on.
  for (const KeyCase c : {KeyCase{Qt::Key_Delete, Qt::NoModifier, "", true},
                          KeyCase{Qt::Key_Insert, Qt::NoModifier, "", true},
                          KeyCase{Qt::Key_C, Qt::ControlModifier, "\x03", true},
                          KeyCase{Qt::Key_V, Qt::ControlModifier, "\x16", true},
                          KeyCase{Qt::Key_X, Qt::ControlModifier, "\x18", true},
                          KeyCase{Qt::Key_C, Qt::NoModifier, "c", false},
                          KeyCase{Qt::Key_Right, Qt::NoModifier, "", false}}) {
    QKeyEvent event(QEvent::KeyPress, c.Key, c.Modifiers, QString::fromLatin1(c.Text));
    bool handled = false;
    Frame->Scheduler()->OnKeyDown(&event, handled);
    EXPECT_EQ(handled, c.Swallowed) << c.Key;
  }
  QApplication::clipboard()->setText("kept");
  Frame->Scheduler()->setFocus();
  QCoreApplication::processEvents();
  for (const auto key : {Qt::Key_C, Qt::Key_X, Qt::Key_V}) QTest::keyClick(Frame->Scheduler(), key, Qt::ControlModifier);
  // The clipboard still holds "kept", so none of the keys copied, cut or pasted a task.
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");
  // While the calendar has focus, Del belongs to the Delete action, which removes tasks.
  EXPECT_EQ(Act("Delete")->shortcut(), QKeySequence(Qt::Key_Delete));
  EXPECT_TRUE(Act("RemoveMachines")->shortcut().isEmpty());

  // On the grid Del removes machines, not the task.
  Frame->MachineQueueView()->TreeView()->setFocus();
  QCoreApplication::processEvents();
  // Focus on the grid moves Del from Delete to RemoveMachines.
  EXPECT_TRUE(Act("Delete")->shortcut().isEmpty());
  EXPECT_EQ(Act("RemoveMachines")->shortcut(), QKeySequence(Qt::Key_Delete));
  QTreeView* rows = Frame->MachineQueueView()->TreeView();
  const QModelIndex pc1 = rows->model()->index(0, 0, rows->model()->index(0, 0));
  rows->selectionModel()->select(pc1, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QCoreApplication::processEvents();
  {
    clienttest::TBoxAnswers answers("No");
    QTest::keyClick(rows, Qt::Key_Delete);
    ASSERT_EQ(answers.Boxes.size(), 1u);
    EXPECT_EQ(answers.Boxes[0].Text, "Are you sure you want to remove this machine?");
  }
  // Del on the grid asked about a machine and left the Lock task in place.
  EXPECT_NE(Shown("Lock"), nullptr);
  // The message box took activation, so the window is made active again before the focus checks.
  Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  Frame->Scheduler()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(Act("Delete")->shortcut(), QKeySequence(Qt::Key_Delete));
  EXPECT_TRUE(Act("RemoveMachines")->shortcut().isEmpty());
  Outside->setFocus();
  QCoreApplication::processEvents();
  // With focus outside the frame neither action owns Del, so the line edit gets it.
  EXPECT_TRUE(Act("Delete")->shortcut().isEmpty());
  EXPECT_TRUE(Act("RemoveMachines")->shortcut().isEmpty());
}

TEST_F(ShutdownSchedulerFrameTest, CalendarPreferencesShowAtOnce) {
  TTestFrame* frame = Frame;
  Task(7, "Lock", atLockWorkstation);
  // 5 March 2025 is a Wednesday, so the work week shows 3 to 7 March.
  frame->SetAnchorDate(D(2025, 3, 5));
  frame->ChangeView(svWorkWeek);
  EXPECT_EQ(frame->Scheduler()->ShownDays(),
            (QList<int>{D(2025, 3, 3), D(2025, 3, 4), D(2025, 3, 5), D(2025, 3, 6), D(2025, 3, 7)}));
  TPreferencesManager* manager = Preferences->Manager;
  auto setInt = [&](const char* Group, const char* Name, int Value) { SetPreference(manager, Group, Name, Value); };
  // Monday, Wednesday and Friday.
  setInt("Calendar Work Week", "WorkDays", 0x2A);
  EXPECT_EQ(frame->Scheduler()->ShownDays(), (QList<int>{D(2025, 3, 3), D(2025, 3, 5), D(2025, 3, 7)}));
  // One preference change reaches both the scheduler and the date navigator.
  setInt("Calendar Work Week", "FirstDayOfWeek", 0);
  EXPECT_EQ(frame->Scheduler()->GetFirstDayOfWeek(), 0);
  EXPECT_EQ(frame->DateNavigator()->GetFirstDayOfWeek(), 0);
  setInt("Calendar Work Week", "FirstWeekOfYear", 2);
  EXPECT_EQ(frame->DateNavigator()->GetFirstWeekOfYear(), TFirstWeekOfYear::FirstFourDays);

  // The 5th is bold because a task lies on it; with ShowBoldDates off it is not.
  EXPECT_TRUE(frame->DateNavigator()->IsBold(D(2025, 3, 5)));
  SetPreference(manager, "Date Navigator Presentation", "ShowBoldDates", false);
  EXPECT_FALSE(frame->DateNavigator()->GetShowBoldDates());
  EXPECT_FALSE(frame->DateNavigator()->IsBold(D(2025, 3, 5)));
  SetPreference(manager, "Date Navigator Presentation", "ShowWeekNumbers", false);
  EXPECT_FALSE(frame->DateNavigator()->GetShowWeekNumbers());

  // The content colour, stored as 0x00BBGGRR.
  setInt("Scheduling Area Presentation", "DefaultColor", 0x00102030);
  // 0x00102030 read as 0x00BBGGRR gives red 0x30, green 0x20 and blue 0x10.
  EXPECT_EQ(frame->Scheduler()->GetContentColor(), QColor(0x30, 0x20, 0x10));
}

TEST_F(ShutdownSchedulerFrameTest, MachinesDroppedFromTheNetworkTreeJoinATaskOrStartANewOne) {
  // The network tree: WORKGROUP with PC11 and PC12 (entries 11 and 12).
  TServerNetworkLinksModelSink links;
  TRecords records;
  records.Link(1, -1, "WORKGROUP", 1, 1).Link(2, 1, "PC11", 3, 11).Link(3, 1, "PC12", 3, 12);
  links.LoadModel(records.Value());
  TServerTreeLinksDataSource source(&links);
  // A source tells one view of its end: both trees go before it.
  auto treeList = std::make_unique<TcxVirtualTreeList>(Window.get());
  TcxVirtualTreeList* tree = treeList.get();
  tree->CreateColumn("Name", "Name");
  tree->SetMultiSelect(true);
  tree->SetDataSource(&source);
  tree->FullExpand();
  auto otherList = std::make_unique<TcxVirtualTreeList>(Window.get());
  TcxVirtualTreeList* other = otherList.get();
  other->CreateColumn("Name", "Name");
  other->SetDataSource(&source);
  // Only tree is one of the frame's machine trees; other is used to show that a drag from
  // elsewhere is refused.
  Frame->SetMachineTrees({tree});
  Task(7, "Lock", atLockWorkstation, 10);
  Task(8, "Shut", atShutdown, 14);
  Frame->ChangeView(svDay);
  Select("Shut");
  QList<double> edited;
  // Records the start of any task the frame opens for editing, so a drop on free time can be
  // checked.
  Frame->OnEditTask = [&](TcxSchedulerEvent* Event, bool) { edited.append(Event->GetStart()); };

  // The group and both machines selected: the machines' entries go.
  auto dragData = [&](TcxVirtualTreeList* From) {
    QModelIndexList rows;
    for (const QModelIndex& node : {From->NodeOfRecord(links.GetNode(0)), From->NodeOfRecord(links.GetNode(1)),
                                    From->NodeOfRecord(links.GetNode(2))}) {
      From->selectionModel()->select(node, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      rows << node;
    }
    // The data covers all three rows, yet only the machines' entries, 11 and 12, reach the queue.
    return std::unique_ptr<QMimeData>(From->model()->mimeData(rows));
  };
  // Sends enter, move and drop as a real drag would. A move that is not accepted means the drop is
  // refused, so no drop is sent.
  auto drop = [&](const QMimeData* Data, const QPoint& Point) {
    QWidget* target = Frame->Scheduler()->viewport();
    QDragEnterEvent enter(Point, Qt::CopyAction, Data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(Point, Qt::CopyAction, Data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &move);
    QCoreApplication::processEvents();
    if (!move.isAccepted()) return false;
    QDropEvent dropped(QPointF(Point), Qt::CopyAction, Data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &dropped);
    QCoreApplication::processEvents();
    return true;
  };
  const QPoint onLock = Frame->Scheduler()->EventRect(Shown("Lock")).center();
  ASSERT_FALSE(onLock.isNull());

  // From a tree that is not one of the window's: refused.
  auto foreign = dragData(other);
  EXPECT_FALSE(drop(foreign.get(), onLock));
  EXPECT_TRUE(Frame->Changes.isEmpty());

  // Over a task: it becomes the selection and gets the machines.
  auto data = dragData(tree);
  ASSERT_TRUE(drop(data.get(), onLock));
  // A drop on a task makes that task the only selection before its queue gets the machines.
  EXPECT_EQ(Frame->Scheduler()->SelectedEvents(), QList<TcxSchedulerEvent*>{Shown("Lock")});
  EXPECT_EQ(Frame->Changes, QStringList{"add Lock 11,12"});
  EXPECT_TRUE(edited.isEmpty());

  // On a free time cell: a new task starting there, nothing queued.
  const QPoint free(onLock.x(), Frame->Scheduler()->EventRect(Shown("Lock")).bottom() + 60);
  const TSchedulerHitInfo hit = Frame->Scheduler()->HitTest(free);
  ASSERT_EQ(hit.Event, nullptr);
  ASSERT_TRUE(hit.HitAtTime);
  ASSERT_TRUE(drop(data.get(), free));
  ASSERT_EQ(edited.size(), 1);
  // The new task starts at the hit time on 5 March. Changes keeps its one line and storage still
  // holds two tasks, so nothing was queued or posted.
  EXPECT_DOUBLE_EQ(edited[0], hit.Time);
  EXPECT_EQ(SchedulerDay(OleToSchedulerTime(edited[0])), D(2025, 3, 5));
  EXPECT_EQ(Frame->Changes.size(), 1);
  EXPECT_EQ(Manager->GetStorageController()->GetEventCount(), 2);
}

TEST_F(ShutdownSchedulerFrameTest, AbortSendsTheSelectedTasksLastSelectedFirst) {
  Task(7, "Lock", atLockWorkstation, 10);
  Task(8, "Shut", atShutdown, 14);
  QStringList items;
  for (QAction* item : Frame->EventMenu()->actions()) items << item->objectName();
  // Abort must be among the event menu's actions.
  EXPECT_TRUE(items.contains("Abort")) << items.join(',').toStdString();
  Select("Lock");
  // Shut is added after Lock, so it is the last one selected.
  Select("Shut", true);
  Act("Abort")->trigger();
  ASSERT_EQ(Manager->Server.Calls, std::vector<std::string>{"AbortEvents"});
  EXPECT_EQ(Manager->Server.Payloads[0].toHex(), "0800000007000000");
  // Nothing selected: nothing sent.
  Frame->Scheduler()->ClearEventSelection();
  QCoreApplication::processEvents();
  Act("Abort")->trigger();
  // With nothing selected Abort sends no call, so Calls stays at one.
  EXPECT_EQ(Manager->Server.Calls.size(), 1u);
}
