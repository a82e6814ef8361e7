// Task editing in this process against a recording stand-in of the
// server's schedule manager: which call an edit makes, for which id, and
// what the copy shows afterwards; the wizard and the occurrence question
// are answered as the administrator would.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <vector>

#include "ClientSchedulePayloads_Unit.h"
#include "DialogTestSupport.h"
#include "EditTask_Unit.h"
#include "MachineQueueRunnables_Unit.h"
#include "RecordingSchedule.h"
#include "ScheduleRecurrenceEditor_Form.h"
#include "SkinnedApplication.h"
#include "TApplicationRegistry_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TWizEventInfo_Frame.h"
#include "Wizard_Form.h"
#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"
#include "widgets/SchedulerRecurrenceSelection.h"

namespace {

using scheduletest::TTestScheduleManager;

// Acts on the modal dialogs as they come up: each step once, in order.
// A step answers whether the dialog was the one it waits for.
class TModalSteps {
 public:
  using TStep = std::function<bool(QWidget*)>;
  explicit TModalSteps(std::vector<TStep> Steps) : FSteps(std::move(Steps)) {
    QObject::connect(&FPoll, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible() || Done()) return;
      if (FSteps[FNext](modal)) ++FNext;
    });
    FPoll.start(5);
  }
  bool Done() const { return FNext == FSteps.size(); }

 private:
  std::vector<TStep> FSteps;
  size_t FNext = 0;
  QTimer FPoll;
};

// The occurrence question answered with the occurrence or the series.
TModalSteps::TStep Answer(TRecurrenceSelectionAnswer Choice) {
  return [Choice](QWidget* Modal) {
    auto* dialog = qobject_cast<TSchedulerRecurrenceSelectionDialog*>(Modal);
    if (!dialog) return false;
    (Choice == TRecurrenceSelectionAnswer::Series ? dialog->SeriesButton() : dialog->OccurrenceButton())->setChecked(true);
    dialog->accept();
    return true;
  };
}

// Whether a recurrence dialog is still there: the page takes its answer
// only after the dialog is gone, and the event loop may run between its
// close and that.
bool RecurrenceDialogAlive() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (qobject_cast<TSchedulerRecurrenceEditor*>(window)) return true;
  return false;
}

// The task wizard: Change runs on its information page, then Finish.
TModalSteps::TStep Wizard(std::function<void(TWizEventInfoFrame*)> Change = {}) {
  return [Change](QWidget* Modal) {
    auto* wizard = qobject_cast<TWizardForm*>(Modal);
    if (!wizard || !wizard->CurrentPage || RecurrenceDialogAlive()) return false;
    if (Change) Change(qobject_cast<TWizEventInfoFrame*>(wizard->CurrentPage));
    wizard->Finish();
    return true;
  };
}

// Presses the information page's recurrence button once the wizard is up;
// the recurrence dialog comes up over the wizard.
TModalSteps::TStep OpenRecurrence() {
  return [](QWidget* Modal) {
    auto* wizard = qobject_cast<TWizardForm*>(Modal);
    if (!wizard || !wizard->CurrentPage) return false;
    auto* page = qobject_cast<TWizEventInfoFrame*>(wizard->CurrentPage);
    QTimer::singleShot(0, page->btnRecurrence, &QPushButton::click);
    return true;
  };
}

// The recurrence dialog: Change on it, then the button named Button. A
// step's own modal loop would hold up the steps that follow, so buttons
// that open one are pressed after the step.
TModalSteps::TStep Recurrence(const char* Button, std::function<void(TSchedulerRecurrenceEditor*)> Change = {}) {
  return [Button, Change](QWidget* Modal) {
    auto* editor = qobject_cast<TSchedulerRecurrenceEditor*>(Modal);
    if (!editor) return false;
    if (Change) Change(editor);
    // Outside this step: OK may ask a question of its own.
    QTimer::singleShot(0, editor->findChild<QPushButton*>(QLatin1String(Button)), &QPushButton::click);
    return true;
  };
}

// A message box answered with the button captioned Answer.
TModalSteps::TStep Box(const QString& Answer) {
  return [Answer](QWidget* Modal) {
    if (!Modal->property("messageBox").toBool()) return false;
    for (QAbstractButton* button : Modal->findChildren<QAbstractButton*>())
      if (QString(button->text()).remove(QLatin1Char('&')) == Answer) {
        button->click();
        return true;
      }
    return false;
  };
}

