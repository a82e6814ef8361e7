// Names from every script an administrator's network holds are drawn, not
// boxed: each letter of a mixed string, drawn in the fonts of the console's
// windows (the decorated dialogs, the message boxes, the trees), must differ
// from what the same window draws for a code point that no font has.
// With DUSKLANE_TEST_SCREENSHOTS naming a folder, the credentials dialog for
// a machine of such a name is saved there as client-glyphs.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "DialogTestSupport.h"
#include "EnterClientCredentials_Form.h"
#include "MessageBox_Form.h"
#include "SkinnedApplication.h"
#include "TDialogDecorator_Frame.h"

namespace {

// Latin, accented Latin, Greek, Cyrillic, Chinese, Japanese and Korean.
const QString kNames = QStringLiteral("Büro-PC ü中 Ærøskøbing Ñandú Łódź Şişli Αθήνα Привет Київ 北京服务器 東京テスト 서울");

// A code point that is not assigned, so that no font can have it.
const QString kNoGlyph = QString(QChar(0x0378));

QImage Draw(QWidget* Window, const QString& Text) {
  QLabel label(Window);
  label.setTextFormat(Qt::PlainText);
  label.setText(Text);
  label.adjustSize();
  return label.grab().toImage();
}

bool Blank(const QImage& Image) {
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (Image.pixel(x, y) != Image.pixel(0, 0)) return false;
  return true;
}

// The letters of the names that come out as the missing glyph (or not at all).
QString Boxed(QWidget* Window) {
  const QImage missing = Draw(Window, kNoGlyph);
  EXPECT_FALSE(Blank(missing)) << "the missing glyph is drawn as nothing; the check would prove nothing";
  QString boxed;
  for (const QChar letter : kNames) {
    if (letter.isSpace() || letter == QLatin1Char('-')) continue;
    const QImage drawn = Draw(Window, QString(letter));
    if (drawn == missing || Blank(drawn)) boxed.append(letter);
  }
  return boxed;
}

class GlyphsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
  test::SkinnedApplication Application{DUSKLANE_BIN_DIR};
};

TEST_F(GlyphsTest, DecoratedDialogDrawsEveryScript) {
  TEnterClientCredentialsForm form(nullptr, kNames, QStringLiteral("Büro-PC ü中\\admin"));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(Boxed(form.DialogDecorator), QString());
  EXPECT_EQ(Boxed(&form), QString());
  const QString folder = qEnvironmentVariable("DUSKLANE_TEST_SCREENSHOTS");
  if (!folder.isEmpty()) {
    QTest::qWait(200);
    EXPECT_TRUE(form.grab().save(QDir(folder).filePath(QStringLiteral("client-glyphs.png")), "PNG"));
  }
}

TEST_F(GlyphsTest, MessageBoxDrawsEveryScript) {
  TMessageBoxForm box;
  EXPECT_EQ(Boxed(&box), QString());
}

TEST_F(GlyphsTest, TreeDrawsEveryScript) {
  QTreeWidget tree;
  tree.setHeaderLabels({QStringLiteral("Network Item")});
  tree.addTopLevelItem(new QTreeWidgetItem(QStringList{kNames}));
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  EXPECT_EQ(Boxed(tree.viewport()), QString());
}

}  // namespace
