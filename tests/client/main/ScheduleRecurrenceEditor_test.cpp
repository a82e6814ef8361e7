// The client's recurrence dialog of a task: installed as every recurrence
// dialog when its unit loads, its header and texts, a new task's weekly
// series, the client's own question before exceptions are dropped, and how
// it reads under every theme the console offers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <vector>

#include "DialogTestSupport.h"
#include "ScheduleRecurrenceEditor_Form.h"
#include "SkinChooser_Unit.h"
#include "SkinnedApplication.h"
#include "TDialogDecorator_Frame.h"
#include "WindowReading.h"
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

// Under every theme of the skin chooser, the dialog as it opens and with
// each pattern chosen: each of its texts reads at 4.5:1 or more on what it
// is drawn on, and each control that takes the focus shows it at 3:1.
TEST_F(ScheduleRecurrenceEditor, ReadsUnderEveryThemeTheConsoleOffers) {
  test::SkinnedApplication Skinned(DUSKLANE_BIN_DIR);
  QWidget Owner;
  QMenu Menu;
  TSkinChooser Chooser(&Owner, &Menu, nullptr);
  Chooser.Build();
  QStringList Themes;
  for (QMenu* Group : {&Menu, Chooser.ExtraSkins()})
    for (QAction* Button : Group->actions())
      if (!Button->isSeparator() && !Button->menu()) Themes << Button->objectName();
  for (const char* Dark : {"Darkroom", "Black", "Office2010Black", "Office2007Black"})
    ASSERT_TRUE(Themes.contains(QLatin1String(Dark))) << Dark << " is not offered: " << Themes.join(',').toStdString();
  // The caret steady, so that a focused edit is grabbed as it shows.
  QApplication::setCursorFlashTime(0);

  std::vector<QString> Findings;
  int Texts = 0;
  for (const QString& Theme : Themes) {
    SCOPED_TRACE(Theme.toStdString());
    ASSERT_TRUE(SkinManager()->GetActiveSkinName() == Theme || SkinManager()->SetActiveSkin(Theme));
    QApplication::processEvents();
    TcxSchedulerEvent* E = Task(Wednesday);
    bool Read = false;
    test::OnModal Watch([&](QWidget* Dialog) {
      for (const char* Kind : {"rbWeekly", "rbDaily", "rbMonthly", "rbYearly"}) {
        Dialog->findChild<QRadioButton*>(QLatin1String(Kind))->setChecked(true);
        test::TWindowReading Reading(Dialog, Theme + QStringLiteral(", ") + QLatin1String(Kind));
        Texts += Reading.ReadTexts();
        Reading.ReadFocusMarks();
        Findings.insert(Findings.end(), Reading.Findings.begin(), Reading.Findings.end());
      }
      Read = true;
      Dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    bool Modified = false;
    ShowRecurrenceEditor(*E, false, Modified);
    EXPECT_TRUE(Read);
  }
  std::printf("%lld themes, %d texts read\n", static_cast<long long>(Themes.size()), Texts);
  QString All;
  for (const QString& Finding : Findings) All += Finding + QLatin1Char('\n');
  EXPECT_TRUE(Findings.empty()) << Findings.size() << " findings:\n" << All.toStdString();
}

}  // namespace
