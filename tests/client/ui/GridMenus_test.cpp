// The grids' header and group-by-box menus, driven as a user does: a
// right-click on a header, a box button or the box, then an item.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <vector>

#include "DialogTestSupport.h"
#include "TGridSkinnedPopupMenus_Unit.h"
#include "widgets/Grid.h"
#include "widgets/GridPopupMenu.h"

namespace {

// Name, Group and Kind are items 0, 1 and 2 of GetValue, in the order SetUp creates the columns.
struct Machine {
  QString Name;
  QString Group;
  int Kind;
};

// The record handle is the address of a vector element, so Records must not reallocate while the
// view holds handles. The BestFit test only changes a field in place.
class Machines : public TcxCustomDataSource {
 public:
  // HOME and LAB each hold one machine of Kind 1 and one of Kind 2. Grouping by Group and then
  // Kind therefore gives two levels, each group with two Kind rows.
  std::vector<Machine> Records{{"PC1", "HOME", 2}, {"PC2", "LAB", 1}, {"PC3", "HOME", 1}, {"PC4", "LAB", 2}};
  int GetRecordCount() override { return static_cast<int>(Records.size()); }
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return &Records[static_cast<size_t>(Index)]; }
  QVariant GetValue(TcxDataRecordHandle Record, int Item) override {
    const auto* machine = static_cast<Machine*>(Record);
    // Any item other than 0 or 1 yields Kind, which is the Integer column.
    return Item == 0 ? QVariant(machine->Name) : Item == 1 ? QVariant(machine->Group) : QVariant(machine->Kind);
  }
};

class GridMenus : public ::testing::Test {
 protected:
  // The widgets below are members: the application comes first.
  static void SetUpTestSuite() { test::App(); }
  // AttachGridPopupMenus hands back the group-by-box menu, and the header menu is then found among
  // the grid's children. The grid is shown and exposed before any test runs, so the header
  // sections and the box have real geometry for the point helpers.
  void SetUp() override {
    test::App();
    View = Grid.CreateView(QStringLiteral("tvMachines"));
    Name = View->CreateColumn(QStringLiteral("colName"), QStringLiteral("Name"));
    Group = View->CreateColumn(QStringLiteral("colGroup"), QStringLiteral("Group"));
    Kind = View->CreateColumn(QStringLiteral("colKind"), QStringLiteral("Kind"), TcxValueKind::Integer);
    View->SetDataSource(&Source);
    Popup = new TcxGridPopupMenu(&Grid);
    BoxMenu = AttachGridPopupMenus(&Grid, Popup, View);
    HeaderMenu = Grid.findChild<TGridSkinnedHeaderPopupMenu*>();
    Grid.resize(600, 300);
    Grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
  }
  // The source is detached while view and source both still exist.
  void TearDown() override { View->SetDataSource(nullptr); }

  // Points are taken once the layout has followed the last change.
  QPoint OnHeader(TcxGridColumn* Column) const {
    // The 5 px offset lands inside the column's header section, just right of its left edge and
    // below its top. The point is mapped into the view's coordinates, which ShowContextMenu takes.
    QApplication::processEvents();
    QHeaderView* header = View->TreeView()->header();
    return header->mapTo(View, QPoint(header->sectionViewportPosition(Column->Index()) + 5, 5));
  }
  QPoint OnKindButton() const {
    QApplication::processEvents();
    auto* button = View->GroupByBox()->findChild<QToolButton*>(QStringLiteral("groupBy_colKind"));
    // The button named groupBy_colKind is looked up by name in the box. When it is not found, (-1,
    // -1) is answered.
    return button ? View->GroupByBox()->pos() + button->geometry().center() : QPoint(-1, -1);
  }
  QPoint OnBox() const {
    // The point is 5 px in from the box's top right corner, which is taken as the box's empty
    // part.
    QApplication::processEvents(); return View->GroupByBox()->pos() + QPoint(View->GroupByBox()->width() - 5, 5); }

