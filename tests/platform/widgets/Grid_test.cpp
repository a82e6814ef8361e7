// The grid table view: grouping at two levels, expanding by level, sorting
// inside groups, filters, a values refresh that keeps the view's state,
// menus by hit type, the group-by box, the chooser and the layout store.
#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

#include "ViewsTestSupport.h"
#include "gtest/gtest.h"
#include "widgets/Grid.h"
#include "widgets/ImageList.h"
#include "widgets/GridPopupMenu.h"
#include "widgets/LayoutIni.h"
#include "widgets/UiAutomation.h"

namespace {

// One record of the test data; MachineSource serves its four fields under item ids 0 to 3, and
// Group and Retrieved are the values the tests group by.
struct Machine {
  QString Name;
  QString Group;
  bool Retrieved = false;
  int Number = 0;
};

// Item ids: 0 name, 1 group, 2 retrieved, 3 number.
class MachineSource : public TcxCustomDataSource {
 public:
  // The records; a record's index is its position here, and its handle is the element's address,
  // so the tests call DataChanged after adding or removing rows.
  std::vector<Machine> Rows;
  int GetRecordCount() override { return static_cast<int>(Rows.size()); }
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return &Rows[static_cast<size_t>(Index)]; }
  // Any item id other than 0, 1 or 2 reads Number, so the status column given item 3 further down
  // also reads Number, which runs from 12 for record 0 down to 1 for record 11.
  QVariant GetValue(TcxDataRecordHandle Record, int Item) override {
    const auto* row = static_cast<Machine*>(Record);
    switch (Item) {
      case 0: return row->Name;
      case 1: return row->Group;
      case 2: return row->Retrieved;
      default: return row->Number;
    }
  }
};

