// The message boxes: results of Esc and the close box, the row of buttons,
// the default button, the text's layout, the details toggle, the removal
// question and the box asked for from another thread.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

#include "DialogTestSupport.h"
#include "Exception_Unit.h"
#include "MessageBox_Form.h"
#include "TMessageBoxWithDetails_Form.h"
#include "VistaGraphicUtils_Unit.h"

namespace {

// The buttons are ordered as they appear on screen, by x position, whatever order findChildren
// returns them in.
QList<QPushButton*> ButtonsLeftToRight(QWidget* Box) {
  QList<QPushButton*> Buttons = Box->findChildren<QPushButton*>();
  std::sort(Buttons.begin(), Buttons.end(), [](QPushButton* A, QPushButton* B) { return A->x() < B->x(); });
  return Buttons;
}

QStringList Captions(const QList<QPushButton*>& Buttons) {
  QStringList Result;
  for (QPushButton* Button : Buttons) Result << Button->text();
  return Result;
}

struct EscapeCase {
  TMsgBoxButtons Buttons;
  TModalResult Expected;
};

// test::App() makes sure an application exists before any box is shown.
class MessageBoxEscape : public ::testing::TestWithParam<EscapeCase> {
 protected:
  void SetUp() override { test::App(); }
};

// Each case runs twice, once pressing Esc and once closing the window. The callback given to
// test::OnModal receives the box while ShowMessageBox is waiting on it.
TEST_P(MessageBoxEscape, EscAndTheCloseBoxGiveTheEscapeResult) {
  for (bool CloseBox : {false, true}) {
    test::OnModal Watch([CloseBox](QWidget* Box) {
      if (CloseBox)
        Box->close();
      else
        QTest::keyClick(Box, Qt::Key_Escape);
    });
    // The third argument picks the default button, counting from 1.
    EXPECT_EQ(TMessageBoxForm::ShowMessageBox("Text", "Caption", 1, GetParam().Buttons, ""), GetParam().Expected)
        << (CloseBox ? "close box" : "Esc");
  }
}

// In these cases Esc answers Cancel when Cancel is present, No for Yes/No, and OK for OK alone.
INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxEscape,
                         ::testing::Values(EscapeCase{{mbYes, mbNo, mbCancel}, mrCancel},
                                           EscapeCase{{mbYes, mbNo}, mrNo}, EscapeCase{{mbOK}, mrOk},
                                           EscapeCase{{mbCancel, mbOK}, mrCancel}));

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
};

// Buttons appear in the order given. A standard button is 80x25, and a wider caption makes its
// button the caption's width plus 12.
TEST_F(MessageBoxTest, ButtonsReadInOrderSizedByTheirCaptions) {
  QStringList Seen;
  QList<QSize> Sizes;
  int CaptionWidth = 0;
  test::OnModal Watch([&](QWidget* Box) {
    QList<QPushButton*> Buttons = ButtonsLeftToRight(Box);
    Seen = Captions(Buttons);
    for (QPushButton* Button : Buttons) Sizes << Button->size();
    CaptionWidth = QFontMetrics(Box->font()).horizontalAdvance("Default Custom Button Caption");
    Buttons.last()->click();
  });
  TModalResult Result =
      TMessageBoxForm::ShowMessageBox("Text", "Caption", 0, {mbOK, mbCustomButton, mbYesToAll, mbAbort}, "");
  EXPECT_EQ(Result, mrAbort);
  EXPECT_EQ(Seen, QStringList({"OK", "Default Custom Button Caption", "Yes to &All", "&Abort"}));
  ASSERT_EQ(Sizes.size(), 4);
  EXPECT_EQ(Sizes[0], QSize(80, 25));
  // This makes sure the custom caption really is wider than 80, or the size check below would
  // prove nothing.
  EXPECT_GT(CaptionWidth + 12, 80);
  EXPECT_EQ(Sizes[1], QSize(CaptionWidth + 12, 25));
  EXPECT_EQ(Sizes[2], QSize(80, 25));
}

