// "Go To Date": its header, the five views with their numbers, today for
// the null date, and what OK and Cancel hand back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "DialogTestSupport.h"
#include "SchedulerGoTo_Form.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "scheduler/SchedulerTime.h"
#include "widgets/Button.h"
#include "widgets/SchedulerControl.h"

namespace {

// Tests the Go To Date form against a fixed scheduler clock, so "today" is always 14 December 2026
// and can be checked by value. Each test builds the form directly, or runs it through Execute with
// test::OnModal acting on the modal. They check the form's labels, the view combo's text and data
// pairs, the Today button, and how Execute writes the date and view back only when OK is clicked.
class SchedulerGoTo : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    // Today is Monday 14 December 2026, 10:30.
    SetSchedulerClock([] { return EncodeOleDate(2026, 12, 14, 10, 30); });
  }
  // Passes an empty function to undo the clock set in SetUp at the end of every test.
  void TearDown() override { SetSchedulerClock({}); }
};

TEST_F(SchedulerGoTo, OffersTheDateAndTheFiveViewsWithTheGivenOneChosen) {
  TSchedulerControl Scheduler;
  // Runs the same checks with a real control and with a null one, so the texts and the view list
  // must not depend on having a control.
  for (const TSchedulerControl* Control : {&Scheduler, static_cast<TSchedulerControl*>(nullptr)}) {
    SCOPED_TRACE(Control ? "with a control" : "without");
    // The date carries 17:45 to show that the date edit keeps only the day; 3 selects "Month View"
    // by its item data, not by its position.
    TSchedulerGoToForm Form(Control, EncodeOleDate(2025, 3, 1, 17, 45), 3);
    Form.show();
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Go To Date"));
    EXPECT_EQ(Form.DialogDecorator->GetTitleLabel()->text(), QStringLiteral("Move to Date in the Calendar"));
    EXPECT_EQ(Form.DialogDecorator->GetDescriptionLabel()->text(),
              QStringLiteral("Choose the date to go and the type to be applied to the Scheduling area."));
    EXPECT_EQ(Form.deDate->date(), QDate(2025, 3, 1));
    QStringList Items;
    for (int i = 0; i < Form.cbView->count(); ++i)
      Items << QStringLiteral("%1=%2").arg(Form.cbView->itemText(i)).arg(Form.cbView->itemData(i).toInt());
    EXPECT_EQ(Items.join(QLatin1Char(',')).toStdString(),
              "Day View=0,Work Week View=1,Week View=2,Month View=3,Timeline View=4");
    EXPECT_TRUE(Form.cbView->isEnabled());
    EXPECT_EQ(Form.cbView->currentText(), QStringLiteral("Month View"));
    EXPECT_EQ(Form.ChosenView(), 3);
  }
}

TEST_F(SchedulerGoTo, TheNullDateOffersTodayAndTheTodayButtonGoesBackToIt) {
  TSchedulerGoToForm Form(nullptr, TSchedulerGoToForm::NullDate, 0);
  EXPECT_EQ(Form.deDate->date(), QDate(2026, 12, 14));
  Form.deDate->setDate(QDate(2027, 2, 3));
  Form.btnToday->click();
  EXPECT_EQ(Form.deDate->date(), QDate(2026, 12, 14));
  // A view the list does not hold selects nothing.
  TSchedulerGoToForm Other(nullptr, TSchedulerGoToForm::NullDate, 9);
  // ChosenView answers -1 when the given view matches no item's data; it does not fall back to the
  // first view.
  EXPECT_EQ(Other.ChosenView(), -1);
}

TEST_F(SchedulerGoTo, OkHandsBackTheDayAndTheViewCancelNothing) {
  for (bool Ok : {true, false}) {
    SCOPED_TRACE(Ok ? "OK" : "Cancel");
    double Date = EncodeOleDate(2025, 3, 1, 17, 45);
    int View = 3;
    // Runs when Execute shows its modal form. Both fields are changed before the click, so the
    // Cancel case proves that the edits are thrown away.
    test::OnModal Act([Ok](QWidget* Modal) {
      auto* Form = qobject_cast<TSchedulerGoToForm*>(Modal);
      ASSERT_NE(Form, nullptr);
      Form->deDate->setDate(QDate(2025, 7, 4));
      Form->cbView->setCurrentIndex(4);
      QTest::mouseClick(Ok ? Form->BottomPanel->btOk : Form->BottomPanel->btCancel, Qt::LeftButton);
    });
    EXPECT_EQ(TSchedulerGoToForm::Execute(nullptr, Date, View), Ok);
    // On OK the date comes back as midnight of the chosen day, with no time part. Cancel leaves
    // the 17:45 value untouched.
    EXPECT_EQ(Date, Ok ? EncodeOleDate(2025, 7, 4) : EncodeOleDate(2025, 3, 1, 17, 45));
    EXPECT_EQ(View, Ok ? 4 : 3);
  }
  // With no view chosen, OK keeps the view it was given.
  double Date = TSchedulerGoToForm::NullDate;
  int View = 9;
  test::OnModal Act([](QWidget* Modal) {
    QTest::mouseClick(qobject_cast<TSchedulerGoToForm*>(Modal)->BottomPanel->btOk, Qt::LeftButton);
  });
  EXPECT_TRUE(TSchedulerGoToForm::Execute(nullptr, Date, View));
  // A NullDate passed in comes back as today at midnight once OK is clicked.
  EXPECT_EQ(Date, EncodeOleDate(2026, 12, 14));
  EXPECT_EQ(View, 9);
}

}  // namespace