// Fixture for one table view with four columns over MachineSource, multi-select on, watched by a
// model tester that stops the test at the first break of the item-model rules.
class Grid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  // The columns are made before the source is set, and the tester is attached last so it watches
  // the model the view has once it has data.
  void SetUp() override {
    View = GridWidget.CreateView(QStringLiteral("tvMachines"));
    Name = View->CreateColumn(QStringLiteral("colName"), QStringLiteral("Machine"));
    Group = View->CreateColumn(QStringLiteral("colGroup"), QStringLiteral("Group"));
    Retrieved = View->CreateColumn(QStringLiteral("colRetrieved"), QStringLiteral("MAC Retrieved"), TcxValueKind::Boolean);
    Number = View->CreateColumn(QStringLiteral("colNumber"), QStringLiteral("Number"), TcxValueKind::Integer);
    // 12 machines in three groups; every third has its address.
    const char* groups[] = {"WORK", "HOME", "LAB"};
    // Record i is named PCii, takes group WORK, HOME or LAB by i % 3, has its address when i % 4
    // == 0 and holds Number 12 - i; so records 0, 4 and 8 (PC00 WORK, PC04 HOME, PC08 LAB) are the
    // three retrieved ones.
    for (int i = 0; i < 12; ++i)
      Source.Rows.push_back(Machine{QStringLiteral("PC%1").arg(i, 2, 10, QLatin1Char('0')), QString::fromLatin1(groups[i % 3]), i % 4 == 0, 12 - i});
    View->SetDataSource(&Source);
    View->SetMultiSelect(true);
    Tester = std::make_unique<QAbstractItemModelTester>(View->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  }

  // The tree text with each row's expanded state; in the expected strings an expanded row carries
  // a + after its text and its children follow in brackets.
  QString Shape() const {
    return TreeString(View->Model(), QModelIndex(), [this](const QModelIndex& i) { return View->TreeView()->isExpanded(i); });
  }
  // First row anywhere in the tree whose column-0 text is exactly Text, searched through the
  // children too; with no match, value(0) of the empty list gives an invalid index.
  QModelIndex RowOf(const QString& Text) const {
    const QModelIndexList found = View->Model()->match(View->Model()->index(0, 0), Qt::DisplayRole, Text, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
  }
  // Retrieved becomes the outer group level 0 and Group the inner level 1.
  void GroupTwoLevels() {
    Retrieved->SetGroupIndex(0);
    Group->SetGroupIndex(1);
  }

  // Source is declared before GridWidget, so it is destroyed after the grid that reads it; Tester
  // is declared last, so it goes first, before the model it watches.
  MachineSource Source;
  TcxGrid GridWidget;
  TcxGridTableView* View = nullptr;
  TcxGridColumn *Name = nullptr, *Group = nullptr, *Retrieved = nullptr, *Number = nullptr;
  std::unique_ptr<QAbstractItemModelTester> Tester;
};

// Groups order by value (No before Yes, HOME before LAB before WORK), and the hook's text replaces
// the outer level's caption, with the record count.
TEST_F(Grid, GroupsByTwoColumnsInValueOrderWithCaptionsOrTheHooksText) {
  GroupTwoLevels();
  Retrieved->OnGetGroupText = [](const QVariant& Value, const QList<int>& Records) {
    return QStringLiteral("MAC Retrieved: %1 (%2)").arg(Value.toBool() ? "Yes" : "No").arg(Records.size());
  };
  EXPECT_EQ(Shape(),
            QStringLiteral("[MAC Retrieved: No (9)[Group: HOME[PC01 PC07 PC10] Group: LAB[PC02 PC05 PC11] Group: WORK[PC03 PC06 PC09]] "
                           "MAC Retrieved: Yes (3)[Group: HOME[PC04] Group: LAB[PC08] Group: WORK[PC00]]]"));
  // The first LAB group is the one under No; its records 2, 5 and 11 are the LAB rows (i % 3 == 2)
  // without the retrieved record 8.
  const QModelIndex lab = RowOf(QStringLiteral("Group: LAB"));
  EXPECT_TRUE(View->IsGroupRow(lab));
  EXPECT_EQ(View->GroupLevel(lab), 1);
  EXPECT_EQ(View->GroupRecords(lab), (QList<int>{2, 5, 11}));
  // The parent is the No group, which holds the 9 records without an address.
  EXPECT_EQ(View->GroupRecords(lab.parent()).size(), 9);
  // Grouped columns leave the header and show as buttons of the box.
  EXPECT_TRUE(View->TreeView()->header()->isSectionHidden(Retrieved->Index()));
  EXPECT_NE(View->GroupByBox()->findChild<QToolButton*>(QStringLiteral("groupBy_colGroup")), nullptr);
}

// Without a text hook, a group row reads caption and value, with a Boolean shown as False or True.
TEST_F(Grid, ExpandsOrCollapsesOneLevelAndEverything) {
  GroupTwoLevels();
  View->FullExpand();
  // Only level 1 is collapsed, so both level-0 rows keep their + and no Group row has one.
  View->SetLevelExpanded(1, false);
  EXPECT_EQ(Shape(),
            QStringLiteral("[MAC Retrieved: False+[Group: HOME[PC01 PC07 PC10] Group: LAB[PC02 PC05 PC11] Group: WORK[PC03 PC06 PC09]] "
                           "MAC Retrieved: True+[Group: HOME[PC04] Group: LAB[PC08] Group: WORK[PC00]]]"));
  // SetLevelExpanded touches its own level only: after a full collapse, opening level 0 leaves LAB
  // closed.
  View->FullCollapse();
  View->SetLevelExpanded(0, true);
  EXPECT_FALSE(View->TreeView()->isExpanded(RowOf(QStringLiteral("Group: LAB"))));
  // FullExpand opens every level; RowOf finds the HOME and WORK under False, and the True row is
  // checked by itself.
  View->FullExpand();
  for (const QString& group : {QStringLiteral("Group: HOME"), QStringLiteral("Group: WORK")})
    EXPECT_TRUE(View->TreeView()->isExpanded(RowOf(group))) << group.toStdString();
  EXPECT_TRUE(View->TreeView()->isExpanded(RowOf(QStringLiteral("MAC Retrieved: True"))));
}

// Number ascending inside each group: HOME holds PC01 (11), PC04 (8), PC07 (5) and PC10 (2), so it
// lists PC10 PC07 PC04 PC01.
TEST_F(Grid, SortingAnotherColumnKeepsTheGroupsAndOrdersRowsInside) {
  Group->SetGroupIndex(0);
  Number->SetSortOrder(TcxSortOrder::Ascending);
  EXPECT_EQ(Shape(), QStringLiteral("[Group: HOME[PC10 PC07 PC04 PC01] Group: LAB[PC11 PC08 PC05 PC02] Group: WORK[PC09 PC06 PC03 PC00]]"));
  // The grouped column comes first among the sorted columns, so descending groups put WORK first
  // while Number still orders inside.
  Group->SetSortOrder(TcxSortOrder::Descending);
  EXPECT_EQ(View->SortedColumns(), (QList<TcxGridColumn*>{Group, Number}));
  EXPECT_EQ(TreeString(View->Model()).left(17), QStringLiteral("[Group: WORK[PC09"));
  // A header click sorts by that column alone; the grouping keeps its sort.
  View->HeaderClicked(Name->Index(), Qt::NoModifier);
  EXPECT_EQ(Number->SortOrder(), TcxSortOrder::None);
  EXPECT_EQ(Group->SortOrder(), TcxSortOrder::Descending);
  EXPECT_EQ(TreeString(View->Model()).left(32), QStringLiteral("[Group: WORK[PC00 PC03 PC06 PC09"));
}

// The record filter drops the four LAB rows; of the names containing 1 (PC01, PC10, PC11), PC11 is
// in LAB, leaving PC01 and PC10.
TEST_F(Grid, ColumnFiltersClearWhileTheOwnersRecordFilterStays) {
  View->SetRecordFilter([this](int Record) { return Source.Rows[static_cast<size_t>(Record)].Group != QLatin1String("LAB"); });
  Name->SetFilter({TcxFilterOperator::Contains, QStringLiteral("1")});
  EXPECT_EQ(TreeString(View->Model()), QStringLiteral("[PC01 PC10]"));
  EXPECT_FALSE(View->FilterEmpty());
  // ClearFilter clears the column filter only: 12 records less the 4 in LAB leave 8 rows, and PC02
  // of LAB stays out.
  View->ClearFilter();
  EXPECT_TRUE(View->FilterEmpty());
  EXPECT_EQ(View->Model()->rowCount(), 8);
  EXPECT_FALSE(RowOf(QStringLiteral("PC02")).isValid());
}

// One filter condition, the shown text it is tried on and whether it should match.
struct FilterCase {
  TcxFilterOperator Operator;
  const char* Value;
  const char* Text;
  bool Matches;
};
class GridFilterConditions : public ::testing::TestWithParam<FilterCase> {};
TEST_P(GridFilterConditions, MatchTheShownText) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(cxFilterMatches({c.Operator, QString::fromLatin1(c.Value)}, QString::fromLatin1(c.Text)), c.Matches);
}
// Equal ignores case (pc01 matches PC01) but not a prefix; BeginsWith C0 fails on PC01 because the
// text starts with P; Blank takes a text of spaces and NonBlank refuses an empty one.
INSTANTIATE_TEST_SUITE_P(Table, GridFilterConditions,
                         ::testing::Values(FilterCase{TcxFilterOperator::Equal, "pc01", "PC01", true},
                                           FilterCase{TcxFilterOperator::Equal, "PC0", "PC01", false},
                                           FilterCase{TcxFilterOperator::NotEqual, "PC0", "PC01", true},
                                           FilterCase{TcxFilterOperator::Contains, "c0", "PC01", true},
                                           FilterCase{TcxFilterOperator::BeginsWith, "C0", "PC01", false},
                                           FilterCase{TcxFilterOperator::BeginsWith, "pc", "PC01", true},
                                           FilterCase{TcxFilterOperator::Blank, "", "  ", true},
                                           FilterCase{TcxFilterOperator::NonBlank, "", "", false}));