// The first Integer of a payload.
int FirstInteger(const QByteArray& Payload) {
  TOleSerializationStream stream;
  stream.LoadFromVariant(QVariant(Payload));
  return stream.ReadInteger();
}

// The parent reference a new task's payload begins with.
QVariant ParentReference(const QByteArray& Payload) {
  TOleSerializationStream stream;
  stream.LoadFromVariant(QVariant(Payload));
  QVariant value;
  stream.ReadVariant(value);
  return value;
}

const double kFuture = 50000.375;  // years ahead, 09:00

class EditTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    RegisterScheduleManagerClass<TTestScheduleManager>();
    TBaseScheduleManager::CreateInstance();
    manager = static_cast<TTestScheduleManager*>(ClientScheduleManager());
    controller = manager->GetStorageController();
  }
  void TearDown() override { TBaseScheduleManager::DestroyInstance(); }

  TcxSchedulerEvent* Stored(int ServerID, bool Recurring) {
    TcxSchedulerEvent* event = controller->CreateEvent(ServerID);
    event->SetCaption(QStringLiteral("Task %1").arg(ServerID));
    event->SetStart(kFuture);
    event->SetFinish(kFuture);
    event->SetCustomFieldValue(QStringLiteral("ActionType"), 9);
    event->SetCustomFieldValue(QStringLiteral("SessionID"), QStringLiteral("{S%1}").arg(ServerID));
    if (Recurring) {
      event->SetEventType(EventTypePattern);
      event->SetRecurrenceInfo(TSchedulerRecurrenceInfo{});
    }
    event->Post();
    return event;
  }
  // The occurrence of Pattern on its Day-th day (from 0), computed into the
  // list as the calendar computes it.
  TcxSchedulerEvent* Occurrence(TcxSchedulerEvent* Pattern, int Day) {
    list.Clear();
    controller->GetStorage()->GetEvents(list, Pattern->GetStart() + Day - 0.5, Pattern->GetStart() + Day + 0.5);
    TcxSchedulerEvent* found = nullptr;
    for (int i = 0; i < list.GetCount(); ++i)
      if (list.GetEvent(i)->GetPattern() == Pattern) {
        if (found) return nullptr;
        found = list.GetEvent(i);
      }
    return found;
  }
  bool Edit(TcxSchedulerEvent* Event, std::vector<TModalSteps::TStep> Steps, bool EditSeries = false) {
    TModalSteps steps(std::move(Steps));
    const bool result = EditTask(Event, EditSeries);
    EXPECT_TRUE(steps.Done());
    return result;
  }
  std::vector<std::string> Calls() const { return manager->Server.Calls; }

  TTestScheduleManager* manager = nullptr;
  TBaseScheduleStorageController* controller = nullptr;
  TSchedulerEventList list;
};

TEST_F(EditTaskTest, AnUnchangedTaskSendsNothing) {
  TcxSchedulerEvent* task = Stored(7, false);
  EXPECT_TRUE(Edit(task, {Wizard()}));
  TcxSchedulerEvent* series = Stored(8, true);
  EXPECT_TRUE(Edit(Occurrence(series, 1), {Answer(TRecurrenceSelectionAnswer::Series), Wizard()}));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(task->GetCaption(), QStringLiteral("Task 7"));
}

TEST_F(EditTaskTest, AnOccurrenceGetsItsOwnRecordOnceAndIsEditedByItsOwnIdAfterwards) {
  TcxSchedulerEvent* series = Stored(7, true);
  manager->Server.First = 31;
  ASSERT_TRUE(Edit(Occurrence(series, 2), {Answer(TRecurrenceSelectionAnswer::Occurrence), Wizard([](auto* Page) {
                                              Page->edName->setText(QStringLiteral("Late lock"));
                                            })}));
  ASSERT_EQ(Calls(), std::vector<std::string>{"CreateEvent"});
  EXPECT_EQ(ParentReference(manager->Server.Payloads[0]).toInt(), 7);
  TcxSchedulerEvent* own = controller->FindEventByServerID(31);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetEventType(), EventTypeCustom);
  EXPECT_EQ(own->GetPattern(), series);
  EXPECT_EQ(own->GetRecurrenceIndex(), 2);
  EXPECT_EQ(own->GetCaption(), QStringLiteral("Late lock"));
  EXPECT_EQ(series->GetCaption(), QStringLiteral("Task 7"));
  // Its day shows the changed occurrence in place of the regular one.
  ASSERT_EQ(Occurrence(series, 2), own);

  ASSERT_TRUE(Edit(own, {Answer(TRecurrenceSelectionAnswer::Occurrence), Wizard([](auto* Page) {
                          Page->edComment->setText(QStringLiteral("later"));
                        })}));
  ASSERT_EQ(Calls(), (std::vector<std::string>{"CreateEvent", "EditEvent 0"}));
  EXPECT_EQ(FirstInteger(manager->Server.Payloads[1]), 31);
  EXPECT_EQ(own->GetLocation(), QStringLiteral("later"));
  EXPECT_EQ(controller->GetEventCount(), 2);
}

