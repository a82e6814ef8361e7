// The client's pictures, the image lists and the graphics helpers. Built
// twice: with every picture, and (MISSING_PICTURE) without one; run with
// DUSKLANE_TEST_NOT_ELEVATED set, the process counts as not elevated even
// as root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTextStream>

#include <optional>

#include "GraphicUtils_Unit.h"
#include "Images_DataModule.h"
#include "TestFolders.h"
#include "VistaGraphicUtils_Unit.h"

namespace {

// Any value, even an empty one, counts here, because only whether DUSKLANE_TEST_NOT_ELEVATED is
// set at all is checked.
bool NotElevatedRun() { return ::getenv("DUSKLANE_TEST_NOT_ELEVATED") != nullptr; }
// This is the answer IsElevationRequired() should give, and it is false only for a root process
// run without the not-elevated switch. With euid 0 and the variable unset it is false; with the
// variable set, or with any other euid, it is true.
bool ElevationExpected() { return !(::geteuid() == 0 && !NotElevatedRun()); }

// An image of zero size also counts as empty, so a picture that failed to load fails every
// EXPECT_FALSE(IsEmpty(...)) check.
bool IsEmpty(const QImage& Image) {
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (qAlpha(Image.pixel(x, y)) != 0) return false;
  return true;
}

// Both sides of each comparison are brought to one pixel format, so images stored in different
// formats are compared by their pixels.
QImage Argb(const QImage& Image) { return Image.convertToFormat(QImage::Format_ARGB32); }

// Every picture is drawn from the icon theme at build time, and says so.
bool FromIconTheme(const QImage& Image) {
  // A picture with no "Source" text reads as an empty string, so the check fails.
  return Image.text(QStringLiteral("Source")).startsWith(QLatin1String("Breeze "));
}

// The first word of each list line names a picture, and blank lines and "#" lines are skipped. The
// expected size is 16x16, or NxN when the name ends in "_N", and a later "WxH" word overrides
// both. For example, "X_48" gives 48x48 and "X_48 64x32" gives 64x32.
TEST(Images, EveryListedPictureLoadsAtItsSize) {
  QFile list(QStringLiteral(IMAGES_LIST));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&list);
  int count = 0;
  while (!in.atEnd()) {
    const QStringList words = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.first().startsWith(QLatin1Char('#'))) continue;
    const QString& name = words.first();
#ifdef MISSING_PICTURE
    // The build without one picture skips only that name, so the rest of the list is still
    // checked.
    if (name == QLatin1String(MISSING_PICTURE)) continue;
#endif
    SCOPED_TRACE(name.toStdString());
    QSize size(16, 16);
    const auto side = QRegularExpression(QStringLiteral("_(\\d+)$")).match(name);
    if (side.hasMatch()) size = QSize(side.captured(1).toInt(), side.captured(1).toInt());
    for (const QString& word : words.mid(1)) {
      const auto given = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(word);
      // When several WxH words are given, the last one wins.
      if (given.hasMatch()) size = QSize(given.captured(1).toInt(), given.captured(2).toInt());
    }
    // Names are looked up without regard to case.
    const QImage image = LoadPNGFromResource(name.toLower());
    EXPECT_EQ(image.size(), size);
    EXPECT_FALSE(IsEmpty(image));
    // The product's word mark is the one picture of text alone.
    if (name == QLatin1String("PRODUCT_LABEL_PNG"))
      EXPECT_EQ(image.text(QStringLiteral("Source")), QStringLiteral("Word mark"));
    else
      EXPECT_TRUE(FromIconTheme(image)) << image.text(QStringLiteral("Source")).toStdString();
    ++count;
  }
  // More than 300 entries must pass, so an empty or cut-short list cannot pass this test.
  EXPECT_GT(count, 300);
  EXPECT_TRUE(LoadPNGFromResource(QStringLiteral("SHUTDOWNAPP_SPLASHSCREEN")).hasAlphaChannel());
}