// Texts order without case first ("[" stands between "Z" and "a"), then
// exactly; the first cases are ASCII, the rest leave it (Latin-1 and a
// pair of surrogates).
struct OrderCase {
  // Two texts and the expected sign of comparing A with B: -1, 0 or 1.
  const char16_t* A;
  const char16_t* B;
  int Order;
};
class TextOrder : public ::testing::TestWithParam<OrderCase> {};
// Both orders are checked, so a reversed pair must give the opposite sign.
TEST_P(TextOrder, IgnoresCaseThenBreaksTiesExactly) {
  const OrderCase& c = GetParam();
  const QString a = QString::fromUtf16(c.A);
  const QString b = QString::fromUtf16(c.B);
  EXPECT_EQ(cxCompareValues(a, b), c.Order) << a.toStdString() << " " << b.toStdString();
  EXPECT_EQ(cxCompareValues(b, a), -c.Order);
}
// abc against ABC ties without case and then puts the lower case after; ab before ABC because the
// shorter text runs out first; é after z because it lies beyond ASCII; the last two pairs tie
// without case on their first letter and then order as the rest of the text or exactly decides.
INSTANTIATE_TEST_SUITE_P(Table, TextOrder,
                         ::testing::Values(OrderCase{u"abc", u"ABD", -1}, OrderCase{u"Zeta", u"alpha", 1},
                                           OrderCase{u"abc", u"ABC", 1}, OrderCase{u"ab", u"ABC", -1},
                                           OrderCase{u"PC-10", u"pc-10", -1}, OrderCase{u"[x", u"Ax", -1},
                                           OrderCase{u"\u00C9a", u"\u00E9b", -1}, OrderCase{u"\u00E9clair", u"\u00C9clair", 1},
                                           OrderCase{u"z", u"\u00E9", -1},
                                           OrderCase{u"\U00010400b", u"\U00010428a", 1},
                                           OrderCase{u"\U00010428", u"\U00010400", 1}));