TEST_F(EditTaskTest, AnOccurrenceOpenedAsTheSeriesEditsTheRecurringTask) {
  TcxSchedulerEvent* series = Stored(7, true);
  const QByteArray rule = series->GetRecurrenceInfoData();
  ASSERT_TRUE(Edit(Occurrence(series, 3), {Answer(TRecurrenceSelectionAnswer::Series), Wizard([](auto* Page) {
                                              Page->edName->setText(QStringLiteral("Every day"));
                                            })}));
  ASSERT_EQ(Calls(), std::vector<std::string>{"EditEvent 0"});
  EXPECT_EQ(FirstInteger(manager->Server.Payloads[0]), 7);
  EXPECT_EQ(series->GetCaption(), QStringLiteral("Every day"));
  EXPECT_EQ(series->GetStart(), kFuture);
  EXPECT_EQ(series->GetRecurrenceInfoData(), rule);
  EXPECT_EQ(series->GetEventType(), EventTypePattern);
  EXPECT_EQ(controller->GetEventCount(), 1);
}

TEST_F(EditTaskTest, ARefusedEditLeavesTheTaskAsItWas) {
  TcxSchedulerEvent* task = Stored(7, false);
  manager->Server.Refuse = true;
  EXPECT_TRUE(Edit(task, {Wizard([](auto* Page) { Page->edName->setText(QStringLiteral("Renamed")); })}));
  EXPECT_EQ(Calls(), std::vector<std::string>{"EditEvent 0"});
  EXPECT_EQ(manager->Errors, QStringList{QStringLiteral("Task Modification")});
  EXPECT_EQ(task->GetCaption(), QStringLiteral("Task 7"));
}

