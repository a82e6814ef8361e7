// The client's recurrence dialog of a task: installed as every recurrence
// dialog when its unit loads, its header and texts, a new task's weekly
// series, and the client's own question before exceptions are dropped.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "ScheduleRecurrenceEditor_Form.h"
#include "TDialogDecorator_Frame.h"
#include "scheduler/SchedulerStorage.h"

namespace {

class ScheduleRecurrenceEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    Saved = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  }
  void TearDown() override { QLocale::setDefault(Saved); }

  TcxSchedulerEvent* Task(double Start) {
    TcxSchedulerEvent* E = Storage.CreateEvent();
    E->SetStart(Start);
    E->SetFinish(Start);
    return E;
  }

  QLocale Saved;
  TcxSchedulerStorage Storage;
};

// Wednesday 10 December 2025, 22:00.
const double Wednesday = EncodeOleDate(2025, 12, 10, 22);

TEST_F(ScheduleRecurrenceEditor, EveryRecurrenceDialogIsTheTaskFormWithItsHeader) {
  TcxSchedulerEvent* E = Task(Wednesday);
  QString Class, Caption, Title, Description, TimeTitle;
  test::OnModal Watch([&](QWidget* Dialog) {
    Class = QString::fromLatin1(Dialog->metaObject()->className());
    Caption = Dialog->windowTitle();
    auto* Decorator = Dialog->findChild<TDialogDecorator*>();
    Title = Decorator->GetTitleLabel()->text();
    Description = Decorator->GetDescriptionLabel()->text();
    TimeTitle = Dialog->findChild<QGroupBox*>(QStringLiteral("gbTime"))->title();
    Dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
  });
  bool Modified = false;
  // Nothing installed it here but the unit's loading.
  EXPECT_EQ(ShowRecurrenceEditor(*E, false, Modified), mrOk);

  EXPECT_EQ(Class, QStringLiteral("TScheduleRecurrenceEditorForm"));
  EXPECT_EQ(Caption, QStringLiteral("Edit Task Recurrence"));
  EXPECT_EQ(Title, QStringLiteral("Recurrence Information"));
  EXPECT_EQ(Description, QStringLiteral("Tasks in Dusklane can be executed automatically on a regular basis. Specify "
                                        "the condition to be used for forming recurrence settings for this Task."));
  EXPECT_EQ(TimeTitle, QStringLiteral(" Task Time "));
  // A new recurring task made on a Wednesday recurs weekly on Wednesday.
  EXPECT_TRUE(Modified);
  EXPECT_EQ(E->GetEventType(), EventTypePattern);
  ASSERT_NE(E->GetRecurrenceInfo(), nullptr);
  EXPECT_EQ(E->GetRecurrenceInfo()->Kind, TSchedulerRecurrenceKind::Weekly);
  EXPECT_EQ(E->GetRecurrenceInfo()->Periodicity, 1);
  EXPECT_EQ(E->GetRecurrenceInfo()->Days, 1u << 3);
  EXPECT_EQ(E->GetRecurrenceInfo()->Count, -1);
  EXPECT_EQ(E->GetStart(), Wednesday);

  // Before it is shown the form has its designed caption.
  TScheduleRecurrenceEditorForm Form(*E, false);
  EXPECT_EQ(Form.windowTitle(), QStringLiteral("Task Recurrence"));
}

TEST_F(ScheduleRecurrenceEditor, DroppingExceptionsIsAskedInTheClientsBoxWithNoByDefault) {
  TcxSchedulerEvent* E = Task(Wednesday);
  E->SetEventType(EventTypePattern);
  TSchedulerRecurrenceInfo Daily;
  E->SetRecurrenceInfo(Daily);

  for (bool Yes : {false, true}) {
    SCOPED_TRACE(Yes ? "Yes" : "No");
    QString BoxCaption, BoxText;
    bool NoIsDefault = false, StillOpen = false;
    test::OnModal Watch([&](QWidget* Dialog) {
      test::OnModal Answer([&](QWidget* Box) {
        BoxCaption = Box->windowTitle();
        BoxText = Box->property("messageText").toString();
        NoIsDefault = Box->focusWidget() == Box->findChild<QPushButton*>(QStringLiteral("btNo"));
        Box->findChild<QPushButton*>(QLatin1String(Yes ? "btYes" : "btNo"))->click();
      });
      Dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
      StillOpen = Dialog->isVisible();
      if (StillOpen) Dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    bool Modified = true;
    const TModalResult Result = ShowRecurrenceEditor(*E, true, Modified);
    EXPECT_EQ(BoxCaption, QStringLiteral("Edit Task Recurrence"));
    EXPECT_EQ(BoxText, TSchedulerRecurrenceEditor::ExceptionsLossQuestion());
    EXPECT_TRUE(NoIsDefault);
    EXPECT_EQ(StillOpen, !Yes);
    EXPECT_EQ(Result, Yes ? mrOk : mrCancel);
    // The rule was already the task's: OK changes nothing.
    EXPECT_FALSE(Modified);
    EXPECT_EQ(*E->GetRecurrenceInfo(), Daily);
  }
}

}  // namespace
