// The check of texts that need more room than they have, from a window's
// automation state: labels, buttons, check boxes, group box titles and
// column headers that are cut, texts drawn over each other, and what is
// left alone (texts that fit, and those elided on purpose).
#include <QApplication>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>

#include <cmath>

#include "TestApplication.h"
#include "UiDriveClient.h"
#include "gtest/gtest.h"
#include "widgets/UiAutomation.h"

namespace {

class CrampedTextsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::App(); }

  void SetUp() override {
    window.setObjectName("window");
    window.resize(600, 400);
  }

  // The problems found, each reduced to the part that names the control.
  std::vector<std::string> Cramped() {
    window.show();
    const QJsonObject state = QJsonDocument::fromJson(SerializeUiAutomationWindowState(&window)).object();
    return uidrive::CrampedTexts(state);
  }

  template <typename T>
  T* Place(T* Widget, const QRect& Geometry, const char* Name) {
    Widget->setObjectName(Name);
    Widget->setGeometry(Geometry);
    return Widget;
  }

  QWidget window;
};

::testing::AssertionResult Names(const std::vector<std::string>& Found, const std::vector<std::string>& Parts) {
  if (Found.size() != Parts.size()) {
    std::string all;
    for (const std::string& f : Found) all += "\n  " + f;
    return ::testing::AssertionFailure() << Found.size() << " found, " << Parts.size() << " expected:" << all;
  }
  for (size_t i = 0; i < Found.size(); ++i)
    if (Found[i].find(Parts[i]) == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << Found[i] << "\" does not name " << Parts[i];
  return ::testing::AssertionSuccess();
}

TEST_F(CrampedTextsTest, TextsThatFitPass) {
  auto* label = Place(new QLabel("Log on to: WORKGROUP", &window), QRect(8, 8, 300, 20), "label");
  label->adjustSize();
  Place(new QPushButton("&Cancel", &window), QRect(8, 40, 90, 26), "button");
  auto* check = Place(new QCheckBox("Remember my credentials", &window), QRect(8, 80, 10, 10), "check");
  check->resize(check->sizeHint());
  auto* wrapped = Place(new QLabel("A sentence that wraps onto a second line in a narrow label.", &window),
                        QRect(8, 110, 150, 10), "wrapped");
  wrapped->setWordWrap(true);
  wrapped->resize(150, wrapped->heightForWidth(150));
  EXPECT_TRUE(Names(Cramped(), {}));
}

TEST_F(CrampedTextsTest, CutTextsAreFound) {
  auto* label = Place(new QLabel("Log on to: WORKGROUP", &window), QRect(8, 8, 60, 20), "label");
  label->setFixedWidth(60);
  Place(new QPushButton("&Cancel", &window), QRect(8, 40, 14, 26), "button");
  Place(new QCheckBox("Remember my credentials", &window), QRect(8, 80, 60, 20), "check");
  auto* wrapped = Place(new QLabel("A sentence that wraps onto a second line in a narrow label.", &window),
                        QRect(8, 110, 150, 16), "wrapped");
  wrapped->setWordWrap(true);
  Place(new QGroupBox("Task Modification Confirmations", &window), QRect(8, 200, 40, 40), "group");
  EXPECT_TRUE(Names(Cramped(), {"window label (QLabel) \"Log on to: WORKGROUP\" needs", "window button (QPushButton) \"Cancel\"",
                                "window check (QCheckBox)", "window wrapped (QLabel)", "window group (QGroupBox)"}));
}

TEST_F(CrampedTextsTest, AParentThatCutsItsChildCutsTheText) {
  auto* pane = Place(new QWidget(&window), QRect(0, 0, 100, 100), "pane");
  Place(new QPushButton("Cancel", pane), QRect(80, 8, 90, 26), "button");
  EXPECT_TRUE(Names(Cramped(), {"pane/button (QPushButton) \"Cancel\" needs"}));
}

TEST_F(CrampedTextsTest, TextsDrawnOverEachOtherAreFound) {
  Place(new QLabel("First", &window), QRect(8, 8, 100, 20), "first");
  Place(new QLabel("Second", &window), QRect(8, 20, 100, 20), "second");
  EXPECT_TRUE(Names(Cramped(), {"first (QLabel) \"First\" and window second (QLabel) \"Second\" are drawn over"}));
}

TEST_F(CrampedTextsTest, ElidedOnPurposeAndIconOnlyButtonsAreLeftAlone) {
  auto* label = Place(new QLabel("C:\\ProgramData\\Dusklane\\Databases\\Default.db", &window), QRect(8, 8, 60, 20), "path");
  label->setProperty("uiAutomationElided", true);
  EXPECT_TRUE(Names(Cramped(), {}));
}

TEST_F(CrampedTextsTest, WhatScrollsIsCutByItsViewportOnPurpose) {
  auto* area = Place(new QScrollArea(&window), QRect(0, 0, 300, 100), "area");
  auto* content = new QWidget;
  content->resize(280, 400);
  Place(new QLabel("Below the fold", content), QRect(8, 90, 200, 20), "below");
  area->setWidget(content);
  Place(new QPushButton("Apply", &window), QRect(8, 104, 90, 26), "apply");
  EXPECT_TRUE(Names(Cramped(), {}));
}

TEST_F(CrampedTextsTest, NarrowHeaderSectionsAreFound) {
  auto* tree = Place(new QTreeWidget(&window), QRect(0, 0, 600, 300), "grid");
  tree->setHeaderLabels({"State", "Machine", "Started"});
  tree->header()->resizeSection(0, 20);
  tree->header()->resizeSection(1, 200);
  EXPECT_TRUE(Names(Cramped(), {"grid (QTreeWidget) \"\" header \"State\" needs"}));
  tree->header()->setProperty("uiAutomationElided", true);
  EXPECT_TRUE(Names(Cramped(), {}));
}

// A cell that cannot show its first word (a status text in a picture-wide
// column) is cut; a long sentence that ends in an ellipsis after its first
// words is not.
TEST_F(CrampedTextsTest, CellsWithoutRoomForTheirFirstWordAreFound) {
  auto* grid = Place(new QTreeWidget(&window), QRect(0, 0, 600, 300), "grid");
  grid->setHeaderLabels({"", "Description"});
  grid->setRootIsDecorated(false);
  auto* row = new QTreeWidgetItem(grid, {"Success", "The machine was shut down after its countdown had ended."});
  grid->header()->resizeSection(0, 24);
  grid->header()->resizeSection(1, 200);
  EXPECT_TRUE(Names(Cramped(), {"grid (QTreeWidget) \"\" shows \"Success\" without room for its first word"}));
  grid->header()->resizeSection(0, 120);
  EXPECT_TRUE(Names(Cramped(), {}));
  // Grouped rows are indented: the indentation takes the cell's room.
  auto* child = new QTreeWidgetItem(row, {"Warning", ""});
  grid->setRootIsDecorated(true);
  grid->expandAll();
  grid->header()->resizeSection(0, grid->indentation() + 30);
  EXPECT_TRUE(Names(Cramped(), {"shows \"Success\"", "shows \"Warning\""}));
  grid->setProperty("uiAutomationElided", true);
  EXPECT_TRUE(Names(Cramped(), {}));
  (void)child;
}

// A cell whose first word would fit alone, but not with the ellipsis after
// it, is drawn as "Monda…": it is cut. Given the room of the word and the
// ellipsis, it shows "Monday…" and passes.
TEST_F(CrampedTextsTest, ACellCutShortInsideItsFirstWordIsFound) {
  auto* grid = Place(new QTreeWidget(&window), QRect(0, 0, 600, 300), "grid");
  grid->setHeaderLabels({"", "Machines"});
  grid->setRootIsDecorated(false);
  new QTreeWidgetItem(grid, {"Monday wake-up", "PC1"});
  // What the cell keeps of its width for the text, from a width that cuts it.
  grid->header()->resizeSection(0, 40);
  window.show();
  const QJsonObject state = QJsonDocument::fromJson(SerializeUiAutomationWindowState(&window)).object();
  int margins = -1;
  for (const QJsonValue& widget : state["windows"][0]["widgets"].toArray())
    if (widget["name"].toString() == "grid") margins = 40 - widget["cut"][0]["has"].toInt(100);
  ASSERT_GT(margins, 0);
  const QFontMetricsF metrics(grid->font());
  const int word = int(std::ceil(metrics.horizontalAdvance("Monday")));
  const int withEllipsis = int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Monday\u2026"))));
  ASSERT_GT(withEllipsis, word + 1);
  grid->header()->resizeSection(0, margins + word + 1);
  EXPECT_TRUE(Names(Cramped(), {"grid (QTreeWidget) \"\" shows \"Monday wake-up\" without room for its first word"}));
  grid->header()->resizeSection(0, margins + withEllipsis + 1);
  EXPECT_TRUE(Names(Cramped(), {}));
}

// A custom-drawn widget lists its own cut texts (the calendar's bars).
TEST_F(CrampedTextsTest, CutTextsOfCustomDrawnItemsAreFound) {
  class TBars : public QWidget, public IUiAutomationItems {
   public:
    using QWidget::QWidget;
    int AutomationRowCount() const override { return 0; }
    QStringList AutomationRowCells(int) const override { return {}; }
    int AutomationCurrentRow() const override { return -1; }
    void AutomationSelectRow(int) override {}
    QRect AutomationRowRect(int) const override { return {}; }
    QList<TUiAutomationCutText> AutomationCutTexts() const override { return {{"Weekly shutdown", 50, 12}}; }
  };
  Place(new TBars(&window), QRect(0, 0, 300, 200), "calendar");
  EXPECT_TRUE(Names(Cramped(), {"calendar (QWidget) \"\" shows \"Weekly shutdown\" without room for its first word (needs 50 across, has 12)"}));
}

}  // namespace