// A change of the schedule while the occurrence question or the wizard is
// open: the calendar computes its occurrences again, which frees the one
// that was opened, or another client deletes the task. The edit still goes
// to the task that was opened, and nowhere when that task is gone.
TEST_F(EditTaskTest, AScheduleChangeWhileAskingOrEditingKeepsToTheOpenedTask) {
  // The calendar's list computed again, for another day.
  const auto recompute = [&](TcxSchedulerEvent* Series) { return [=, this] { Occurrence(Series, 5); }; };
  const auto erase = [&](TcxSchedulerEvent* Task) { return [=, this] { controller->DeleteEvents({Task}); }; };
  // The question answered with Choice after Change.
  const auto asking = [](std::function<void()> Change, TRecurrenceSelectionAnswer Choice) -> TModalSteps::TStep {
    return [=](QWidget* Modal) {
      if (!qobject_cast<TSchedulerRecurrenceSelectionDialog*>(Modal)) return false;
      Change();
      return Answer(Choice)(Modal);
    };
  };
  // The wizard renames the task after Change.
  const auto editing = [](std::function<void()> Change) {
    return Wizard([=](TWizEventInfoFrame* Page) {
      Change();
      Page->edName->setText(QStringLiteral("Renamed"));
    });
  };
  const auto nothing = [] {};

  // One occurrence: it gets its own record on its own day.
  TcxSchedulerEvent* series = Stored(7, true);
  manager->Server.First = 31;
  ASSERT_TRUE(Edit(Occurrence(series, 2), {asking(recompute(series), TRecurrenceSelectionAnswer::Occurrence), editing(nothing)}));
  ASSERT_EQ(Calls(), std::vector<std::string>{"CreateEvent"});
  EXPECT_EQ(ParentReference(manager->Server.Payloads[0]).toInt(), 7);
  TcxSchedulerEvent* own = controller->FindEventByServerID(31);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetPattern(), series);
  EXPECT_EQ(own->GetRecurrenceIndex(), 2);
  EXPECT_EQ(own->GetStart(), kFuture + 2);
  EXPECT_EQ(own->GetCaption(), QStringLiteral("Renamed"));

  // The series.
  ASSERT_TRUE(Edit(Occurrence(series, 3), {asking(recompute(series), TRecurrenceSelectionAnswer::Series), editing(nothing)}));
  ASSERT_EQ(Calls(), (std::vector<std::string>{"CreateEvent", "EditEvent 0"}));
  EXPECT_EQ(FirstInteger(manager->Server.Payloads[1]), 7);
  EXPECT_EQ(series->GetCaption(), QStringLiteral("Renamed"));
  EXPECT_EQ(series->GetStart(), kFuture);

  // Deleted while the question is open: no wizard, nothing sent.
  TcxSchedulerEvent* gone = Stored(8, true);
  EXPECT_FALSE(Edit(Occurrence(gone, 1), {asking(erase(gone), TRecurrenceSelectionAnswer::Occurrence)}));
  // Deleted while the wizard is open: an occurrence, a series, a simple task.
  gone = Stored(9, true);
  EXPECT_TRUE(Edit(Occurrence(gone, 1), {Answer(TRecurrenceSelectionAnswer::Occurrence), editing(erase(gone))}));
  gone = Stored(10, true);
  EXPECT_TRUE(Edit(Occurrence(gone, 1), {Answer(TRecurrenceSelectionAnswer::Series), editing(erase(gone))}));
  gone = Stored(11, false);
  EXPECT_TRUE(Edit(gone, {editing(erase(gone))}));
  EXPECT_EQ(Calls().size(), 2u);
  EXPECT_EQ(controller->GetEventCount(), 2);
}

// A task's machines go to its queue as one Integer each, in order.
TEST(MachineQueuePayload, OneIntegerPerMachineAndNullForNone) {
  EXPECT_EQ(MachineIDsPayload({5, 9}).toByteArray().toHex(), QByteArray("0500000009000000"));
  EXPECT_TRUE(VarIsNull(MachineIDsPayload({})));
}

// A new rule for a series drops its exceptions, on the server and here; the
// series keeps its start.
TEST_F(EditTaskTest, ANewRuleForASeriesDropsItsExceptions) {
  InstallScheduleRecurrenceEditor();
  TcxSchedulerEvent* series = Stored(7, true);
  controller->CreateDeletedOccurrence(series, 2, 12);
  ASSERT_TRUE(Edit(Occurrence(series, 1),
                   {Answer(TRecurrenceSelectionAnswer::Series), OpenRecurrence(),
                    Recurrence("btnOk",
                               [](TSchedulerRecurrenceEditor* Editor) {
                                 Editor->findChild<QRadioButton*>(QStringLiteral("rbWeekly"))->setChecked(true);
                               }),
                    Box(QStringLiteral("Yes")), Wizard()}));
  ASSERT_EQ(Calls(), std::vector<std::string>{"EditEvent 1"});
  EXPECT_EQ(FirstInteger(manager->Server.Payloads[0]), 7);
  ASSERT_NE(series->GetRecurrenceInfo(), nullptr);
  EXPECT_EQ(series->GetRecurrenceInfo()->Kind, TSchedulerRecurrenceKind::Weekly);
  EXPECT_EQ(series->GetStart(), kFuture);
  EXPECT_EQ(controller->GetEventCount(), 1) << "the exception is gone";
}

// A series whose recurrence is removed becomes a simple task without its
// exceptions.
TEST_F(EditTaskTest, ASeriesWithoutItsRecurrenceBecomesASimpleTask) {
  InstallScheduleRecurrenceEditor();
  TcxSchedulerEvent* series = Stored(7, true);
  controller->CreateDeletedOccurrence(series, 2, 12);
  ASSERT_TRUE(Edit(series, {OpenRecurrence(), Recurrence("btnRemove"), Wizard()}, true));
  ASSERT_EQ(Calls(), std::vector<std::string>{"EditEvent 1"});
  EXPECT_EQ(series->GetEventType(), EventTypeSimple);
  EXPECT_EQ(controller->GetEventCount(), 1);
}

