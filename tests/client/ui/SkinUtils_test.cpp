// The colour accessors over the "UserSkin" painter.
#include <gtest/gtest.h>

#include "SkinUtils_Unit.h"

namespace {

// Without a loaded TSkinEngine, every lookup answers clDefault or nullptr, including the colour
// value of a null entry.
TEST(SkinUtilsTest, EverythingIsDefaultWithoutAPainter) {
  ASSERT_EQ(GetUserSkin(), nullptr);
  EXPECT_EQ(GetSkinElement(QStringLiteral("Editors")), nullptr);
  EXPECT_EQ(GetSkinColor(QStringLiteral("ContentColor")), clDefault);
  EXPECT_EQ(GetSkinElementColor(QStringLiteral("Editors"), QStringLiteral("HyperLinkTextColor")), clDefault);
  EXPECT_EQ(GetHyperLinkTextColor(), clDefault);
  EXPECT_EQ(GetSkinColorValue(nullptr), clDefault);
}

// Colours come back as TColor with red in the low byte: "#202122" gives 0x222120 and "#0000FF"
// gives 0xFF0000, which TColorToQColor turns back into blue. Names the skin lacks answer
// clDefault.
TEST(SkinUtilsTest, AnswersTheLoadedSkinsColours) {
  TSkinEngine painter;
  const QByteArray data = SkinHeader(QStringLiteral("Alpha")) +
                          QByteArray("color.ContentColor=#202122\nelement.Editors.HyperLinkTextColor=#0000FF\n");
  ASSERT_TRUE(painter.LoadFromData(data, QStringLiteral("Alpha")));
  EXPECT_EQ(GetUserSkin(), &painter);
  EXPECT_EQ(GetSkinColor(QStringLiteral("ContentColor")), 0x222120u);
  EXPECT_EQ(GetSkinColor(QStringLiteral("Other")), clDefault);
  EXPECT_EQ(GetHyperLinkTextColor(), 0xFF0000u);
  EXPECT_EQ(TColorToQColor(GetHyperLinkTextColor()), QColor(0, 0, 255));
  EXPECT_EQ(GetSkinElementColor(QStringLiteral("Editors"), QStringLiteral("Other")), clDefault);
  ASSERT_NE(GetSkinElement(QStringLiteral("Editors")), nullptr);
}

}  // namespace