  // Right-clicks there and answers the menu that popped up (hidden again).
  TBaseGridSkinnedPopupMenu* RightClick(const QPoint& At) {
    // The menu that is visible after the right-click tells which one the point hit. It is hidden
    // again so the next right-click starts with neither menu up.
    View->ShowContextMenu(At);
    TBaseGridSkinnedPopupMenu* shown = HeaderMenu->isVisible() ? static_cast<TBaseGridSkinnedPopupMenu*>(HeaderMenu)
                                       : BoxMenu->isVisible()  ? BoxMenu
                                                               : nullptr;
    if (shown) shown->hide();
    return shown;
  }
  QAction* Item(TBaseGridSkinnedPopupMenu* Menu, const char* Name) const {
    // A null menu yields a null item, so the callers' assertions fail instead of the test
    // dereferencing null.
    return Menu ? Menu->findChild<QAction*>(QLatin1String(Name)) : nullptr;
  }

  // Source is declared before Grid, so the grid is destroyed before the records it was given.
  Machines Source;
  TcxGrid Grid;
  TcxGridTableView* View = nullptr;
  TcxGridColumn *Name = nullptr, *Group = nullptr, *Kind = nullptr;
  TcxGridPopupMenu* Popup = nullptr;
  TGridSkinnedHeaderPopupMenu* HeaderMenu = nullptr;
  TGridSkinnedGroupBoxPopupMenu* BoxMenu = nullptr;
};

// Separators are written as "|". The expected Category values are the view's name plus "grid menu
// actions", with 0 for the header menu and 1 for the box menu.
TEST_F(GridMenus, ItemsStandInTheirListsOrderWithTheirGroupsAndPictures) {
  QStringList header, box;
  for (QAction* action : HeaderMenu->actions()) header.append(action->isSeparator() ? QStringLiteral("|") : action->objectName());
  for (QAction* action : BoxMenu->actions()) box.append(action->isSeparator() ? QStringLiteral("|") : action->objectName());
  EXPECT_EQ(header.join(' '),
            "TGridColumnExpand TGridColumnCollapse | TGridSortColumnAsc TGridSortColumnDesc TGridClearSorting | "
            "TGridGroupByThisField TGridGroupByBox | TGridRemoveColumn TGridFieldChooser TGridBestFit "
            "TGridBestFitAllColumns | TGridClearFiltering TGridFilterEditor");
  EXPECT_EQ(box.join(' '), "TGridExpandAll TGridCollapseAll | TGridClearGrouping TGridGroupByBox");
  EXPECT_FALSE(Item(HeaderMenu, "TGridSortColumnAsc")->icon().isNull());
  EXPECT_TRUE(Item(HeaderMenu, "TGridClearSorting")->icon().isNull());
  EXPECT_EQ(HeaderMenu->Category(), QStringLiteral("tvMachines grid menu actions 0"));
  EXPECT_EQ(BoxMenu->Category(), QStringLiteral("tvMachines grid menu actions 1"));
}

// Where the right-click falls: Kind's header, Kind's button in the box, or
// the box's empty part.
enum Where { KindHeader, KindButton, Box };

// One state of one item after a right-click, for a view set up by Arrange.
struct MenuCase {
  // Title names the test instance through the last INSTANTIATE argument and is what PrintTo shows.
  const char* Title;
  // Arrange may be null. It runs after the group-by box is shown.
  std::function<void(TcxGridTableView*)> Arrange;
  Where At;
  const char* Item;
  const char* Caption;  // null: not checked
  bool Visible;
  bool Enabled;  // a hidden item is never enabled
};

// Without this overload gtest would print the case's bytes.
void PrintTo(const MenuCase& Case, std::ostream* Out) { *Out << Case.Title; }

// Each case gets a fresh grid through the GridMenus fixture.
class GridMenuStates : public GridMenus, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(GridMenuStates, ItemIsAsExpected) {
  const MenuCase& c = GetParam();
  // The box is shown in every case, so the Box and KindButton points land on it, and
  // ShownBoxReadsHide expects "&Hide Group By Box".
  View->SetGroupByBoxVisible(true);
  if (c.Arrange) c.Arrange(View);
  TBaseGridSkinnedPopupMenu* menu = RightClick(c.At == Box ? OnBox() : c.At == KindButton ? OnKindButton() : OnHeader(Kind));
  // Box cases must pop the box menu. Header and button cases both pop the header menu.
  ASSERT_EQ(menu, c.At == Box ? static_cast<TBaseGridSkinnedPopupMenu*>(BoxMenu) : HeaderMenu);
  QAction* item = Item(menu, c.Item);
  ASSERT_NE(item, nullptr);
  if (c.Caption) {
    EXPECT_EQ(item->text(), QString::fromUtf8(c.Caption));
  }
  EXPECT_EQ(item->isVisible(), c.Visible);
  EXPECT_EQ(item->isEnabled(), c.Enabled);
}