// The default name's number is kept only when the task was saved with it.
TEST_F(EditTaskTest, DefaultNamesAreCountedWhenSavedWithThem) {
  test::SkinnedApplication app(QStringLiteral("/nonexistent"));
  const auto counter = [] {
    std::int32_t value = 0;
    return Application()->Settings->ReadInteger(TaskSequencesKey, QStringLiteral("Reboot"), value) == rrrRead ? value
                                                                                                             : 0;
  };
  struct {
    const char* renamed;  // typed over the default name, or null
    const char* saved;
    int counter;
  } cases[] = {{"Mine", "Mine", 0}, {nullptr, "Reboot (1)", 1}, {nullptr, "Reboot (2)", 2}};
  int id = 50;
  for (const auto& c : cases) {
    manager->Server.First = ++id;
    TcxSchedulerEvent* event = manager->CreateControlEvent();
    event->SetStart(kFuture);
    event->SetFinish(kFuture);
    event->SetCustomFieldValue(QStringLiteral("ActionType"), 1);
    const char* renamed = c.renamed;
    ASSERT_TRUE(Edit(event, {Wizard([renamed](auto* Page) {
                       if (renamed) Page->edName->setText(QString::fromLatin1(renamed));
                     })}));
    event->Delete();
    TcxSchedulerEvent* made = controller->FindEventByServerID(id);
    ASSERT_NE(made, nullptr) << c.saved;
    EXPECT_EQ(made->GetCaption(), QLatin1String(c.saved));
    EXPECT_EQ(made->GetCustomFieldValue(QStringLiteral("ActionType")).toInt(), 1);
    const QString session = made->GetCustomFieldValue(QStringLiteral("SessionID")).toString();
    EXPECT_TRUE(session.size() == 38 && session.startsWith('{') && session == session.toUpper())
        << session.toStdString();
    EXPECT_EQ(counter(), c.counter) << c.saved;
  }
  // The counter is in the settings file.
  TApplicationRegistry stored;
  TXMLAppRegistryManager file(&stored, QString::fromStdString(app.SettingsFile().string()));
  file.Load();
  std::int32_t value = 0;
  ASSERT_EQ(stored.ReadInteger(TaskSequencesKey, QStringLiteral("Reboot"), value), rrrRead);
  EXPECT_EQ(value, 2);
}

// A machine-queue change for a task of the schedule view finds the task's
// server id: the recurring task's for an occurrence of the series, the id
// of the record made first (on the main thread, where the runnable hands
// it) for one occurrence alone, and none when the server refused that
// record, so that nothing is queued. The view's list, which held the
// occurrence, is rebuilt before the runnable's turn comes.
class TQueueTaskProbe : public TAddToMachineQueueRunnable {
 public:
  TQueueTaskProbe(TcxSchedulerEvent* Event, bool CreateOccurrence)
      : TAddToMachineQueueRunnable(TaskTargetOf(Event), false, CreateOccurrence, {3}) {}
  // The id the change is sent for.
  int Resolve() { return CreateOccurrence ? CreateOccurrenceRecord() : ServerID; }
};

TEST_F(EditTaskTest, AQueueChangeTakesTheSeriesOrAFreshOccurrenceRecordAndNothingWhenRefused) {
  TcxSchedulerEvent* series = Stored(7, true);
  struct {
    bool occurrenceOnly;
    bool refuse;
    int id;
    std::size_t calls;
    int events;
  } cases[] = {{false, false, 7, 0, 1}, {true, true, -1, 1, 1}, {true, false, 100, 2, 2}};
  for (const auto& c : cases) {
    manager->Server.Refuse = c.refuse;
    TcxSchedulerEvent* chosen = Occurrence(series, 2);
    const std::string day = "CreateOcurrence 7 " + std::to_string(chosen->GetStart());
    TQueueTaskProbe probe(chosen, c.occurrenceOnly);
    ASSERT_NE(Occurrence(series, 5), nullptr);
    EXPECT_EQ(probe.Resolve(), c.id) << c.occurrenceOnly << c.refuse;
    ASSERT_EQ(Calls().size(), c.calls);
    if (c.calls) {
      EXPECT_EQ(Calls().back(), day);
    }
    EXPECT_EQ(controller->GetEventCount(), c.events);
  }
  manager->Server.Refuse = false;
}

}  // namespace
