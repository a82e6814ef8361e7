// The console's main window at 1366 by 768 with each of its panes in front,
// under the dark theme, the dark-framed ones and the default, measured as
// drawn as the other windows are (EveryWindowReads_test.cpp): its texts
// against their ground, and the focus marks of its controls (those of the
// results pane's bar with that pane in front). It has an
// application object of its own, so it runs in a process of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "ClientTestProcess.h"
#include "HeldMainWindow.h"
#include "Images_DataModule.h"
#include "ShutdownMain_Form.h"
#include "TDusklaneApplication_Unit.h"
#include "TScreenTips_DataMod.h"
#include "TSkinManager_Unit.h"
#include "TestFolders.h"
#include "WindowReading.h"
#include "widgets/DockPanel.h"

namespace {

TEST(MainWindowReads, EveryPaneUnderEverySkin) {
  test::StartClientProcess();
  QApplication::setCursorFlashTime(0);
  test::ScopedMachineRoot machine;
  auto* app = CreateApplication<TDusklaneApplication>();
  ASSERT_TRUE(app->Initialize());
  ASSERT_TRUE(app->OpenSystemDatabase());
  // The build's skin libraries, as beside the program.
  app->ApplicationFolder = QStringLiteral(DUSKLANE_BIN_DIR "/");
  SkinManager()->LoadSkins();
  CreateScreenTipsDM();
  CreateImagesDM();
  std::vector<QString> findings;
  {
    test::THoldInitialization hold;
    TShutdownMainForm5 form;
    form.installEventFilter(&hold);
    form.resize(1366, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.ServerStateChanged(SERVER_STATE_CONNECTED);
    QApplication::processEvents();
    int texts = 0, marks = 0;
    for (const char* skin : {"Darkroom", "Black", "Office2010Black", "Office2010Blue"}) {
      ASSERT_TRUE(SkinManager()->GetActiveSkinName() == skin || SkinManager()->SetActiveSkin(skin)) << skin;
      QApplication::processEvents();
      test::TWindowReading reading(&form, QString::fromLatin1(skin) + QStringLiteral(", main window"));
      texts += reading.ReadTexts();
      marks += reading.ReadFocusMarks();
      findings.insert(findings.end(), reading.Findings.begin(), reading.Findings.end());
    }
    std::printf("%d texts and %d focus marks read\n", texts, marks);
    EXPECT_GT(texts, 20);
    EXPECT_GT(marks, 5);
    // The results pane in front, its result cache open as after a
    // connection: the buttons of its bar show the focus too (with no task
    // shown, all but Delete, then the grid and the memo: 8 controls).
    ASSERT_TRUE(test::OpenResultCache());
    form.findChild<TDockPanel*>(QStringLiteral("dpTaskExecutionResults"))->ShowAndActivate();
    QWidget* results = form.findChild<QWidget*>(QStringLiteral("TaskExecutionResultsFrame"));
    ASSERT_NE(results, nullptr);
    for (const char* skin : {"Darkroom", "Black", "Office2010Black", "Office2010Blue"}) {
      ASSERT_TRUE(SkinManager()->SetActiveSkin(skin)) << skin;
      QApplication::processEvents();
      test::TWindowReading reading(results, QString::fromLatin1(skin) + QStringLiteral(", task execution results"));
      EXPECT_GE(reading.ReadFocusMarks(), 8) << skin;
      findings.insert(findings.end(), reading.Findings.begin(), reading.Findings.end());
    }
    // Hidden before it goes, as the program closes it first: a window still
    // shown is closed by the base's destructor, whose close tells the
    // panes, and they the window that is no more.
    form.hide();
    QApplication::processEvents();
  }
  FreeImagesDM();
  FreeScreenTipsDM();
  FreeApplication();
  QString all;
  for (const QString& finding : findings) all += finding + QLatin1Char('\n');
  EXPECT_TRUE(findings.empty()) << findings.size() << " findings:\n" << all.toStdString();
}

}  // namespace