// Grouping by Kind puts Kind's button into the box. Grouping by Group leaves Kind ungrouped while
// the view still has grouping, which these cases expect to disable Clear Sorting and enable Clear
// Grouping.
const auto kGroupByKind = [](TcxGridTableView* View) { View->ColumnByName("colKind")->SetGroupIndex(0); };
const auto kGroupByGroup = [](TcxGridTableView* View) { View->ColumnByName("colGroup")->SetGroupIndex(0); };

// The cases expect TGridGroupByThisField to read "&Group By This Column" while Kind is ungrouped
// and "&Remove From Grouping" once it is grouped. They expect Expand and Collapse Column to stay
// hidden until there is grouping. A hidden item is also expected disabled.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridMenuStates,
    ::testing::Values(
        MenuCase{"UngroupedHidesExpandColumn", nullptr, KindHeader, "TGridColumnExpand", "E&xpand Column", false, false},
        MenuCase{"UngroupedHidesCollapseColumn", nullptr, KindHeader, "TGridColumnCollapse", "Co&llapse Column", false, false},
        MenuCase{"UngroupedOffersGroupBy", nullptr, KindHeader, "TGridGroupByThisField", "&Group By This Column", true, true},
        MenuCase{"GroupedOffersRemove", kGroupByKind, KindButton, "TGridGroupByThisField", "&Remove From Grouping", true, true},
        MenuCase{"GroupedShowsExpandColumn", kGroupByKind, KindButton, "TGridColumnExpand", nullptr, true, true},
        MenuCase{"OnlyGroupingSortedDisablesClearSorting", kGroupByGroup, KindHeader, "TGridClearSorting", "&Clear Sorting", true, false},
        MenuCase{"PlainSortEnablesClearSorting",
                 [](TcxGridTableView* View) { View->ColumnByName("colName")->SetSortOrder(TcxSortOrder::Descending); },
                 KindHeader, "TGridClearSorting", nullptr, true, true},
        MenuCase{"NoFilterHidesClearFilter", nullptr, KindHeader, "TGridClearFiltering", "Clear Fil&ter", false, false},
        MenuCase{"FilterShowsClearFilter",
                 [](TcxGridTableView* View) {
                   // Any filter on any column is expected to make Clear Filter visible, even when
                   // the click is on Kind.
                   View->ColumnByName("colName")->SetFilter({TcxFilterOperator::Contains, QStringLiteral("PC")});
                 },
                 KindHeader, "TGridClearFiltering", nullptr, true, true},
        MenuCase{"SortingNotAllowedHidesSort", [](TcxGridTableView* View) { View->SetAllowSorting(false); }, KindHeader,
                 "TGridSortColumnAsc", "Sort &Ascending", false, false},
        MenuCase{"ShownBoxReadsHide", nullptr, KindHeader, "TGridGroupByBox", "&Hide Group By Box", true, true},
        MenuCase{"UngroupedBoxDisablesFullExpand", nullptr, Box, "TGridExpandAll", "Full E&xpand", true, false},
        MenuCase{"UngroupedBoxDisablesFullCollapse", nullptr, Box, "TGridCollapseAll", "Full Co&llapse", true, false},
        MenuCase{"UngroupedBoxDisablesClearGrouping", nullptr, Box, "TGridClearGrouping", "Clear Gro&uping", true, false},
        MenuCase{"GroupedBoxEnablesClearGrouping", kGroupByGroup, Box, "TGridClearGrouping", nullptr, true, true},
        MenuCase{"BestFitOffered", nullptr, KindHeader, "TGridBestFit", "&Best Fit", true, true},
        MenuCase{"FixedColumnDisablesBestFit", [](TcxGridTableView* View) { View->ColumnByName("colKind")->SetCanSize(false); },
                 KindHeader, "TGridBestFit", nullptr, true, false},
        MenuCase{"SizingNotAllowedHidesBestFit", [](TcxGridTableView* View) { View->SetAllowSizing(false); }, KindHeader,
                 "TGridBestFit", nullptr, false, false},
        MenuCase{"BestFitAllOffered", nullptr, KindHeader, "TGridBestFitAllColumns", "B&est Fit(all columns)", true, true},
        MenuCase{"SizingNotAllowedHidesBestFitAll", [](TcxGridTableView* View) { View->SetAllowSizing(false); },
                 KindHeader, "TGridBestFitAllColumns", nullptr, false, false},
        MenuCase{"RemoveThisColumnOffered", nullptr, KindHeader, "TGridRemoveColumn", "Re&move This Column", true, true},
        MenuCase{"ColumnThatCannotHideHidesRemove",
                 [](TcxGridTableView* View) { View->ColumnByName("colKind")->SetCanHide(false); }, KindHeader,
                 "TGridRemoveColumn", nullptr, false, false}),
    [](const ::testing::TestParamInfo<MenuCase>& Info) { return std::string(Info.param.Title); });