// Row i gets value Site(29 - i % 30), in lower spelling when i % 60 < 30 and upper otherwise, so
// each value sits on rows i and i + 60 in one spelling and i + 30 and i + 90 in the other.
TEST_F(Grid, ManyGroupsKeepTheirRecordsAndValueOrder) {
  // 30 values in two spellings that differ in case only, each spelling on
  // two machines: 60 groups of two.
  Source.Rows.clear();
  for (int i = 0; i < 120; ++i) {
    const QString value = QStringLiteral("Site%1").arg(29 - i % 30, 2, 10, QLatin1Char('0'));
    Source.Rows.push_back(Machine{QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0')), i % 60 < 30 ? value : value.toUpper(), false, i});
  }
  // The rows were replaced, so the view is told before grouping.
  Source.DataChanged();
  Group->SetGroupIndex(0);
  QAbstractItemModel* model = View->Model();
  ASSERT_EQ(model->rowCount(), 60);
  // Group row r shows value r / 2, upper spelling on even rows; row 0 is SITE00, holding the rows
  // with i % 30 == 29 and i % 60 >= 30, that is 59 and 119.
  for (int row = 0; row < 60; ++row) {
    const QModelIndex group = model->index(row, 0);
    const QString value = QStringLiteral("Site%1").arg(row / 2, 2, 10, QLatin1Char('0'));
    // Equal without case, the upper-case spelling comes first.
    const QString shown = row % 2 ? value : value.toUpper();
    EXPECT_EQ(group.data().toString(), QStringLiteral("Group: ") + shown);
    const QList<int> records = View->GroupRecords(group);
    ASSERT_EQ(records.size(), 2) << shown.toStdString();
    // Every record's value equals the shown spelling exactly, so two spellings that differ only in
    // case never share a group.
    for (int record : records) EXPECT_EQ(Source.Rows[static_cast<size_t>(record)].Group, shown);
  }
}

// The first name becomes 40 words, which cannot fit on one line at 200 pixels.
TEST_F(Grid, CellAutoHeightWrapsDataRowsAtTheColumnsWidthAndFollowsIt) {
  Source.Rows[0].Name = QStringLiteral("word ").repeated(40).trimmed();
  Source.DataChanged();
  Name->SetWidth(200);
  GridWidget.resize(700, 400);
  GridWidget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&GridWidget));
  QTreeView* tree = View->TreeView();
  // The rows are laid out again from the event loop.
  const auto height = [&] {
    QCoreApplication::processEvents();
    return tree->visualRect(View->Model()->index(0, Name->Index())).height();
  };
  const int line = tree->fontMetrics().height();
  EXPECT_LT(height(), 2 * line);

  View->SetCellAutoHeight(true);
  const int wrapped = height();
  // Wrapped at 200 pixels the row grows past four lines; at 400 it is lower but still wraps.
  EXPECT_GT(wrapped, 4 * line);
  Name->SetWidth(400);
  EXPECT_LT(height(), wrapped);
  EXPECT_GT(height(), 2 * line);

  // Turning auto height off brings the row back to a single line.
  View->SetCellAutoHeight(false);
  EXPECT_LT(height(), 2 * line);
}

// A list picture whose description has no room beside it shows alone; the
// description is the cell's tool tip. With room, both show.
TEST_F(Grid, ANarrowPictureColumnDrawsThePictureWithoutACutDescription) {
  // One solid green 16 by 16 picture at index 0, so green pixels in the cell can only come from
  // the picture.
  TImageList pictures(16, 16);
  QImage green(16, 16, QImage::Format_ARGB32);
  green.fill(QColor(0, 255, 0));
  pictures.Add(green);
  TcxGridColumn* status = View->CreateColumn(QStringLiteral("colStatus"), QString(), TcxValueKind::ImageCombo);
  // Item 3 reads Number, 12 to 1, so every record's value finds one of the twelve items below,
  // each using picture 0 and the text Success.
  status->SetItemID(3);
  QList<TcxGridImageComboItem> items;
  for (int value = 1; value <= 12; ++value) items.append({value, 0, QStringLiteral("Success")});
  status->SetImageComboItems(items, &pictures);
  // The status column is moved to the first visual place.
  View->TreeView()->header()->moveSection(status->Index(), 0);
  GridWidget.resize(700, 400);
  GridWidget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&GridWidget));
  QTreeView* tree = View->TreeView();
  const QModelIndex cell = View->Model()->index(0, status->Index());
  EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), "Success");
  // Dark pixels of the cell: the description's letters (the picture is green).
  const auto letters = [&] {
    QCoreApplication::processEvents();
    const QImage image = tree->viewport()->grab().toImage();
    const QRect rect = tree->visualRect(cell);
    int dark = 0, picture = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) {
        const QColor colour = image.pixelColor(x, y);
        if (colour.green() > 200 && colour.red() < 60 && colour.blue() < 60) ++picture;
        else if (qGray(colour.rgb()) < 100) ++dark;
      }
    EXPECT_GT(picture, 0);
    return dark;
  };
  // At 24 pixels the 16-pixel picture leaves no room for text, so no letters are drawn; at 200 the
  // description shows too.
  status->SetWidth(24);
  EXPECT_EQ(letters(), 0);
  status->SetWidth(200);
  EXPECT_GT(letters(), 0);
}