// The loaders report a missing picture in different ways. LoadPNGFromResource throws, the others
// return false, and AddResourceToImageList returns -1 without adding an entry.
TEST(Images, LoadersAnswerFalseForAMissingPictureAndClearTheLabel) {
  EXPECT_THROW(LoadPNGFromResource(QStringLiteral("BASEAPP_NoSuchPicture_16")), EResourceImageError);

  QLabel label;
  // A picture has to be set first, so the failed load below can be seen to clear it.
  ASSERT_TRUE(LoadImageFromResource(&label, QStringLiteral("BASEAPP_Info_16")));
  EXPECT_EQ(label.property("pictureName").toString(), QStringLiteral("BASEAPP_Info_16"));
  EXPECT_EQ(label.pixmap().size(), QSize(16, 16));
  // The same label is loaded again, which shows that a failed load removes both the earlier pixmap
  // and its "pictureName".
  EXPECT_FALSE(LoadImageFromResource(&label, QStringLiteral("BASEAPP_NoSuchPicture_16")));
  EXPECT_EQ(label.property("pictureName").toString(), QString());
  EXPECT_TRUE(label.pixmap().isNull());

  QPixmap bitmap;
  EXPECT_FALSE(LoadBitmapFromResource(bitmap, QStringLiteral("BASEAPP_NoSuchPicture_16")));
  EXPECT_TRUE(LoadBitmapFromResource(bitmap, QStringLiteral("PRODUCT_LOGO_48")));
  QIcon icon;
  // The third argument is the icon size, so the 48 picture becomes an icon with a single 24x24
  // entry.
  ASSERT_TRUE(LoadIconFromResource(icon, QStringLiteral("PRODUCT_LOGO_48"), 24));
  EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(24, 24)});
  TImageList list(16, 16);
  EXPECT_EQ(AddResourceToImageList(&list, QStringLiteral("BASEAPP_NoSuchPicture_16")), -1);
  EXPECT_EQ(list.Count(), 0);
}

// Each test gets its own images module. CreateImagesDM() runs before the test, FreeImagesDM() runs
// after it, and ImagesDM() returns the current module in between.
class ImagesModule : public ::testing::Test {
 protected:
  void SetUp() override { CreateImagesDM(); }
  void TearDown() override { FreeImagesDM(); }
};

TEST_F(ImagesModule, ListsHoldOneEntryPerNameInOrder) {
  TImagesDM* dm = ImagesDM();
  ASSERT_NE(dm, nullptr);
  // The three bar lists hold one entry per name of BarImageNames(), with the size appended to each
  // name, which the shield test below relies on.
  EXPECT_EQ(dm->ActionPictograms.Count(), 11);
  EXPECT_EQ(dm->SmallExecutionResults.Count(), 4);
  EXPECT_EQ(dm->BarImages16.Count(), 75);
  EXPECT_EQ(dm->barImages24.Count(), 75);
  EXPECT_EQ(dm->BarImages32.Count(), 75);
  EXPECT_EQ(dm->NetworkTreeImageList.Count(), 5);
  EXPECT_EQ(dm->DockPanelImages.Count(), 5);
  EXPECT_EQ(dm->BarImages32.GetImage(0).size(), QSize(32, 32));
  // The action pictograms follow the action type numbers: 5 is Abort.
  EXPECT_EQ(Argb(dm->ActionPictograms.GetImage(5)), Argb(LoadPNGFromResource("SHUTDOWNAPP_Abort_16")));
  EXPECT_EQ(Argb(dm->SmallExecutionResults.GetImage(3)), Argb(LoadPNGFromResource("BASEAPP_Cancel_16")));
}

TEST_F(ImagesModule, EveryEntryIsAPictureOfTheIconTheme) {
  TImagesDM* dm = ImagesDM();
  const std::pair<const char*, const TImageList*> lists[] = {
      {"ActionPictograms", &dm->ActionPictograms}, {"SmallExecutionResults", &dm->SmallExecutionResults},
      {"BarImages16", &dm->BarImages16},           {"barImages24", &dm->barImages24},
      {"BarImages32", &dm->BarImages32},           {"NetworkTreeImageList", &dm->NetworkTreeImageList},
      {"DockPanelImages", &dm->DockPanelImages}};
  for (const auto& [name, list] : lists) {
    for (int i = 0; i < list->Count(); ++i) {
#ifdef MISSING_PICTURE
      // In this build, the 16 entry of BASEAPP_Delete_ is left empty (see the next test), so only
      // that index is skipped.
      if (list == &dm->BarImages16 && i == TImagesDM::BarImageNames().indexOf("BASEAPP_Delete_")) continue;
#endif
      SCOPED_TRACE(std::string(name) + " " + std::to_string(i));
      const QImage image = list->GetImage(i);
      EXPECT_FALSE(IsEmpty(image));
      EXPECT_TRUE(FromIconTheme(image));
    }
  }
}