// moved is cleared after the arranging so only the menu's notice counts. With the box hidden and
// Group grouped, Group By This Column is expected to show the box, append Kind after Group and
// report Kind once.
TEST_F(GridMenus, GroupByThisColumnGroupsLastAndRemoveUngroups) {
  QList<TcxGridColumn*> moved;
  View->OnColumnPosChanged = [&](TcxGridColumn* Column) { moved.append(Column); };
  Group->SetGroupIndex(0);
  moved.clear();
  View->SetGroupByBoxVisible(false);
  ASSERT_EQ(RightClick(OnHeader(Kind)), HeaderMenu);
  Item(HeaderMenu, "TGridGroupByThisField")->trigger();
  EXPECT_TRUE(View->GroupByBoxVisible());
  EXPECT_EQ(View->GroupedColumns(), (QList<TcxGridColumn*>{Group, Kind}));
  EXPECT_EQ(moved, QList<TcxGridColumn*>{Kind});

  // The point is taken while Kind is grouped, because its button exists only then.
  const QPoint onKindButton = OnKindButton();
  ASSERT_EQ(RightClick(onKindButton), HeaderMenu);
  EXPECT_EQ(Item(HeaderMenu, "TGridGroupByThisField")->text(), QStringLiteral("&Remove From Grouping"));
  Item(HeaderMenu, "TGridGroupByThisField")->trigger();
  EXPECT_EQ(View->GroupedColumns(), QList<TcxGridColumn*>{Group});
}

// Group's descending order comes from grouping and survives. Name's plain sort is replaced by
// Kind's ascending one, so SortedColumns is expected to be Group then Kind. Clear Sorting is then
// expected to leave only Group's order.
TEST_F(GridMenus, SortAscendingReplacesThePlainSortAndKeepsTheGroupingSort) {
  Group->SetGroupIndex(0);
  Group->SetSortOrder(TcxSortOrder::Descending);
  Name->SetSortOrder(TcxSortOrder::Ascending);
  ASSERT_EQ(RightClick(OnHeader(Kind)), HeaderMenu);
  EXPECT_FALSE(Item(HeaderMenu, "TGridSortColumnAsc")->isChecked());
  Item(HeaderMenu, "TGridSortColumnAsc")->trigger();
  EXPECT_EQ(Name->SortOrder(), TcxSortOrder::None);
  EXPECT_EQ(Group->SortOrder(), TcxSortOrder::Descending);
  EXPECT_EQ(Kind->SortOrder(), TcxSortOrder::Ascending);
  EXPECT_EQ(View->SortedColumns(), (QList<TcxGridColumn*>{Group, Kind}));
  ASSERT_EQ(RightClick(OnHeader(Kind)), HeaderMenu);
  EXPECT_TRUE(Item(HeaderMenu, "TGridSortColumnAsc")->isChecked());
  EXPECT_FALSE(Item(HeaderMenu, "TGridSortColumnDesc")->isChecked());

  Item(HeaderMenu, "TGridClearSorting")->trigger();
  EXPECT_EQ(View->SortedColumns(), QList<TcxGridColumn*>{Group});
}

// Kind cannot be grouped but is grouped at index 0. Clear Grouping is expected to leave Kind and
// to ungroup and show the hidden Group.
TEST_F(GridMenus, ClearGroupingLeavesAColumnThatCannotBeUngrouped) {
  Kind->SetCanGroup(false);
  Kind->SetGroupIndex(0);
  Group->SetGroupIndex(1);
  Group->SetVisible(false);
  View->SetGroupByBoxVisible(true);
  ASSERT_EQ(RightClick(OnBox()), BoxMenu);
  Item(BoxMenu, "TGridClearGrouping")->trigger();
  EXPECT_EQ(View->GroupedColumns(), QList<TcxGridColumn*>{Kind});
  EXPECT_TRUE(Group->Visible());
}