// The arrows, Home, End and Page Up select the row they move the
// cursor to, as a click does, with Shift the rows from where they started;
// also when the first column is hidden or grouped, where the results and
// queue grids keep their cursor (a cursor there has no cell to stand in,
// and the keys left the selection on the top row), and when the cursor's
// own column is hidden under it.
TEST_F(Grid, TheKeysSelectTheRowsTheyMoveTheCursorTo) {
  using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
  // One key sequence with its start and the top-row numbers it should leave selected and current.
  struct Case {
    const char* Name;
    bool Grouped;        // by group: the top rows are the three groups
    bool ClickThenHide;  // the cursor put by a click on the name, then the name hidden
    Keys Pressed;
    std::vector<int> Selected;  // top rows, in order
    int Current;
  };
  const Case cases[] = {
      {"Down", false, false, {{Qt::Key_Down, {}}}, {1}, 1},
      {"Down, Down, Up", false, false, {{Qt::Key_Down, {}}, {Qt::Key_Down, {}}, {Qt::Key_Up, {}}}, {1}, 1},
      {"End, then Home", false, false, {{Qt::Key_End, {}}, {Qt::Key_Home, {}}}, {0}, 0},
      {"End", false, false, {{Qt::Key_End, {}}}, {11}, 11},
      {"End, then PageUp", false, false, {{Qt::Key_End, {}}, {Qt::Key_PageUp, {}}}, {0}, 0},
      {"Shift+Down twice", false, false, {{Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier}}, {0, 1, 2}, 2},
      {"Down over collapsed groups", true, false, {{Qt::Key_Down, {}}}, {1}, 1},
      {"Down after the cursor's column went", false, true, {{Qt::Key_Down, {}}}, {4}, 4},
  };
  GridWidget.resize(400, 300);
  GridWidget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&GridWidget));
  QTreeView* tree = View->TreeView();
  QAbstractItemModel* model = View->Model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A group index of -1 takes the grouping away for the ungrouped cases.
    Group->SetGroupIndex(c.Grouped ? 0 : -1);
    // The name column, the first, is hidden in every case but the click case, which hides it only
    // after the click.
    Name->SetVisible(c.ClickThenHide);
    // Collapsed, the grouped case's top rows are the three group rows alone.
    View->FullCollapse();
    tree->setFocus();
    if (c.ClickThenHide) {
      // The click puts the cursor in row 3's name cell; hiding the column then leaves the cursor
      // in a cell no longer shown, and Down should go to row 4.
      const QRect cell = tree->visualRect(model->index(3, Name->Index()));
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
      Name->SetVisible(false);
    } else {
      // As the results pane puts its cursor: the first row's first cell.
      View->SetFocusedRow(model->index(0, 0));
    }
    for (const auto& [key, modifiers] : c.Pressed) QTest::keyClick(tree, key, modifiers);
    std::vector<int> selected;
    // The selection is sorted, since the order of SelectedRows is not compared.
    for (const QModelIndex& row : View->SelectedRows()) selected.push_back(row.row());
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, c.Selected);
    EXPECT_EQ(View->FocusedRow().row(), c.Current);
    // The cursor stands in a shown cell, so its row shows it.
    EXPECT_FALSE(tree->isColumnHidden(tree->currentIndex().column()));
  }
}