// Enter goes to whatever widget has focus when the box opens, so a default of 1 answers Yes and a
// default of 2 answers No.
TEST_F(MessageBoxTest, EnterAnswersWithTheDefaultButton) {
  for (int Default : {1, 2}) {
    test::OnModal Watch([](QWidget* Box) {
      // Waiting for activation makes sure focusWidget() is inside the box.
      ASSERT_TRUE(QTest::qWaitForWindowActive(Box));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(TMessageBoxForm::ShowMessageBox("Text", "Caption", Default, {mbYes, mbNo}, ""),
              Default == 1 ? mrYes : mrNo);
  }
}

// Return and Space press the button that has the focus, not the default one.
TEST_F(MessageBoxTest, ReturnAndSpacePressTheFocusedButton) {
  for (Qt::Key Key : {Qt::Key_Return, Qt::Key_Space}) {
    test::OnModal Watch([Key](QWidget* Box) {
      ASSERT_TRUE(QTest::qWaitForWindowActive(Box));
      auto* No = Box->findChild<QPushButton*>("btNo");
      No->setFocus();
      QTest::keyClick(No, Key);
    });
    // The default button is Yes (1), so getting mrNo shows that the focused button won.
    EXPECT_EQ(TMessageBoxForm::ShowMessageBox("Text", "Caption", 1, {mbYes, mbNo}, ""), mrNo) << Key;
  }
}

// Help does not end the box, and Esc afterwards still gives OK's escape answer.
TEST_F(MessageBoxTest, HelpButtonLeavesTheBoxOpen) {
  bool OpenAfterHelp = false;
  test::OnModal Watch([&](QWidget* Box) {
    Box->findChild<QPushButton*>("btHelp")->click();
    OpenAfterHelp = Box->isVisible();
    QTest::keyClick(Box, Qt::Key_Escape);
  });
  EXPECT_EQ(TMessageBoxForm::ShowMessageBox("Text", "Caption", 0, {mbOK, mbHelp}, ""), mrOk);
  EXPECT_TRUE(OpenAfterHelp);
}

// The value 12 is not a known button, so ShowMessageBox throws before any box appears.
TEST_F(MessageBoxTest, UnknownButtonRaisesAndShowsNothing) {
  bool Shown = false;
  test::OnModal Watch([&](QWidget* Box) {
    Shown = true;
    Box->close();
  });
  try {
    TMessageBoxForm::ShowMessageBox("Text", "Caption", 0, {mbOK, static_cast<TMsgBoxBtn>(12)}, "");
    FAIL() << "no exception";
  } catch (const Exception& Failure) {
    EXPECT_EQ(Failure.GetMessage(), "Usupported button type");
  }
  // This gives any box that was queued a moment to show before the test checks that none did.
  QTest::qWait(20);
  EXPECT_FALSE(Shown);
  EXPECT_THROW(GetMsgBoxButtonCaption(static_cast<TMsgBoxBtn>(-1)), Exception);
}

// The text's label starts at the left edge of its panel when an icon stands
// before it; the form grows with the text but is never lower than 150.
TEST_F(MessageBoxTest, TextLayout) {
  struct Case {
    QString Icon;
    QString Text;
  };
  QString Long = QString("A long message that wraps over many lines of the box. ").repeated(12);
  for (const Case& Each : {Case{"", "Short"}, Case{"BASEAPP_InfoMsg_32", "Short"}, Case{"", Long},
                           Case{"BASEAPP_ErrorMsg_32", Long}}) {
    QRect Label;
    int Height = 0, Width = 0;
    bool IconShown = false;
    test::OnModal Watch([&](QWidget* Box) {
      Label = Box->findChild<QLabel*>("lblMessage")->geometry();
      IconShown = Box->findChild<QWidget*>("pnlIcon")->isVisible();
      Height = Box->height();
      Width = Box->width();
      Box->close();
    });
    TMessageBoxForm::ShowMessageBox(Each.Text, "Caption", 1, {mbOK}, Each.Icon);
    SCOPED_TRACE((Each.Icon + Each.Text.left(10)).toStdString());
    EXPECT_EQ(IconShown, !Each.Icon.isEmpty());
    // Without an icon the label sits 8 in from the edge. With an icon it starts at 0 in its own
    // panel, and the icon panel takes 57 of the width.
    EXPECT_EQ(Label.x(), Each.Icon.isEmpty() ? 8 : 0);
    EXPECT_EQ(Label.y(), 8);
    EXPECT_EQ(Label.width(), Width - (Each.Icon.isEmpty() ? 0 : 57) - 16);
    // The height is the label's height plus 43 and 16, but never below 150. For example, a label
    // 200 high gives a box 259 high.
    EXPECT_EQ(Height, std::max(150, Label.height() + 43 + 16));
    if (Each.Text == Long) {
      EXPECT_GT(Height, 150);
    }
  }
}

// The box exposes what it shows in dynamic properties: its text, the picture's name, the default
// button's caption and, for a plain box, no details at all.
TEST_F(MessageBoxTest, BoxTellsTheAutomationChannelWhatItShows) {
  QVariantMap Seen;
  test::OnModal Watch([&](QWidget* Box) {
    for (const char* Name : {"messageBox", "messageText", "messageIcon", "messageDefault", "messageDetails"})
      Seen[Name] = Box->property(Name);
    Seen["title"] = Box->windowTitle();
    Box->close();
  });
  TMessageBoxForm::ShowTypedMessageBox("Save the changes?", "Confirm", 2, {mbYes, mbNo, mbCancel},
                                       mbtConfirmation);
  EXPECT_EQ(Seen["messageBox"], true);
  EXPECT_EQ(Seen["messageText"], "Save the changes?");
  EXPECT_EQ(Seen["messageIcon"], "BASEAPP_ConfirmationMsg_32");
  // A default of 2 among Yes, No and Cancel is No.
  EXPECT_EQ(Seen["messageDefault"], "No");
  EXPECT_FALSE(Seen["messageDetails"].isValid());
  EXPECT_EQ(Seen["title"], "Confirm");
}

// In the label, a "\r" directly after a "\n" is dropped, so "\n\r\n\r" shows as "\n\n". The
// messageText property keeps the text unchanged.
TEST_F(MessageBoxTest, LinesBrokenWithLineFeedAndCarriageReturnShowNoBlankAtTheirStart) {
  QString Shown, Told;
  test::OnModal Watch([&](QWidget* Box) {
    Shown = Box->findChild<QLabel*>("lblMessage")->text();
    Told = Box->property("messageText").toString();
    Box->close();
  });
  TMessageBoxForm::ShowMessageBox("Not installed.\n\r\n\rInstall it now?", "Connect", 1, {mbYes, mbNo},
                                  "SHUTDOWNAPP_ServiceInstall_32");
  EXPECT_EQ(Shown, "Not installed.\n\nInstall it now?");
  EXPECT_EQ(Told, "Not installed.\n\r\n\rInstall it now?");
}

// mbtNone gives an empty picture name and a null pixmap, and each other type gives its 32x32
// message picture.
TEST_F(MessageBoxTest, TypedBoxesShowTheirPicture) {
  struct Case {
    TMsgBoxType Type;
    QString Picture;
  };
  for (const Case& Each : {Case{mbtNone, ""}, Case{mbtInformation, "BASEAPP_InfoMsg_32"},
                           Case{mbtConfirmation, "BASEAPP_ConfirmationMsg_32"},
                           Case{mbtWarning, "BASEAPP_WarningMsg_32"}, Case{mbtError, "BASEAPP_ErrorMsg_32"}}) {
    QString Shown;
    QSize Size;
    test::OnModal Watch([&](QWidget* Box) {
      auto* Image = Box->findChild<QLabel*>("imgMsgType");
      Shown = Image->property("pictureName").toString();
      Size = Image->pixmap().size();
      Box->close();
    });
    TMessageBoxForm::ShowTypedMessageBox("Text", "Caption", 1, {mbOK}, Each.Type);
    EXPECT_EQ(Shown, Each.Picture);
    EXPECT_EQ(Size, Each.Picture.isEmpty() ? QPixmap().size() : QSize(32, 32)) << Each.Picture.toStdString();
  }
}

// ConfirmRemoval takes the icon, whether several items are removed, and the plural and singular
// nouns. The loops below check both Yes (true) and No (false).
TEST_F(MessageBoxTest, ConfirmRemoval) {
  struct Case {
    bool Multiple;
    QString Caption;
    QString Text;
  };
  for (const Case& Each :
       {Case{true, "Remove Multiple machines", "Are you sure you want to remove these machines?"},
        Case{false, "Remove machine", "Are you sure you want to remove this machine?"}}) {
    for (bool Yes : {true, false}) {
      QString Caption, Text, Icon;
      test::OnModal Watch([&](QWidget* Box) {
        Caption = Box->windowTitle();
        Text = Box->property("messageText").toString();
        Icon = Box->property("messageIcon").toString();
        Box->findChild<QPushButton*>(Yes ? "btYes" : "btNo")->click();
      });
      EXPECT_EQ(ConfirmRemoval("BASEAPP_Delete_32", Each.Multiple, "machines", "machine"), Yes);
      // The caption is "Remove Multiple " plus the plural, or "Remove " plus the singular.
      EXPECT_EQ(Caption, Each.Caption);
      EXPECT_EQ(Text, Each.Text);
      EXPECT_EQ(Icon, "BASEAPP_Delete_32");
    }
  }
}

// A worker thread asks for the box, but the box runs on the main thread, so the main thread keeps
// processing events until Done is set; otherwise the worker would wait forever.
TEST_F(MessageBoxTest, AskedFromAWorkerTheBoxRunsOnTheMainThread) {
  QThread* BoxThread = nullptr;
  test::OnModal Watch([&](QWidget* Box) {
    BoxThread = Box->thread();
    Box->findChild<QPushButton*>("btRetry")->click();
  });
  TModalResult Answer = mrNone;
  bool Raised = false;
  std::atomic<bool> Done = false;
  std::thread Worker([&] {
    Answer = TMessageBoxForm::ShowMessageBox("Text", "Caption", 1, {mbRetry, mbCancel}, "");
    try {
      // An unknown button asked for from the worker still raises the exception in the worker's own
      // call.
      TMessageBoxForm::ShowMessageBox("Text", "Caption", 1, {static_cast<TMsgBoxBtn>(40)}, "");
    } catch (const Exception& Failure) {
      Raised = Failure.GetMessage() == "Usupported button type";
    }
    Done = true;
  });
  while (!Done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Answer and Raised are plain variables, and joining before reading them makes the worker's
  // writes visible here.
  Worker.join();
  EXPECT_EQ(Answer, mrRetry);
  EXPECT_TRUE(Raised);
  EXPECT_EQ(BoxThread, QCoreApplication::instance()->thread());
}

// The details toggle stands to the left of OK. The memo shows the lines joined by "\n", or a fixed
// text when no list is given.
TEST_F(MessageBoxTest, DetailsToggleBelowTheMessage) {
  struct Case {
    bool WithDetails;
    QString Expected;
  };
  for (const Case& Each : {Case{true, "first line\nsecond line"}, Case{false, "No Details available."}}) {
    QStringList Row;
    QString Shown, ToggleOnce, ToggleTwice;
    int First = 0, Opened = 0, Closed = 0;
    bool VisibleOpened = false;
    test::OnModal Watch([&](QWidget* Box) {
      Row = Captions(ButtonsLeftToRight(Box));
      Shown = Box->findChild<QPlainTextEdit*>("memDetails")->toPlainText();
      QPushButton* Toggle = Box->findChild<QPushButton*>("btDetails");
      First = Box->height();
      Toggle->click();
      Opened = Box->height();
      ToggleOnce = Toggle->text();
      VisibleOpened = Box->findChild<QWidget*>("pnlDetails")->isVisible();
      Toggle->click();
      Closed = Box->height();
      ToggleTwice = Toggle->text();
      QTest::keyClick(Box, Qt::Key_Escape);
    });
    QStringList Lines{"first line", "second line"};
    // Passing nullptr for the details list means no details were given.
    TModalResult Result = TMessageBoxWithDetailsForm::ShowMessageBoxWithDetails(
        "It failed.", "Caption", Each.WithDetails ? &Lines : nullptr, 1, {mbOK}, "BASEAPP_ErrorMsg_32");
    EXPECT_EQ(Result, mrOk);
    EXPECT_EQ(Row, QStringList({"Show Details", "OK"}));
    EXPECT_EQ(Shown, Each.Expected);
    // Opening the details adds ScaleByDPI(100) to the height, and closing them returns exactly to
    // the first height.
    EXPECT_EQ(Opened, First + ScaleByDPI(100));
    EXPECT_TRUE(VisibleOpened);
    EXPECT_EQ(ToggleOnce, "Hide Details");
    EXPECT_EQ(Closed, First);
    EXPECT_EQ(ToggleTwice, "Show Details");
  }
}

}  // namespace
