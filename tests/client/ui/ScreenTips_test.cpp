// The screen tips module: its texts and the width each tip is fitted to.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "GraphicUtils_Unit.h"
#include "TScreenTips_DataMod.h"
#include "VistaGraphicUtils_Unit.h"

namespace {

class ScreenTips : public ::testing::Test {
 protected:
  // Every expected width in this suite is in pixels at a scale of 1.0, so any other scale fails
  // here, before the tests run.
  void SetUp() override {
    test::App();
    ASSERT_DOUBLE_EQ(GetDPIScale(), 1.0) << "the widths below hold at 96 DPI";
  }
};

// 470 is where the description width plus 30 reaches 500. A 200-pixel line gives 230, and a
// 480-pixel line gives 500.
TEST_F(ScreenTips, EachTipIsAsWideAsItsDescriptionPlus30UpTo500) {
  TScreenTipsDM module;
  int capped = 0, fitted = 0;
  for (TdxBarScreenTipRepository* repository : {module.AppButtonsTips, module.ShutdownActionsScreenTips}) {
    ASSERT_FALSE(repository->Items().isEmpty());
    for (TdxBarScreenTip* tip : repository->Items()) {
      const int line = GetTextWidth(repository->DescriptionFont, tip->Description);
      SCOPED_TRACE(tip->objectName().toStdString());
      // At exactly 470 the else branch expects 470 + 30 = 500, so both branches agree at the
      // boundary.
      if (line > 470) {
        EXPECT_EQ(tip->Width, 500);
        ++capped;
      } else {
        EXPECT_EQ(tip->Width, line + 30);
        ++fitted;
      }
    }
  }
  // Both sides of the cap are met by the module's own texts.
  EXPECT_GT(capped, 0);
  EXPECT_GT(fitted, 0);
  // STShowNetwork is one of the capped tips.
  EXPECT_EQ(module.Tip("STShowNetwork")->Width, 500);
}

TEST_F(ScreenTips, TheWidthRuleOnATipOfItsOwn) {
  TdxBarScreenTipRepository repository;
  repository.DescriptionFont = QFont(QStringLiteral("Tahoma"), 8);
  TdxBarScreenTip* tip = repository.Add(QStringLiteral("STProbe"));
  // Grow a description to the first length past 470 pixels on one line.
  QString text;
  while (GetTextWidth(repository.DescriptionFont, text) <= 470) text += QStringLiteral("word ");
  tip->Description = text;
  AdjustScreenTipWidth(tip);
  EXPECT_EQ(tip->Width, 500);
  // Dropping the last "word " brings the width back to 470 or less, so the fitted branch applies.
  // That is why the width is at most 500.
  text.chop(5);
  tip->Description = text;
  AdjustScreenTipWidth(tip);
  EXPECT_EQ(tip->Width, GetTextWidth(repository.DescriptionFont, text) + 30);
  EXPECT_LE(tip->Width, 500);
  tip->Description.clear();
  AdjustScreenTipWidth(tip);
  // An empty description still gets the 30-pixel margin.
  EXPECT_EQ(tip->Width, 30);
}

TEST_F(ScreenTips, FontsAreTahoma8WithBoldHeaders) {
  TScreenTipsDM module;
  for (TdxBarScreenTipRepository* repository : {module.AppButtonsTips, module.ShutdownActionsScreenTips}) {
    EXPECT_EQ(repository->HeaderFont.family(), QStringLiteral("Tahoma"));
    EXPECT_TRUE(repository->HeaderFont.bold());
    EXPECT_EQ(repository->HeaderFont.pointSize(), 8);
    EXPECT_EQ(repository->DescriptionFont.family(), QStringLiteral("Tahoma"));
    EXPECT_FALSE(repository->DescriptionFont.bold());
    EXPECT_EQ(repository->DescriptionFont.pointSize(), 8);
  }
}

struct TipCase {
  const char* Name;
  const char* Header;
  const char* Description;
};

// The parameterised suite inherits ScreenTips::SetUp, so the application and the scale check come
// first here too.
class ScreenTipTexts : public ScreenTips, public ::testing::WithParamInterface<TipCase> {};

TEST_P(ScreenTipTexts, ReadAsWritten) {
  TScreenTipsDM module;
  TdxBarScreenTip* tip = module.Tip(QLatin1String(GetParam().Name));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->Header, QString::fromUtf8(GetParam().Header));
  EXPECT_EQ(tip->Description, QString::fromUtf8(GetParam().Description));
}

// Each case's Name doubles as its test name, so every Name must be unique. Most headers repeat the
// tip's name, two cases carry headers of their own, and two tips have no description.
INSTANTIATE_TEST_SUITE_P(
    Tips, ScreenTipTexts,
    ::testing::Values(
        TipCase{"STCheckForUpdates", "STCheckForUpdates",
                "Check for newer versions of the product. Current version is " DUSKLANE_TEST_VERSION "."},
        TipCase{"STRetrieveMACAddress", "STRetrieveMACAddress",
                "Get MAC address(es) for the selected scope of remote Machines(s) from the entrie network."},
        TipCase{"STFullCollapse_Grid", "STFullCollapse_Grid", "Collapce all groups."},
        TipCase{"STFullCollapse_Tree", "STFullCollapse_Tree", "Collapse all tree nodes."},
        TipCase{"STScheduleToday", "STScheduleToday", "Navigate to today within the Schedulng area."},
        TipCase{"STServerSwitchAccount", "STServerSwitchAccount", "Switch an user account for the Dusklane server."},
        TipCase{"STOnWeb", "STOnWeb", "Visit Quorlin Software web site."},
        TipCase{"STHelp", "STHelp", "Open Dusklane user manual."},
        TipCase{"STCleanUpAction", "STCleanUpAction", "Clean up Dusklane server data from remote Machines."},
        TipCase{"STImportMachines", "STImportMachines", ""},
        TipCase{"STScheduleRemoteAction", "STScheduleRemoteAction", ""},
        TipCase{"STWOLAction", "Wake On LAN", "Turn on selected remote Machines by sending WOL message."},
        TipCase{"STLockWorkstation", "Lock Workstation",
                "Lock the selected remote Machines. Only a user currently logged on a remote Machine or a system "
                "administrator is able unlock the Machine."}),
    [](const ::testing::TestParamInfo<TipCase>& Info) { return std::string(Info.param.Name); });

// The other tests build TScreenTipsDM objects of their own and never call CreateScreenTipsDM, so
// the shared module starts null here. A second create keeps the first module, and freeing it
// resets the pointer to null.
TEST_F(ScreenTips, TheModuleIsMadeOnceAndFreed) {
  EXPECT_EQ(ScreenTipsDM(), nullptr);
  CreateScreenTipsDM();
  TScreenTipsDM* first = ScreenTipsDM();
  ASSERT_NE(first, nullptr);
  CreateScreenTipsDM();
  EXPECT_EQ(ScreenTipsDM(), first);
  FreeScreenTipsDM();
  EXPECT_EQ(ScreenTipsDM(), nullptr);
}

}  // namespace
