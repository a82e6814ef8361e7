// The occurrence-or-series question: its texts per mode, the occurrence
// chosen by default, and the three answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include "widgets/SchedulerRecurrenceSelection.h"

namespace {

// Runs Act on the dialog once it shows, then answers Ask's result.
TRecurrenceSelectionAnswer AskAndAct(TRecurrenceSelectionMode Mode,
                                     const std::function<void(TSchedulerRecurrenceSelectionDialog&)>& Act) {
  // Ask blocks in its own event loop until the dialog closes, so the timer's slot, run from inside
  // that loop every 5 ms, is the only way to reach the dialog before Ask returns.
  QTimer Poll;
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (auto* Dialog = qobject_cast<TSchedulerRecurrenceSelectionDialog*>(Window); Dialog && Dialog->isVisible()) {
        // The poll stops before Act runs so the slot cannot fire again and act a second time on
        // the same dialog while Act's click is closing it.
        Poll.stop();
        Act(*Dialog);
      }
  });
  Poll.start(5);
  // Poll and the lambda's by-reference captures live in this frame, so they stay valid for the
  // whole of Ask's blocking loop.
  return TSchedulerRecurrenceSelectionDialog::Ask(Mode, QStringLiteral("<i>Night</i>"));
}

void Press(TSchedulerRecurrenceSelectionDialog& Dialog, QDialogButtonBox::StandardButton Which) {
  // The dialog must hold a button box that has the requested standard button.
  Dialog.findChild<QDialogButtonBox*>()->button(Which)->click();
}

TEST(RecurrenceSelection, EachModeAsksItsOwnQuestionWithThePlainCaption) {
  struct TCase {
    TRecurrenceSelectionMode Mode;
    const char* Title;
    const char* Verb;
  } Cases[] = {{TRecurrenceSelectionMode::Open, "Open Recurring Item", "open"},
               {TRecurrenceSelectionMode::Delete, "Confirm Delete", "delete"},
               {TRecurrenceSelectionMode::Change, "Change Recurring Item", "change"}};
  for (const TCase& Case : Cases) {
    // The dialog is built directly rather than through Ask, so its title, question and default
    // choice can be checked without showing or answering it.
    TSchedulerRecurrenceSelectionDialog Dialog(Case.Mode, QStringLiteral("<i>Night</i>"));
    EXPECT_EQ(Dialog.windowTitle(), QLatin1String(Case.Title));
    auto* Question = Dialog.findChild<QLabel*>(QStringLiteral("lbQuestion"));
    ASSERT_NE(Question, nullptr);
    // Plain text keeps the caption's markup as literal characters, which is why the expected
    // question contains "<i>Night</i>" inside quotes rather than italics.
    EXPECT_EQ(Question->textFormat(), Qt::PlainText);
    EXPECT_EQ(Question->text(), QStringLiteral("\"<i>Night</i>\" is a recurring event. Do you want to %1 only this "
                                               "occurrence or the series?")
                                    .arg(QLatin1String(Case.Verb)));
    // The occurrence is the default choice, so pressing Ok without touching anything answers
    // Occurrence.
    EXPECT_TRUE(Dialog.OccurrenceButton()->isChecked());
    EXPECT_FALSE(Dialog.SeriesButton()->isChecked());
  }
}

TEST(RecurrenceSelection, OkAnswersTheChoiceAndCancelAnswersCancel) {
  // Ok with the default left alone answers Occurrence.
  EXPECT_EQ(AskAndAct(TRecurrenceSelectionMode::Delete,
                      [](auto& Dialog) { Press(Dialog, QDialogButtonBox::Ok); }),
            TRecurrenceSelectionAnswer::Occurrence);
  EXPECT_EQ(AskAndAct(TRecurrenceSelectionMode::Delete,
                      [](auto& Dialog) {
                        Dialog.SeriesButton()->click();
                        Press(Dialog, QDialogButtonBox::Ok);
                      }),
            TRecurrenceSelectionAnswer::Series);
  // Cancel answers Cancel even after Series has been picked.
  EXPECT_EQ(AskAndAct(TRecurrenceSelectionMode::Open,
                      [](auto& Dialog) {
                        Dialog.SeriesButton()->click();
                        Press(Dialog, QDialogButtonBox::Cancel);
                      }),
            TRecurrenceSelectionAnswer::Cancel);
  // Rejecting the dialog directly, as Escape would, also answers Cancel.
  EXPECT_EQ(AskAndAct(TRecurrenceSelectionMode::Change, [](auto& Dialog) { Dialog.reject(); }),
            TRecurrenceSelectionAnswer::Cancel);
}

}  // namespace

// The application lives on main's stack: one left to static destruction
// outlives Qt's own per-thread font caches, and those are never freed.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