#ifdef MISSING_PICTURE
// A missing picture still takes its slot. Its entry is a fully transparent picture of the list's
// size, the count stays 75, and index 7 still holds the next name's picture. The 24 list keeps its
// picture at the same index.
TEST_F(ImagesModule, AMissingPictureLeavesAnEmptyEntryAndTheLaterIndexesStay) {
  TImagesDM* dm = ImagesDM();
  const int deleted = static_cast<int>(TImagesDM::BarImageNames().indexOf("BASEAPP_Delete_"));
  ASSERT_EQ(deleted, 6);
  EXPECT_EQ(dm->BarImages16.Count(), 75);
  EXPECT_EQ(dm->BarImages16.GetImage(deleted).size(), QSize(16, 16));
  EXPECT_TRUE(IsEmpty(dm->BarImages16.GetImage(deleted)));
  EXPECT_EQ(Argb(dm->BarImages16.GetImage(deleted + 1)), Argb(LoadPNGFromResource("BASEAPP_RefreshMacAddress_16")));
  EXPECT_EQ(Argb(dm->barImages24.GetImage(deleted)), Argb(LoadPNGFromResource("BASEAPP_Delete_24")));
}
#endif

TEST_F(ImagesModule, ServerControlPicturesCarryTheShieldOnlyWithoutElevation) {
  EXPECT_EQ(IsElevationRequired(), ElevationExpected());
  TImagesDM* dm = ImagesDM();
  int shielded = 0;
  for (int i = 0; i < TImagesDM::BarImageNames().size(); ++i) {
    const QString name = TImagesDM::BarImageNames().at(i);
    for (const auto& [list, size] : {std::pair{&dm->BarImages16, "16"}, std::pair{&dm->BarImages32, "32"}}) {
      // The entry at index i comes from name i plus the size, for example
      // "SHUTDOWNAPP_ServiceStart_" + "32".
      const QString picture = name + QLatin1String(size);
#ifdef MISSING_PICTURE
      if (picture == QLatin1String(MISSING_PICTURE)) continue;
#endif
      const bool same = Argb(list->GetImage(i)) == Argb(LoadPNGFromResource(picture));
      if (!same) ++shielded;
      // Without elevation, every 16 and 32 entry must equal its plain picture; with elevation,
      // only the total below is checked.
      if (!ElevationExpected()) {
        EXPECT_TRUE(same) << name.toStdString() << size;
      }
    }
  }
  // With elevation, exactly 8 entries across the two lists carry the shield; without elevation,
  // none do.
  EXPECT_EQ(shielded, ElevationExpected() ? 8 : 0);
  if (ElevationExpected()) {
    // The shield sits in the lower right quarter; the rest is the picture.
    const QImage plain = Argb(LoadPNGFromResource("SHUTDOWNAPP_ServiceStart_32"));
    const QImage marked = Argb(dm->BarImages32.GetImage(TImagesDM::BarImageNames().indexOf("SHUTDOWNAPP_ServiceStart_")));
    // The whole 32x16 upper half must be unchanged and the lower right 16x16 must differ. The
    // lower left quarter is not checked.
    EXPECT_EQ(marked.copy(0, 0, 32, 16), plain.copy(0, 0, 32, 16));
    EXPECT_NE(marked.copy(16, 16, 16, 16), plain.copy(16, 16, 16, 16));
    EXPECT_NE(GetShieldIcon(32), GetShieldIcon(16));
  } else {
    EXPECT_EQ(GetShieldIcon(16), nullptr);
  }
}

TEST(GraphicUtils, FormatByteSizeMovesUpAUnitFrom1000) {
  struct Case {
    int start;
    double value;
    const char* text;
  };
  // There is no unit above YB, so 5e6 stays in YB. A start of 7 moves up once, giving 1e6/1024 =
  // 976.56 YB, and a start of 9 is past the last unit and gives an empty text.
  const Case cases[] = {{0, 999, "999.00 B"},       {0, 1000, "0.98 KB"}, {0, 1023, "1.00 KB"},
                        {0, 1536000, "1.46 MB"},    {1, 2048, "2.00 MB"}, {8, 5e6, "5000000.00 YB"},
                        {7, 1e6, "976.56 YB"},      {9, 1, ""}};
  for (const Case& c : cases) {
    // The text starts out non-empty, so each case shows that the output is replaced, even by an
    // empty string.
    QString text = QStringLiteral("old");
    FormatByteSize(c.start, text, c.value);
    EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.start << " " << c.value;
  }
}

