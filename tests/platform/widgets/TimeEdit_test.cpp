// The time edit takes digits wherever its caret stands: after a click, Home
// or End the next digits replace the section under the caret, and a full
// section hands on to the next one.
#include <QLineEdit>
#include <QTest>

#include "ViewsTestSupport.h"
#include "gtest/gtest.h"
#include "widgets/TimeEdit.h"

namespace {

class TimeEdit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    Edit.setDisplayFormat(QStringLiteral("HH:mm"));
    Edit.setTime(QTime(12, 34));
    Edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Edit));
    Edit.setFocus();
  }
  // A click into the text at the given character.
  void ClickAt(int Character) {
    QLineEdit* line = Edit.findChild<QLineEdit*>();
    const QFontMetrics metrics = line->fontMetrics();
    const int x = 4 + metrics.horizontalAdvance(line->text().left(Character));
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(x, line->height() / 2));
    line->deselect();
  }

  TcxTimeEdit Edit;
};

TEST_F(TimeEdit, DigitsTypedAtTheCaretReplaceItsSection) {
  const struct {
    int Click;             // character clicked before the keys
    const char* Before;    // a key before the digits, or none
    const char* Digits;
    QTime Expected;
  } cases[] = {
      {4, "Home", "1839", QTime(18, 39)},  // the road: a click, Home, the digits
      {1, nullptr, "0715", QTime(7, 15)},  // the caret in the hours
      {4, nullptr, "42", QTime(12, 42)},   // the caret in the minutes
      {1, "End", "05", QTime(12, 5)},
  };
  for (const auto& c : cases) {
    Edit.setTime(QTime(12, 34));
    ClickAt(c.Click);
    if (c.Before) QTest::keyClick(&Edit, QString::fromLatin1(c.Before) == QLatin1String("Home") ? Qt::Key_Home : Qt::Key_End);
    QTest::keyClicks(&Edit, QString::fromLatin1(c.Digits));
    EXPECT_EQ(Edit.time(), c.Expected) << c.Click << " " << (c.Before ? c.Before : "") << " " << c.Digits;
  }
}

TEST_F(TimeEdit, ASelectedSectionAndTheArrowsWorkAsBefore) {
  Edit.setSelectedSection(QDateTimeEdit::HourSection);
  QTest::keyClicks(&Edit, QStringLiteral("0930"));
  EXPECT_EQ(Edit.time(), QTime(9, 30));
  Edit.setSelectedSection(QDateTimeEdit::MinuteSection);
  QTest::keyClick(&Edit, Qt::Key_Up);
  EXPECT_EQ(Edit.time(), QTime(9, 31));
}

}  // namespace