// The operator is picked by the enum's number, so the combo's items follow the enum's order;
// BeginsWith ho, without case, leaves the HOME records 1, 4, 7 and 10.
TEST_F(Grid, TheFilterEditorSetsTheColumnsCondition) {
  QDialog* editor = View->ShowFilterEditor(Group);
  ASSERT_NE(editor, nullptr);
  editor->findChild<QComboBox*>(QStringLiteral("cbOperator"))->setCurrentIndex(static_cast<int>(TcxFilterOperator::BeginsWith));
  editor->findChild<QLineEdit*>(QStringLiteral("edValue"))->setText(QStringLiteral("ho"));
  editor->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
  EXPECT_EQ(TreeString(View->Model()), QStringLiteral("[PC01 PC04 PC07 PC10]"));
}

// Before the refresh: False and its LAB opened, the cursor on PC05 and the HOME row under False
// selected along with the cursor's row.
TEST_F(Grid, AValuesRefreshShowsNewTextAndKeepsFocusSelectionAndOpenGroups) {
  GroupTwoLevels();
  View->Expand(RowOf(QStringLiteral("MAC Retrieved: False")));
  View->Expand(RowOf(QStringLiteral("Group: LAB")));
  View->SetFocusedRow(RowOf(QStringLiteral("PC05")));
  View->TreeView()->selectionModel()->select(RowOf(QStringLiteral("Group: HOME")), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  int selectionEvents = 0, focusEvents = 0;
  View->OnSelectionChanged = [&](TcxGridTableView*) { ++selectionEvents; };
  View->OnFocusedRowChanged = [&](const QModelIndex&, const QModelIndex&) { ++focusEvents; };

  // Only names change; the refresh keeps each record in its place, so PC99 stays first in LAB.
  Source.Rows[5].Name = QStringLiteral("PC05-renamed");
  Source.Rows[2].Name = QStringLiteral("PC99");
  View->RefreshValues();

  EXPECT_EQ(Shape(),
            QStringLiteral("[MAC Retrieved: False+[Group: HOME[PC01 PC07 PC10] Group: LAB+[PC99 PC05-renamed PC11] Group: WORK[PC03 PC06 PC09]] "
                           "MAC Retrieved: True[Group: HOME[PC04] Group: LAB[PC08] Group: WORK[PC00]]]"));
  EXPECT_EQ(View->FocusedRow(), RowOf(QStringLiteral("PC05-renamed")));
  QStringList selected;
  for (const QModelIndex& row : View->SelectedRows()) selected.append(row.data().toString());
  selected.sort();
  EXPECT_EQ(selected, (QStringList{QStringLiteral("Group: HOME"), QStringLiteral("PC05-renamed")}));
  // The refresh raises no selection or focus notice, though the state they report is put back.
  EXPECT_EQ(selectionEvents, 0);
  EXPECT_EQ(focusEvents, 0);
}

// The header menu has a handler, the box menu none; a cell has no menu of its own, so its hit goes
// to OnPopup.
TEST_F(Grid, MenusPopUpByHitTypeAndTheBoxButtonsCountAsHeaders) {
  GridWidget.resize(500, 300);
  GridWidget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&GridWidget));
  Group->SetGroupIndex(0);
  QApplication::processEvents();
  auto* popup = new TcxGridPopupMenu(&GridWidget);
  QMenu header, box;
  QList<TcxGridHitTest> seen;
  popup->AddPopupMenu(&header, View, ghtHeader, [&](TcxGridTableView*, const TcxGridHitTest& Hit) { seen.append(Hit); });
  popup->AddPopupMenu(&box, View, ghtGroupByBox);
  bool other = false;
  popup->OnPopup = [&](TcxGridTableView*, const TcxGridHitTest&, const QPoint&, bool&) { other = true; };

  QHeaderView* headerView = View->TreeView()->header();
  // A point 5 pixels into the name's header section, in the view's coordinates.
  const QPoint onName = headerView->mapTo(View, QPoint(headerView->sectionViewportPosition(Name->Index()) + 5, 5));
  // The button's centre is in the box's coordinates and adding the box's position takes it into
  // the view's.
  const QPoint onButton = View->GroupByBox()->findChild<QToolButton*>(QStringLiteral("groupBy_colGroup"))->geometry().center() +
                          View->GroupByBox()->pos();
  // The box's right end, past its only button, is the box itself.
  const QPoint onBox = View->GroupByBox()->pos() + QPoint(View->GroupByBox()->width() - 5, 5);
  EXPECT_EQ(View->HitTest(onName).HitType, ghtHeader);
  EXPECT_EQ(View->HitTest(onBox).HitType, ghtGroupByBox);
  // A box button hits as a header, for its column.
  EXPECT_EQ(View->HitTest(onButton).HitType, ghtHeader);
  EXPECT_EQ(View->HitTest(onButton).Column, Group);

  View->ShowContextMenu(onButton);
  EXPECT_TRUE(header.isVisible());
  header.hide();
  View->ShowContextMenu(onBox);
  EXPECT_TRUE(box.isVisible());
  box.hide();
  View->Expand(View->Model()->index(0, 0));
  QApplication::processEvents();
  const QRect firstData = View->TreeView()->visualRect(View->Model()->index(0, 0, View->Model()->index(0, 0)));
  const QPoint onCell = View->TreeView()->viewport()->mapTo(View, firstData.center());
  EXPECT_EQ(View->HitTest(onCell).HitType, ghtCell);
  View->ShowContextMenu(onCell);
  EXPECT_TRUE(other);
  // Only the header menu's handler ran, once, and it saw the Group column of the button.
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].Column, Group);
}