TEST(GraphicUtils, TextIsMeasuredOnOneLineOrWrapped) {
  const QFont font = QApplication::font();
  const QString words = QStringLiteral("Shut down every machine of the network before the backup starts tonight.");
  const int oneLine = GetTextWidth(font, words);
  EXPECT_EQ(GetTextWidth(font, QString()), 0);
  EXPECT_GT(oneLine, GetTextWidth(font, QStringLiteral("Shut down")));

  const QRect wrapped = CalcTextRect(font, 120, words);
  EXPECT_EQ(wrapped.topLeft(), QPoint(0, 0));
  EXPECT_LE(wrapped.width(), 120);
  EXPECT_GT(wrapped.height(), 2 * QFontMetrics(font).height());

  // Widened until it fits three lines, not more than needed for one.
  const int lineHeight = QFontMetrics(font).height();
  const int width = GetWrappedTextWidth(font, 3 * lineHeight, words);
  EXPECT_LE(CalcTextRect(font, width, words).height(), 3 * lineHeight);
  EXPECT_LE(width, oneLine);
  // A height below one line cannot be met: the text stays on one line.
  EXPECT_EQ(GetWrappedTextWidth(font, lineHeight / 2, words), oneLine);
  // A height of 0 is rejected with EArgumentError, while any positive height below one line gives
  // the one-line width.
  EXPECT_THROW(GetWrappedTextWidth(font, 0, words), EArgumentError);
}

// The screen's DPI comes from DUSKLANE_TEST_DPI (96 without it).
TEST(Dpi, SizesAndMarginsScaleWithTheScreen) {
  // Only the figures for the DPI that main() gave the screen are checked. Any other value, or one
  // that atoi reads as 0, ends in the FAIL below.
  const char* dpi = ::getenv("DUSKLANE_TEST_DPI");
  struct Case {
    int dpi, scaled30, margin;
  };
  // At 120 DPI, 30 scales to 30 x 1.25 = 37.5, which is taken as 38. The margin of 8 at 96 DPI
  // scales the same way, and the half margin is its integer half.
  const Case cases[] = {{96, 30, 8}, {120, 38, 10}, {144, 45, 12}};
  const int wanted = dpi ? std::atoi(dpi) : 96;
  InitDPIScale();
  for (const Case& c : cases) {
    if (c.dpi != wanted) continue;
    EXPECT_DOUBLE_EQ(GetDPIScale(), c.dpi / 96.0);
    EXPECT_EQ(ScaleByDPI(30), c.scaled30);
    EXPECT_EQ(GetScaledMargin(), c.margin);
    EXPECT_EQ(GetHalfScaledMargin(), c.margin / 2);
    return;
  }
  FAIL() << "no figures for " << wanted << " DPI";
}

}  // namespace

// The platform and its screen are chosen when QApplication is constructed, so the machine root,
// the files and the environment variables are all set up before that happens.
int main(int argc, char** argv) {
  std::optional<test::ScopedMachineRoot> machine;
  // The temporary machine root is created for either special run and only for those, and the
  // dereferences below sit under the same conditions.
  if (NotElevatedRun() || ::getenv("DUSKLANE_TEST_DPI")) machine.emplace();
  if (NotElevatedRun()) test::WriteFile(*machine / "machine.ini", "[Machine]\n[Test]\nElevated=no\n");
  if (const char* dpi = ::getenv("DUSKLANE_TEST_DPI")) {
    // An offscreen screen of that logical DPI, unscaled by Qt.
    const auto config = *machine / "screen.json";
    // The offscreen platform gets a single 1920x1080 screen with the requested logical DPI over a
    // base of 96. Qt's high-DPI scaling is switched off so that value reaches the application
    // unchanged.
    test::WriteFile(config, std::string("{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": 1920, "
                                        "\"height\": 1080, \"logicalDpi\": ") +
                                dpi + ", \"logicalBaseDpi\": 96}]}");
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