// After FullCollapse, expanding the Kind level is expected to expand the Group rows as well.
// Collapsing it is expected to close only the Kind rows. The button point is taken once, since
// grouping does not change in between.
TEST_F(GridMenus, ExpandAndCollapseColumnWorkOnLevels) {
  Group->SetGroupIndex(0);
  Kind->SetGroupIndex(1);
  View->FullCollapse();
  QTreeView* tree = View->TreeView();
  const QAbstractItemModel* model = View->Model();
  const QPoint onKindButton = OnKindButton();
  ASSERT_EQ(RightClick(onKindButton), HeaderMenu);
  Item(HeaderMenu, "TGridColumnExpand")->trigger();
  for (int g = 0; g < model->rowCount(); ++g) {
    const QModelIndex group = model->index(g, 0);
    EXPECT_TRUE(tree->isExpanded(group));
    for (int k = 0; k < model->rowCount(group); ++k) EXPECT_TRUE(tree->isExpanded(model->index(k, 0, group)));
  }
  ASSERT_EQ(RightClick(onKindButton), HeaderMenu);
  Item(HeaderMenu, "TGridColumnCollapse")->trigger();
  for (int g = 0; g < model->rowCount(); ++g) {
    const QModelIndex group = model->index(g, 0);
    EXPECT_TRUE(tree->isExpanded(group));
    for (int k = 0; k < model->rowCount(group); ++k) EXPECT_FALSE(tree->isExpanded(model->index(k, 0, group)));
  }
}

// Remove This Column hides the column under the mouse and tells the view's
// owner, as Group By does.
TEST_F(GridMenus, RemoveThisColumnHidesItAndRaisesTheColumnPositionChange) {
  // Right-clicking Group's header is expected to hide only Group and report it once through
  // OnColumnPosChanged.
  QList<TcxGridColumn*> moved;
  View->OnColumnPosChanged = [&](TcxGridColumn* Column) { moved.append(Column); };
  ASSERT_EQ(RightClick(OnHeader(Group)), HeaderMenu);
  Item(HeaderMenu, "TGridRemoveColumn")->trigger();
  EXPECT_FALSE(Group->Visible());
  EXPECT_TRUE(Name->Visible());
  EXPECT_TRUE(Kind->Visible());
  EXPECT_EQ(moved, QList<TcxGridColumn*>{Group});
}

// Best Fit sizes the column under the mouse to its widest shown text (and
// caption), leaving the others; Best Fit(all columns) sizes every column.
TEST_F(GridMenus, BestFitSizesTheHitColumnAndBestFitAllEveryColumn) {
  // Record 1 is PC2, and DataChanged tells the view its name grew. Every width starts at 300, so
  // Best Fit must shrink Name below 300 yet keep it at least as wide as the long name drawn in the
  // tree's font.
  Source.Records[1].Name = QStringLiteral("A-MACHINE-WITH-A-VERY-LONG-NAME");
  Source.DataChanged();
  for (TcxGridColumn* column : {Name, Group, Kind}) column->SetWidth(300);
  ASSERT_EQ(RightClick(OnHeader(Name)), HeaderMenu);
  Item(HeaderMenu, "TGridBestFit")->trigger();
  const QFontMetrics metrics(View->TreeView()->font());
  const int longest = metrics.horizontalAdvance(Source.Records[1].Name);
  EXPECT_GE(Name->Width(), longest);
  EXPECT_LT(Name->Width(), 300);
  EXPECT_EQ(Group->Width(), 300);
  EXPECT_EQ(Kind->Width(), 300);

  ASSERT_EQ(RightClick(OnHeader(Kind)), HeaderMenu);
  Item(HeaderMenu, "TGridBestFitAllColumns")->trigger();
  // Best Fit(all columns) is expected to shrink Group and Kind too, with Group kept wide enough
  // for "HOME", and to keep Name at its fitted width.
  EXPECT_LT(Group->Width(), 300);
  EXPECT_LT(Kind->Width(), 300);
  EXPECT_GE(Group->Width(), metrics.horizontalAdvance(QStringLiteral("HOME")));
  EXPECT_GE(Name->Width(), longest);
}

}  // namespace
