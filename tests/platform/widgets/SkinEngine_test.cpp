// The skin data format and the "UserSkin" painter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>

#include <cctype>
#include <cstring>
#include <ostream>

#include "CheckBoxPicture.h"
#include "TestApplication.h"
#include "widgets/SkinData.h"
#include "widgets/SkinEngine.h"

namespace {

// Prefixes the setting lines with a header naming the skin, as the readers expect.
QByteArray Skin(const QString& name, const char* lines) { return SkinHeader(name) + QByteArray(lines); }

// Covers the accepted syntax: a comment line and a blank line that are skipped, a CRLF ending, a
// palette role with and without a colour group, a named colour, two properties of one element and
// two style lines.
constexpr const char* kLines =
    "# a comment\n"
    "palette.Window=#102030\n"
    "palette.Disabled.Text=#808080\r\n"
    "\n"
    "color.ContentColor=#123456\n"
    "element.Editors.HyperLinkTextColor=#0000FF\n"
    "element.Editors.TextColor=#010203\n"
    "style=QToolTip { color: #112233; }\n"
    "style=QLabel { }\n";

TEST(SkinDataTest, ReadsEverySettingWithColoursAsBgr) {
  TSkinData skin;
  QString error;
  // The error text is printed only when the read fails.
  ASSERT_TRUE(ReadSkinData(Skin(QStringLiteral("Alpha"), kLines), skin, &error)) << error.toStdString();
  EXPECT_EQ(skin.Name, QStringLiteral("Alpha"));
  ASSERT_NE(skin.FindColor(QStringLiteral("ContentColor")), nullptr);
  // Colours are stored with red in the lowest byte: #123456 becomes 0x563412.
  EXPECT_EQ(skin.FindColor(QStringLiteral("ContentColor"))->Value, 0x563412u);
  const TSkinElement* editors = skin.FindElement(QStringLiteral("Editors"));
  ASSERT_NE(editors, nullptr);
  ASSERT_EQ(editors->Properties.size(), 2);
  EXPECT_EQ(editors->FindProperty(QStringLiteral("HyperLinkTextColor"))->Value, 0xFF0000u);
  EXPECT_EQ(editors->FindProperty(QStringLiteral("TextColor"))->Value, 0x030201u);
  ASSERT_EQ(skin.Palette.size(), 2);
  // A palette line without a group applies to every group.
  EXPECT_EQ(skin.Palette[0].Group, QPalette::All);
  EXPECT_EQ(skin.Palette[0].Role, QPalette::Window);
  EXPECT_EQ(skin.Palette[0].Color, QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(skin.Palette[1].Group, QPalette::Disabled);
  EXPECT_EQ(skin.Palette[1].Role, QPalette::Text);
  // Style lines are joined with a newline, in file order.
  EXPECT_EQ(skin.StyleSheet, QStringLiteral("QToolTip { color: #112233; }\nQLabel { }"));
}

TEST(SkinDataTest, NameIsWindows1252) {
  const QString name = QStringLiteral("Caf\u00e9 \u20ac");
  const QByteArray header = SkinHeader(name);
  // In Windows-1252, é is byte 0xE9 and the euro sign is 0x80; the name is the last six bytes of
  // the header.
  EXPECT_EQ(header.right(6), QByteArray("Caf\xe9 \x80"));
  QString read;
  qsizetype size = 0;
  ASSERT_TRUE(ReadSkinHeader(header, &read, &size));
  EXPECT_EQ(read, name);
  // The reported size covers the whole header, so the setting lines start right after it.
  EXPECT_EQ(size, header.size());
}

TEST(SkinDataTest, ColourConversions) {
  EXPECT_EQ(TColorToQColor(0x00FF0000), QColor(0, 0, 255));
  EXPECT_EQ(TColorToQColor(0x000000FF), QColor(255, 0, 0));
  // clDefault converts to an invalid QColor and back, so "no colour" survives both directions.
  EXPECT_FALSE(TColorToQColor(clDefault).isValid());
  EXPECT_EQ(QColorToTColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
  EXPECT_EQ(QColorToTColor(QColor()), clDefault);
}

// Headers that are not skin headers, each length checked against the data.
struct HeaderCase {
  const char* what;
  QByteArray data;
};

// Overwrites four bytes at the given offset with the value's raw bytes; the copy passed in is
// changed, not the caller's array.
QByteArray WithInt32At(QByteArray data, int at, std::int32_t value) {
  std::memcpy(data.data() + at, &value, 4);
  return data;
}

class BadHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BadHeaderTest, IsNotSkinData) {
  EXPECT_FALSE(ReadSkinHeader(GetParam().data));
  TSkinData skin;
  skin.Name = QStringLiteral("kept");
  // A refused header must leave the target skin untouched, including its name.
  EXPECT_FALSE(ReadSkinData(GetParam().data, skin));
  EXPECT_EQ(skin.Name, QStringLiteral("kept"));
}

// The fields, in order: a four-byte signature length at offset 0, the six-byte signature at 4, an
// eight-byte version at 10, a four-byte name length at 18 and the five-byte name at 22, 27 bytes
// in all.
const QByteArray kGood = SkinHeader(QStringLiteral("Alpha"));  // 4 + 6 + 8 + 4 + 5 bytes

INSTANTIATE_TEST_SUITE_P(
    Headers, BadHeaderTest,
    ::testing::Values(HeaderCase{"empty", QByteArray()},
                      HeaderCase{"cut in the name", kGood.left(kGood.size() - 1)},
                      HeaderCase{"cut before the name length", kGood.left(20)},
                      HeaderCase{"signature length 5", WithInt32At(kGood, 0, 5)},
                      HeaderCase{"other signature", QByteArray(kGood).replace("dxSkin", "dxSkim")},
                      HeaderCase{"other version", SkinHeader(QStringLiteral("Alpha")).replace(10, 8, QByteArray(8, 0))},
                      HeaderCase{"name longer than the data", WithInt32At(kGood, 18, 6)},
                      HeaderCase{"negative name length", WithInt32At(kGood, 18, -1)},
                      HeaderCase{"huge name length", WithInt32At(kGood, 18, 0x7FFFFFFF)},
                      HeaderCase{"empty name", WithInt32At(kGood.left(22), 18, 0)},
                      HeaderCase{"a PNG", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10", 24)}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) {
      // Test names may hold only letters, digits and underscores, so "cut in the name" becomes
      // "cut_in_the_name".
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

class BadLineTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadLineTest, RefusesTheWholeSkin) {
  TSkinData skin;
  QString error;
  EXPECT_FALSE(ReadSkinData(Skin(QStringLiteral("Alpha"), GetParam()), skin, &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("line 2: "))) << error.toStdString();
  // Even the name from the valid header is not kept when a line is refused.
  EXPECT_TRUE(skin.Name.isEmpty());
}

// In order: a colour without '#', five hex digits, a non-hex digit, an unknown palette role, an
// unknown colour group, a palette key with too many parts, an element with no property, an element
// with an empty property, an unknown prefix and a line with no '='.
INSTANTIATE_TEST_SUITE_P(Lines, BadLineTest,
                         ::testing::Values("color.A=#000000\ncolor.ContentColor=123456",
                                           "color.A=#000000\ncolor.ContentColor=#12345",
                                           "color.A=#000000\ncolor.ContentColor=#12345G",
                                           "color.A=#000000\npalette.Nothing=#000000",
                                           "color.A=#000000\npalette.Normal.Text=#000000",
                                           "color.A=#000000\npalette.Disabled.Text.More=#000000",
                                           "color.A=#000000\nelement.Editors=#000000",
                                           "color.A=#000000\nelement.Editors.=#000000",
                                           "color.A=#000000\ncolour.A=#000000",
                                           "color.A=#000000\njust text"));

TEST(SkinEngineTest, IsTheUserSkinPainterWhileItLives) {
  // No engine exists yet, so there is no user skin painter.
  EXPECT_EQ(TSkinEngine::UserSkin(), nullptr);
  {
    TSkinEngine engine;
    // Building an engine makes it the user skin; destroying it clears that again.
    EXPECT_EQ(TSkinEngine::UserSkin(), &engine);
    EXPECT_EQ(TSkinEngine::FindPainter(QStringLiteral("Other")), nullptr);
  }
  EXPECT_EQ(TSkinEngine::UserSkin(), nullptr);
}

TEST(SkinEngineTest, LoadsOnlyTheSkinTheHeaderNames) {
  TSkinEngine engine;
  const QByteArray alpha = Skin(QStringLiteral("Alpha"), kLines);
  // The name given must match the header's name exactly, including case; an empty name matches
  // nothing.
  EXPECT_FALSE(engine.LoadFromData(alpha, QStringLiteral("alpha")));
  EXPECT_FALSE(engine.LoadFromData(alpha, QString()));
  // Failed loads leave the engine without a skin.
  EXPECT_TRUE(engine.SkinName().isEmpty());
  ASSERT_TRUE(engine.LoadFromData(alpha, QStringLiteral("Alpha")));
  EXPECT_EQ(engine.GetColor(QStringLiteral("ContentColor")), 0x563412u);
  // Unknown colours, elements and properties all give clDefault rather than failing.
  EXPECT_EQ(engine.GetColor(QStringLiteral("Missing")), clDefault);
  EXPECT_EQ(engine.GetElementColor(QStringLiteral("Editors"), QStringLiteral("HyperLinkTextColor")), 0xFF0000u);
  EXPECT_EQ(engine.GetElementColor(QStringLiteral("Editors"), QStringLiteral("Missing")), clDefault);
  EXPECT_EQ(engine.GetElementColor(QStringLiteral("Missing"), QStringLiteral("HyperLinkTextColor")), clDefault);
  // A broken skin of the right name keeps the loaded one.
  EXPECT_FALSE(engine.LoadFromData(Skin(QStringLiteral("Beta"), "color.ContentColor=#zz0000\n"), QStringLiteral("Beta")));
  // The failed load of Beta leaves Alpha and its colours in place.
  EXPECT_EQ(engine.SkinName(), QStringLiteral("Alpha"));
  engine.SetColor(QStringLiteral("ContentColor"), 0xFFFFFF);
  EXPECT_EQ(engine.GetColor(QStringLiteral("ContentColor")), 0xFFFFFFu);
}

TEST(SkinEngineTest, ReachesTheApplicationWhenTheOutermostUpdateEnds) {
  test::App();
  TSkinEngine engine;
  // Updates nest: the two Begins need two Ends before anything reaches the application.
  engine.BeginUpdate();
  engine.BeginUpdate();
  ASSERT_TRUE(engine.LoadFromData(Skin(QStringLiteral("Alpha"), kLines), QStringLiteral("Alpha")));
  engine.EndUpdate();
  // After the inner End one update is still open, so the application palette is still the old one.
  EXPECT_NE(QApplication::palette().color(QPalette::Active, QPalette::Window), QColor(0x10, 0x20, 0x30));
  engine.EndUpdate();
  EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Window), QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Text), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QToolTip { color: #112233; }\nQLabel { }"));
  // Outside an update a load takes effect at once.
  ASSERT_TRUE(engine.LoadFromData(Skin(QStringLiteral("Beta"), "palette.Window=#405060\n"), QStringLiteral("Beta")));
  EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Window), QColor(0x40, 0x50, 0x60));
  // Beta has no style lines, so the style sheet left over from Alpha is cleared.
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  // The application style is a proxy over the Fusion style.
  EXPECT_STREQ(style->baseStyle()->metaObject()->className(), "QFusionStyle");
}

TEST(SkinEngineTest, ContrastRatiosRunFromOneToTwentyOne) {
  EXPECT_DOUBLE_EQ(SkinContrastRatio(Qt::black, Qt::white), 21.0);
  // The ratio does not depend on the order of the two colours.
  EXPECT_DOUBLE_EQ(SkinContrastRatio(Qt::white, Qt::black), 21.0);
  // Identical colours give the lowest ratio, 1.
  EXPECT_DOUBLE_EQ(SkinContrastRatio(QColor(0x1F, 0x20, 0x23), QColor(0x1F, 0x20, 0x23)), 1.0);
  EXPECT_NEAR(SkinContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

// A check box, alone (a check box control) or in an item view (a tree's or
// a list's check), is a box whose frame stands out from the content colour
// it is drawn on, ticked or not, under a light skin, under skins of a dark
// frame and light content, and under one of dark content.
struct CheckBoxCase {
  const char* Skin;
  const char* File;
};
// Lets gtest print a case by its skin name in failure messages.
void PrintTo(const CheckBoxCase& Case, std::ostream* Stream) { *Stream << Case.Skin; }

class SkinCheckBoxTest : public ::testing::TestWithParam<CheckBoxCase> {
 protected:
  // The case's theme applied: the application's palette is its.
  void SetUp() override {
    test::App();
    QFile theme(QString::fromUtf8(GetParam().File));
    ASSERT_TRUE(theme.open(QIODevice::ReadOnly)) << GetParam().File;
    // The theme file holds only setting lines; the header is added here with the same name passed
    // to the load, which the engine requires.
    ASSERT_TRUE(engine.LoadFromData(SkinHeader(GetParam().Skin) + theme.readAll(), GetParam().Skin));
  }

  TSkinEngine engine;
};

TEST_P(SkinCheckBoxTest, IsAFramedBoxOnTheContentColour) {
  const QPalette palette = QApplication::palette();
  const QColor content = palette.color(QPalette::Base);
  // Every combination is drawn: two primitives, each ticked and unticked, each onto a fresh 16x16
  // image filled with the content colour.
  for (const QStyle::PrimitiveElement element : {QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorItemViewItemCheck}) {
    for (const QStyle::StateFlag check : {QStyle::State_Off, QStyle::State_On}) {
      SCOPED_TRACE(testing::Message() << (element == QStyle::PE_IndicatorCheckBox ? "box " : "item ")
                                      << (check == QStyle::State_On ? "ticked" : "unticked"));
      QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
      image.fill(content);
      QPainter painter(&image);
      QStyleOptionViewItem item;
      QStyleOptionButton button;
      // A check box is drawn from a button option and an item view check from a view item option;
      // both share the fields set below.
      QStyleOption& option = element == QStyle::PE_IndicatorCheckBox ? static_cast<QStyleOption&>(button) : item;
      option.palette = palette;
      option.rect = image.rect();
      option.state = QStyle::State_Enabled | check;
      QApplication::style()->drawPrimitive(element, &option, &painter);
      painter.end();
      // ReadCheckBox finds the box against the content colour, reports whether its frame stands
      // out and counts the marked pixels inside it.
      const test::CheckBoxPicture read = test::ReadCheckBox(image, content);
      // On failure, the size of the box found is printed.
      EXPECT_TRUE(read.Framed) << read.Box.width() << "x" << read.Box.height();
      // Inside, the tick alone.
      if (check == QStyle::State_On)
        EXPECT_GE(read.Inside, 6);
      else
        EXPECT_EQ(read.Inside, 0);
    }
  }
}

// A radio button's ring, chosen or not, stands out from the content colour
// it is drawn on all round.
TEST_P(SkinCheckBoxTest, ARadioButtonsRingStandsOutFromTheContentColour) {
  const QPalette palette = QApplication::palette();
  const QColor content = palette.color(QPalette::Base);
  for (const QStyle::StateFlag check : {QStyle::State_Off, QStyle::State_On}) {
    SCOPED_TRACE(check == QStyle::State_On ? "chosen" : "not chosen");
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(content);
    QPainter painter(&image);
    QStyleOptionButton button;
    button.palette = palette;
    button.rect = image.rect();
    button.state = QStyle::State_Enabled | check;
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &button, &painter);
    painter.end();
    // The rows the ring crosses, each with two pixels at least (its left
    // and right side) that stand out by 2:1.
    int rows = 0;
    // A ring that is drawn all round marks both of its sides on every row it crosses, so at least
    // 8 of the 16 rows must have two such pixels.
    for (int y = 0; y < image.height(); ++y) {
      int marked = 0;
      for (int x = 0; x < image.width(); ++x)
        if (SkinContrastRatio(QColor::fromRgb(image.pixel(x, y)), content) >= 2.0) ++marked;
      if (marked >= 2) ++rows;
    }
    EXPECT_GE(rows, 8);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Skins, SkinCheckBoxTest,
    ::testing::Values(CheckBoxCase{"Office2010Blue", SKIN_THEMES "/Office2010Blue.skin"},
                      CheckBoxCase{"Office2010Black", SKIN_THEMES "/Office2010Black.skin"},
                      CheckBoxCase{"Black", OUTSIDE_SKIN_THEMES "/Black.skin"},
                      CheckBoxCase{"Darkroom", SKIN_THEMES "/Darkroom.skin"}),
    [](const auto& info) { return std::string(info.param.Skin); });

}  // namespace
