// Screen tips: hovering an attached widget or action button shows the bold
// header and the description wrapped at the tip's width, as plain text.
#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "ViewsTestSupport.h"
#include "gtest/gtest.h"
#include "widgets/ScreenTip.h"

namespace {

// Each test owns its own repository, so tips added and windows opened in one test do not reach the
// next.
class ScreenTips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  void Hover(QWidget* Widget) {
    // The help event is aimed two pixels inside the widget's top-left corner, so the position
    // falls on the widget whatever its size.
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), Widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(Widget, &event);
  }
  QLabel* Label(const char* Name) const {
    // Returns null while no tip window is open; otherwise it finds the label by its object name.
    return Repository.TipWindow() ? Repository.TipWindow()->findChild<QLabel*>(QLatin1String(Name)) : nullptr;
  }

  TdxBarScreenTipRepository Repository;
};

TEST_F(ScreenTips, HoverShowsTheBoldHeaderAndTheWrappedDescription) {
  TdxBarScreenTip* tip = Repository.Add(QStringLiteral("STFullCollapse_Tree"));
  tip->Header = QStringLiteral("Full Collapse");
  tip->Description = QStringLiteral("Collapse all tree nodes. ").repeated(8);
  tip->Width = 200;
  QWidget host;
  auto* button = new QToolButton(&host);
  // The tip is attached to the button, not the host, so only a hover on the button shows it.
  Repository.Attach(button, tip);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

  Hover(button);
  ASSERT_NE(Repository.TipWindow(), nullptr);
  EXPECT_TRUE(Repository.TipWindow()->isVisible());
  EXPECT_TRUE(Label("lblHeader")->font().bold());
  EXPECT_EQ(Label("lblHeader")->text(), QStringLiteral("Full Collapse"));
  QLabel* description = Label("lblDescription");
  EXPECT_TRUE(description->wordWrap());
  EXPECT_EQ(description->width(), 200);
  // The description is the 25-character sentence repeated eight times, 200 characters, so at a
  // width of 200 pixels it must wrap to more than two lines.
  EXPECT_GT(description->height(), 2 * description->fontMetrics().height());

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  // Leaving the widget closes the tip; the repository then reports no window at all, not a hidden
  // one.
  EXPECT_EQ(Repository.TipWindow(), nullptr);
}

TEST_F(ScreenTips, ActionButtonsShowTheActionsTipAndTextStaysPlain) {
  TdxBarScreenTip* tip = Repository.Add(QStringLiteral("STMachine"));
  tip->Header = QStringLiteral("R&D <b>lab</b>");
  tip->Description = QStringLiteral("Machines of R&D");
  QAction action(QStringLiteral("Refresh"));
  // The tip is attached to the action only; the button shows it because the action is its default
  // action.
  Repository.Attach(&action, tip);
  QToolButton button;
  button.setDefaultAction(&action);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  Hover(&button);
  ASSERT_NE(Label("lblHeader"), nullptr);
  EXPECT_EQ(Label("lblHeader")->textFormat(), Qt::PlainText);
  // The ampersand and the tags come back unchanged, so the header is neither a mnemonic nor rich
  // text.
  EXPECT_EQ(Label("lblHeader")->text(), QStringLiteral("R&D <b>lab</b>"));
  EXPECT_EQ(Label("lblDescription")->textFormat(), Qt::PlainText);
  EXPECT_EQ(Repository.Items(), (QList<TdxBarScreenTip*>{tip}));
  Repository.HideTip();
}

}  // namespace
