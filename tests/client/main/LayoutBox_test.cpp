// The layout list of the main window's Application tab, used by mouse and
// keys as a person does: a name typed (or the text emptied) and the list left
// by a click elsewhere makes nothing and shows the active layout again;
// Return on a new name still makes and activates it. The main window has an
// application object of its own, so the test runs in a process of its own.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include "ClientTestProcess.h"
#include "HeldMainWindow.h"
#include "Images_DataModule.h"
#include "ShutdownMain_Form.h"
#include "TBaseLayoutManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TMainWindowLayouts_Unit.h"
#include "TScreenTips_DataMod.h"
#include "TestFolders.h"

namespace {

// A visible scroll area of the window outside the ribbon: a click on it
// takes the focus and runs nothing.
QAbstractScrollArea* Elsewhere(QWidget* Form, QWidget* Ribbon) {
  for (QAbstractScrollArea* area : Form->findChildren<QAbstractScrollArea*>())
    if (area->isVisible() && !Ribbon->isAncestorOf(area) && (area->focusPolicy() & Qt::ClickFocus) &&
        area->viewport()->width() > 40 && area->viewport()->height() > 40)
      return area;
  return nullptr;
}

TEST(LayoutBox, LeftByAClickElsewhereItShowsTheActiveLayoutAgain) {
  test::StartClientProcess();
  test::ScopedMachineRoot machine;
  auto* app = CreateApplication<TDusklaneApplication>();
  ASSERT_TRUE(app->Initialize());
  ASSERT_TRUE(app->OpenSystemDatabase());
  CreateScreenTipsDM();
  CreateImagesDM();
  {
    test::THoldInitialization hold;
    TShutdownMainForm5 form;
    form.installEventFilter(&hold);
    form.resize(1366, 768);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    TMainWindowLayouts::Load(&form);
    TBaseLayoutManager* layouts = app->GetLayoutManager();
    const QString active = layouts->ActiveLayoutName();
    const QStringList names = layouts->LayoutNames();
    ASSERT_FALSE(active.isEmpty());
    // The Application tab, by a click on it.
    auto* tabs = form.findChild<QTabBar*>(QStringLiteral("dxRibbonTabs"));
    ASSERT_NE(tabs, nullptr);
    int application = -1;
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == QLatin1String("Application")) application = i;
    ASSERT_GE(application, 0);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(application).center());
    QApplication::processEvents();
    QComboBox* combo = TMainWindowLayouts::Combo(&form);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isVisible());
    ASSERT_EQ(combo->currentText().toStdString(), active.toStdString());
    QAbstractScrollArea* elsewhere = Elsewhere(&form, tabs->parentWidget());
    ASSERT_NE(elsewhere, nullptr);

    // Typed over, or emptied, then a click elsewhere.
    for (const char* typed : {"Somewhere else", ""}) {
      SCOPED_TRACE(std::string("typed \"") + typed + "\"");
      QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
      ASSERT_TRUE(combo->hasFocus());
      QTest::keyClick(combo->lineEdit(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
      QTest::keyClicks(combo->lineEdit(), QString::fromLatin1(typed));
      ASSERT_EQ(combo->currentText().toStdString(), typed);
      QTest::mouseClick(elsewhere->viewport(), Qt::LeftButton, {}, QPoint(10, elsewhere->viewport()->height() - 10));
      QApplication::processEvents();
      EXPECT_FALSE(combo->hasFocus());
      EXPECT_EQ(combo->currentText().toStdString(), active.toStdString());
      EXPECT_EQ(layouts->ActiveLayoutName().toStdString(), active.toStdString());
      EXPECT_EQ(layouts->LayoutNames(), names);
    }

    // Return on a new name makes it and switches to it, as before; leaving
    // the list then keeps that name.
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    QTest::keyClick(combo->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("Evening"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QTest::mouseClick(elsewhere->viewport(), Qt::LeftButton, {}, QPoint(10, elsewhere->viewport()->height() - 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return layouts->ActiveLayoutName() == QLatin1String("Evening"); }, 5000))
        << layouts->ActiveLayoutName().toStdString();
    QApplication::processEvents();
    EXPECT_EQ(combo->currentText().toStdString(), "Evening");
    EXPECT_TRUE(layouts->LayoutNames().contains(QStringLiteral("Evening")));

    // Hidden before it goes, as the program closes it first.
    form.hide();
    QApplication::processEvents();
  }
  FreeImagesDM();
  FreeScreenTipsDM();
  FreeApplication();
}

}  // namespace