// A drag of a column ending over a widget, as the window system delivers it.
void DropColumn(TcxGridColumn* Column, bool FromBox, QWidget* Target) {
  // The column's drag data, marked with whether the drag began at a box button or in the header.
  std::unique_ptr<QMimeData> data(cxGridColumnMime(Column, FromBox));
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &enter);
  if (!enter.isAccepted()) return;
  QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &move);
  if (!move.isAccepted()) return;
  QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &drop);
}

// A header dropped on the box is grouped and a box button dropped on the header is ungrouped and
// shown again; each raises one position notice.
TEST_F(Grid, TheGroupByBoxTakesHeadersAndGivesThemBack) {
  int moved = 0;
  View->OnColumnPosChanged = [&](TcxGridColumn*) { ++moved; };
  GridWidget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&GridWidget));
  DropColumn(Group, false, View->GroupByBox());
  EXPECT_EQ(Group->GroupIndex(), 0);
  DropColumn(Group, true, View->TreeView()->header()->viewport());
  EXPECT_EQ(Group->GroupIndex(), -1);
  EXPECT_FALSE(View->TreeView()->header()->isSectionHidden(Group->Index()));
  EXPECT_EQ(moved, 2);
  // A column that may not be grouped is refused.
  Name->SetCanGroup(false);
  DropColumn(Name, false, View->GroupByBox());
  EXPECT_EQ(Name->GroupIndex(), -1);
}

// Group is hidden but not offered, so the chooser lists only Number; activating it shows the
// column and takes it off the list.
TEST_F(Grid, TheChooserListsHiddenOfferedColumnsAndPutsThemBack) {
  Number->SetVisible(false);
  Group->SetVisible(false);
  Group->SetOfferedInChooser(false);
  View->SetColumnChooserVisible(true);
  auto* list = View->findChild<QListWidget*>(QStringLiteral("lbColumns"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("Number"));
  emit list->itemActivated(list->item(0));
  EXPECT_TRUE(Number->Visible());
  EXPECT_FALSE(View->TreeView()->header()->isSectionHidden(Number->Index()));
  EXPECT_EQ(list->count(), 0);
}

// The value's & and tags stay plain text in the group row; on the button the & is doubled so Qt
// draws it instead of taking it as a shortcut mark.
TEST_F(Grid, OutsideTextStaysPlainInGroupRowsAndBoxButtons) {
  Source.Rows[0].Group = QStringLiteral("R&D <b>x</b>");
  Group->SetCaption(QStringLiteral("Group & Co"));
  Group->SetGroupIndex(0);
  EXPECT_TRUE(RowOf(QStringLiteral("Group & Co: R&D <b>x</b>")).isValid());
  EXPECT_EQ(View->GroupByBox()->findChild<QToolButton*>(QStringLiteral("groupBy_colGroup"))->text(), QStringLiteral("Group && Co"));
}

// Automation lists rows depth first: 2 outer groups, 6 inner ones and 12 records; row 2 is PC01
// with Number 12 - 1 = 11.
TEST_F(Grid, AutomationSeesGroupAndDataRowsDepthFirst) {
  GroupTwoLevels();
  GridWidget.setObjectName(QStringLiteral("machinesHost"));
  GridWidget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&GridWidget));
  const QJsonObject state = QJsonDocument::fromJson(SerializeUiAutomationState()).object();
  QJsonArray rows;
  for (const QJsonValue& window : state["windows"].toArray())
    if (window.toObject()["name"].toString() == QLatin1String("machinesHost"))
      for (const QJsonValue& widget : window.toObject()["widgets"].toArray())
        if (widget.toObject()["path"].toString().endsWith(QLatin1String("cxGridSite"))) rows = widget.toObject()["rows"].toArray();
  ASSERT_EQ(rows.size(), 2 + 6 + 12);
  const auto row = [&](int i) { return rows[i].toObject(); };
  EXPECT_EQ(row(0)["depth"].toInt(), 0);
  EXPECT_EQ(row(0)["cells"].toArray().first().toString(), QStringLiteral("MAC Retrieved: False"));
  EXPECT_EQ(row(1)["depth"].toInt(), 1);
  EXPECT_EQ(row(1)["cells"].toArray().first().toString(), QStringLiteral("Group: HOME"));
  EXPECT_EQ(row(2)["depth"].toInt(), 2);
  EXPECT_EQ(row(2)["cells"].toArray(), QJsonArray({"PC01", "HOME", "False", "11"}));
}

