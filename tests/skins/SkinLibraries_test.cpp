// The skin libraries' exports: the list of "name=RESOURCE" entries built at
// load, and the resources behind it.
#include <gtest/gtest.h>

#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "widgets/SkinData.h"
#include "win/Modules.h"
#include "win/Resources.h"

namespace {

using GetSkinsCountProc = std::int32_t (*)();
using GetSkinProc = const char16_t* (*)(std::int32_t);

// One library under test: the suffix of the test names, the library's file path and the exact
// entries its GetSkin must give, in order.
struct LibraryCase {
  const char* name;
  const char* path;
  QStringList entries;
};

class SkinLibraryTest : public ::testing::TestWithParam<LibraryCase> {
 protected:
  // Any failed ASSERT here ends the case before its body runs, so each body may call count and
  // skin without a null check.
  void SetUp() override {
    module = LoadLibraryW(QString::fromUtf8(GetParam().path).toStdU16String().c_str());
    ASSERT_NE(module, nullptr) << GetParam().path;
    count = reinterpret_cast<GetSkinsCountProc>(GetProcAddress(module, "GetSkinsCount"));
    skin = reinterpret_cast<GetSkinProc>(GetProcAddress(module, "GetSkin"));
    ASSERT_NE(count, nullptr);
    ASSERT_NE(skin, nullptr);
  }

  // Looks up a resource by name under the "DXSKINS" type and views its bytes in the loaded
  // library's memory. A name with no resource gives an empty view, which the tests then see as a
  // failed read.
  QByteArrayView Resource(const QString& name) const {
    HRSRC info = FindResourceW(module, name.toStdU16String().c_str(), u"DXSKINS");
    if (!info) return {};
    return QByteArrayView(static_cast<const char*>(LockResource(LoadResource(module, info))),
                          SizeofResource(module, info));
  }

  HMODULE module = nullptr;
  GetSkinsCountProc count = nullptr;
  GetSkinProc skin = nullptr;
};

TEST_P(SkinLibraryTest, ListsItsSkinsSortedWithoutRegardToCase) {
  QStringList entries;
  // Collects entries by index from 0 up to count(). Comparing them with the expected list checks
  // both content and order: the lists are sorted ignoring case, so "defaultuserskindata" falls
  // between "Darkroom" and "Foggy".
  for (std::int32_t i = 0; i < count(); ++i) entries.append(QString::fromUtf16(skin(i)));
  EXPECT_EQ(entries, GetParam().entries);
  // Indexes outside 0 to count()-1, on either side, must give a null pointer, not an entry.
  EXPECT_EQ(skin(-1), nullptr);
  EXPECT_EQ(skin(count()), nullptr);
  // The same pointer each time: the list lives as long as the library.
  EXPECT_EQ(skin(0), skin(0));
}

TEST_P(SkinLibraryTest, EachEntrysResourceIsThatSkin) {
  for (const QString& entry : GetParam().entries) {
    // Splits at the first '=': "Coffee=COFFEE" gives name "Coffee" and resource "COFFEE".
    // Everything after that '=' is the resource.
    const QString name = entry.section(QLatin1Char('='), 0, 0);
    const QString resource = entry.section(QLatin1Char('='), 1);
    QString header;
    // The resource's header must read and must name the same skin as the entry, so an entry never
    // points at another skin's data.
    EXPECT_TRUE(ReadSkinHeader(Resource(resource), &header)) << entry.toStdString();
    EXPECT_EQ(header, name);
  }
}

const QStringList kBrindle = {
    "Coffee=COFFEE",       "Darkroom=DARKROOM",         "defaultuserskindata=DEFAULTUSERSKINDATA",
    "Foggy=FOGGY",         "GlassOceans=GLASSOCEANS",   "LiquidSky=LIQUIDSKY",
    "LondonLiquidSky=LONDONLIQUIDSKY",                  "McSkin=MCSKIN",
    "Seven=SEVEN",         "Springtime=SPRINGTIME",     "Stardust=STARDUST",
    "Summer2008=SUMMER2008", "Valentine=VALENTINE",     "Xmas2008Blue=XMAS2008BLUE"};
// Case-insensitive order puts "defaultuserskindata" ahead of every "Office" entry.
const QStringList kQuillet = {
    "defaultuserskindata=DEFAULTUSERSKINDATA", "Office2007Black=OFFICE2007BLACK",
    "Office2007Blue=OFFICE2007BLUE",           "Office2007Green=OFFICE2007GREEN",
    "Office2007Pink=OFFICE2007PINK",           "Office2007Silver=OFFICE2007SILVER",
    "Office2010Black=OFFICE2010BLACK",         "Office2010Blue=OFFICE2010BLUE",
    "Office2010Silver=OFFICE2010SILVER"};
// "iMaginary" sits between "Caramel" and "Lilian" because case is ignored.
const QStringList kTessmoor = {"Black=BLACK",         "Blue=BLUE",           "Caramel=CARAMEL",
                               "iMaginary=IMAGINARY", "Lilian=LILIAN",       "MoneyTwins=MONEYTWINS",
                               "Silver=SILVER"};
// The first of two "Alpha" skins, neither the cut header nor the picture,
// and each skin paired with its own resource though resource order and
// name order differ.
const QStringList kTestSkins = {"Alpha=ALPHA", "beta=BETA", "Broken=BROKEN", "Zed=ZED"};

// Each case's name becomes the test-name suffix, so it must stay a valid test-name identifier.
INSTANTIATE_TEST_SUITE_P(Libraries, SkinLibraryTest,
                         ::testing::Values(LibraryCase{"Brindle", BRINDLE_PATH, kBrindle},
                                           LibraryCase{"Quillet", QUILLET_PATH, kQuillet},
                                           LibraryCase{"Tessmoor", TESSMOOR_PATH, kTessmoor},
                                           LibraryCase{"TestSkins", TEST_SKINS_PATH, kTestSkins}),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

// Reuses the library fixture under its own instantiation, so the icon check runs only for the
// libraries listed for it.
class SkinIconTest : public SkinLibraryTest {};

TEST_P(SkinIconTest, CarriesTheTwoIconsAsPictures) {
  const QByteArrayView large = Resource(QStringLiteral("DEFAULTSKINICONLARGE"));
  const QByteArrayView small = Resource(QStringLiteral("DEFAULTSKINICONSMALL"));
  // A missing resource or bytes that are not a PNG give a null image, whose size never equals the
  // expected one, so the check fails.
  EXPECT_EQ(QImage::fromData(large, "PNG").size(), QSize(48, 48));
  EXPECT_EQ(QImage::fromData(small, "PNG").size(), QSize(16, 16));
}

INSTANTIATE_TEST_SUITE_P(Libraries, SkinIconTest,
                         ::testing::Values(LibraryCase{"Brindle", BRINDLE_PATH, kBrindle},
                                           LibraryCase{"Quillet", QUILLET_PATH, kQuillet}),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

}  // namespace
