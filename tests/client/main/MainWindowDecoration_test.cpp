// The main window's ribbon dressing in this process, offscreen: the group
// pictures and the application button's logo come from the program's
// picture resources, and the screen tips of the commands carry their texts.
#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QToolButton>

#include "DialogTestSupport.h"
#include "Images_DataModule.h"
#include "MainWindowDecoration_Unit.h"
#include "TScreenTips_DataMod.h"
#include "widgets/RibbonBar.h"
#include "widgets/ScreenTip.h"

namespace {

TEST(MainWindowDecoration, EveryGroupOfTheTableGetsItsPictureAndTheApplicationButtonItsLogo) {
  test::App();
  TRibbonBar ribbon;
  TRibbonTab* tab = ribbon.AddTab(QStringLiteral("HomeTab"), QStringLiteral("Dusklane"));
  QList<TRibbonGroup*> groups;
  for (const TGroupPicture& entry : MainWindowGroupPictures())
    groups.append(tab->AddGroup(QLatin1String(entry.Group), QLatin1String(entry.Group)));
  TRibbonGroup* other = tab->AddGroup(QStringLiteral("GroupOther"), QStringLiteral("Other"));

  EXPECT_EQ(SetRibbonPictures(&ribbon), QStringList());
  for (TRibbonGroup* group : groups) EXPECT_FALSE(group->Picture().isNull()) << group->objectName().toStdString();
  EXPECT_TRUE(other->Picture().isNull());
  EXPECT_FALSE(ribbon.ApplicationButton()->icon().isNull());
}

TEST(MainWindowDecoration, EveryCommandTipExistsAndAHintBecomesItsHeaderOnce) {
  test::App();
  CreateScreenTipsDM();
  for (const TCommandTip& entry : MainWindowCommandTips())
    EXPECT_NE(CommandTip(QLatin1String(entry.Tip)), nullptr) << entry.Tip;

  // A tip of the application's buttons takes the first item's hint; the
  // second item sharing it leaves the header alone.
  QAction open(QStringLiteral("Open Task Management"));
  open.setToolTip(QStringLiteral("Open Task Management"));
  QAction show(QStringLiteral("Task Management"));
  show.setToolTip(QStringLiteral("Task Management"));
  TdxBarScreenTip* shared = CommandTip(QStringLiteral("STShowTaskManagement"));
  AttachCommandTip(&open, shared);
  AttachCommandTip(&show, shared);
  EXPECT_EQ(shared->Header, QStringLiteral("Open Task Management"));
  QToolButton button;
  button.setDefaultAction(&show);
  EXPECT_EQ(shared->Repository()->TipOf(&button), shared);

  // A remote action's tip keeps its action name whatever the hint.
  QAction shutdown(QStringLiteral("Shutdown"));
  shutdown.setToolTip(QStringLiteral("Shut the machines down"));
  TdxBarScreenTip* action = CommandTip(QStringLiteral("STShutdownAction"));
  AttachCommandTip(&shutdown, action);
  EXPECT_EQ(action->Header, QStringLiteral("Shutdown"));
  FreeScreenTipsDM();
}

// The Connect command's two pictures stand at 66 and 67 of the bar pictures.
TEST(MainWindowDecoration, TheConnectCommandsPicturesAreSixtySixAndSixtySeven) {
  test::App();
  EXPECT_EQ(TImagesDM::BarImageNames().at(ConnectPicture), QStringLiteral("SHUTDOWNAPP_ServerConnect_"));
  EXPECT_EQ(TImagesDM::BarImageNames().at(DisconnectPicture), QStringLiteral("SHUTDOWNAPP_ServerDisconnect_"));
  QAction connect(QStringLiteral("Connect"));
  ASSERT_TRUE(SetBarPicture(&connect, DisconnectPicture));
  EXPECT_EQ(connect.property("imageIndex").toInt(), 67);
  EXPECT_FALSE(connect.icon().isNull());
  for (const int size : {16, 24, 32}) EXPECT_FALSE(connect.icon().pixmap(size, size).isNull()) << size;
  ASSERT_TRUE(SetBarPicture(&connect, ConnectPicture));
  EXPECT_EQ(connect.property("imageIndex").toInt(), 66);
  EXPECT_FALSE(SetBarPicture(&connect, int(TImagesDM::BarImageNames().size())));
  EXPECT_EQ(connect.property("imageIndex").toInt(), 66);
}

}  // namespace