// The parameter picks the store: true an ini file, false a stream.
class GridLayout : public Grid, public ::testing::WithParamInterface<bool> {
 protected:
  // The file store reads the file back, so both stores give bytes the same way.
  QByteArray Store() {
    QByteArray saved;
    if (GetParam()) {
      const QString file = Dir.filePath(QStringLiteral("grid.ini"));
      View->StoreToIniFile(file);
      QFile in(file);
      EXPECT_TRUE(in.open(QIODevice::ReadOnly));
      saved = in.readAll();
    } else {
      QBuffer buffer(&saved);
      buffer.open(QIODevice::WriteOnly);
      View->StoreToStream(&buffer);
    }
    return saved;
  }
  // A file restore reads a separate file, so it never reads the one Store wrote.
  void Restore(QByteArray Saved) {
    if (GetParam()) {
      const QString file = Dir.filePath(QStringLiteral("restore.ini"));
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(Saved);
      out.close();
      View->RestoreFromIniFile(file);
    } else {
      QBuffer buffer(&Saved);
      buffer.open(QIODevice::ReadOnly);
      View->RestoreFromStream(&buffer);
    }
  }
  // Box visibility, each column's name, visibility, width, position, sort order, sort index, group
  // index and filter value (- when none), then the tree.
  QString State() const {
    QString out = QStringLiteral("box=%1 ").arg(View->GroupByBoxVisible());
    for (int i = 0; i < View->ColumnCount(); ++i) {
      const TcxGridColumn* c = View->Column(i);
      out += QStringLiteral("%1:%2,%3,%4,%5,%6,%7,%8 ")
                 .arg(c->Name()).arg(c->Visible()).arg(c->Width()).arg(c->Position()).arg(int(c->SortOrder()))
                 .arg(c->SortIndex()).arg(c->GroupIndex()).arg(c->Filtered() ? c->Filter().Value : QStringLiteral("-"));
    }
    return out + TreeString(View->Model());
  }
  QTemporaryDir Dir;
};

// The filter is kept in the layout only because SetStoreFilter is on.
TEST_P(GridLayout, RestoresWhatWasStoredAndRefusesDamagedLayoutsWhole) {
  View->SetStoreFilter(true);
  GridWidget.show();
  Name->SetWidth(140);
  Number->SetPosition(0);
  Number->SetSortOrder(TcxSortOrder::Descending);
  GroupTwoLevels();
  Name->SetFilter({TcxFilterOperator::Contains, QStringLiteral("0")});
  const QString stored = State();
  const QByteArray saved = Store();

  Name->SetWidth(60);
  Retrieved->SetGroupIndex(-1);
  Group->SetVisible(false);
  Number->SetSortOrder(TcxSortOrder::None);
  View->ClearFilter();
  View->SetGroupByBoxVisible(false);
  const QString changed = State();
  ASSERT_NE(changed, stored);

  // A non-number group index, a section given twice and a position past the four columns are each
  // refused, and none of them changes the state.
  QByteArray damaged = saved;
  damaged.replace("GroupIndex=1", "GroupIndex=one");
  EXPECT_THROW(Restore(damaged), ELayoutError);
  EXPECT_THROW(Restore(QByteArray("[colName]\nWidth=50\n[colName]\nWidth=60\n")), ELayoutError);
  EXPECT_THROW(Restore(QByteArray("[colNumber]\nPosition=9\n")), ELayoutError);
  EXPECT_EQ(State(), changed);

  // An unknown section is skipped: everything stored comes back and no column is made.
  Restore(saved + "\n[colGone]\nVisible=1\n");
  EXPECT_EQ(State(), stored);
  EXPECT_EQ(View->ColumnCount(), 4);
}

// Runs the layout test once with a stream and once with an ini file.
INSTANTIATE_TEST_SUITE_P(FileAndStream, GridLayout, ::testing::Bool());

}  // namespace
