// The tree list over a provider-mode data source: the tree its keys make,
// refreshes that keep the view's state, refused collapses, sorting, drag
// data and the layout store.
#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <set>

#include "ViewsTestSupport.h"
#include "gtest/gtest.h"
#include "widgets/ImageList.h"
#include "widgets/LayoutIni.h"
#include "widgets/UiAutomation.h"
#include "widgets/VirtualTreeList.h"

namespace {

class VirtualTreeList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  // The four columns follow the test source's item ids in order: 0 name, 1 kind, 2 time, 3 id.
  void SetUp() override {
    Tree.CreateColumn(QStringLiteral("colName"), QStringLiteral("Name"));
    Tree.CreateColumn(QStringLiteral("colKind"), QStringLiteral("Kind"), TcxValueKind::Integer);
    Tree.CreateColumn(QStringLiteral("colTime"), QStringLiteral("Time"), TcxValueKind::DateTime);
    Tree.CreateColumn(QStringLiteral("colId"), QStringLiteral("Id"), TcxValueKind::Integer);
    // The tester checks every change the model signals and stops the test at the first
    // inconsistency.
    Tester = std::make_unique<QAbstractItemModelTester>(Tree.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  }

  QString Shape() const {
    // A "+" after a name marks a node expanded in the view.
    return TreeString(Tree.model(), QModelIndex(), [this](const QModelIndex& i) { return Tree.isExpanded(i); });
  }
  // Find is not const, hence the cast; a name that is not found gives a null record.
  QModelIndex Node(const QString& Name) const { return Tree.NodeOfRecord(const_cast<TestTreeSource&>(Source).Find(Name)); }

  TestTreeSource Source;
  TcxVirtualTreeList Tree;
  std::unique_ptr<QAbstractItemModelTester> Tester;
};

// Root is the record the provider names as root; it is not shown itself, and records whose parent
// key is 1 are top-level.
TEST_F(VirtualTreeList, BuildsTheProvidersTreeAndPutsUnknownParentsOnTop) {
  TestRecord& root = Source.Add(1, -1, QStringLiteral("root"));
  Source.Root = &root;
  Source.Add(2, 1, QStringLiteral("a"));
  Source.Add(3, 1, QStringLiteral("b"));
  Source.Add(4, 3, QStringLiteral("b1"));
  // Parent key 99 belongs to no record, so this record is placed at the top.
  Source.Add(5, 99, QStringLiteral("stray"));
  // Records 6 and 7 name each other as parent; the loop is broken with one of them at the top.
  Source.Add(6, 7, QStringLiteral("loop1"));
  Source.Add(7, 6, QStringLiteral("loop2"));
  Source.Add(8, 4, QStringLiteral("b11"));
  int dataChanged = 0;
  Tree.OnDataChanged = [&] { ++dataChanged; };
  Tree.SetDataSource(&Source);
  // The root record is not shown; its children, the stray record and one
  // member of the parent loop stand at the top.
  EXPECT_EQ(TreeString(Tree.model()), QStringLiteral("[a b[b1[b11]] stray loop1[loop2]]"));
  // Setting the data source signals one data change, not one per record.
  EXPECT_EQ(dataChanged, 1);
  // Levels count from 0 at the top: b is 0, b1 is 1, b11 is 2.
  EXPECT_EQ(Tree.NodeLevel(Node(QStringLiteral("b11"))), 2);
  EXPECT_EQ(Tree.NodeRecord(Node(QStringLiteral("b1")).parent()), Source.Find(QStringLiteral("b")));
  // The top has four nodes: a, b, stray and loop1.
  EXPECT_EQ(Tree.NodeChildren(QModelIndex()).size(), 4);
  // All seven shown records count; the hidden root does not.
  EXPECT_EQ(Tree.NodeCount(), 7);
}

TEST_F(VirtualTreeList, ShowsDatesInTheServersForm) {
  // Parent key 0 matches no record and there is no root, so the record stands at the top.
  TestRecord& record = Source.Add(1, 0, QStringLiteral("a"));
  record.Time = QDateTime(QDate(2026, 3, 4), QTime(17, 5, 9));
  Tree.SetDataSource(&Source);
  // Dates show as day.month.year with a 24-hour time.
  EXPECT_EQ(Tree.model()->index(0, 2).data().toString(), QStringLiteral("04.03.2026 17:05:09"));
}

TEST_F(VirtualTreeList, AutoHeightWrapsAtTheColumnsWidthAndFollowsIt) {
  // Forty words, 199 characters, too long for a 200-pixel column on one line.
  Source.Add(1, 0, QStringLiteral("word ").repeated(40).trimmed());
  Source.Add(2, 0, QStringLiteral("short"));
  Tree.SetDataSource(&Source);
  Tree.Column(0)->SetWidth(200);
  Tree.resize(600, 400);
  Tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Tree));
  // The rows are laid out again from the event loop.
  const auto height = [this](int Row) {
    // Row heights are recomputed from queued events, so each reading runs the event loop first.
    QCoreApplication::processEvents();
    return Tree.visualRect(Tree.model()->index(Row, 0)).height();
  };
  const int line = Tree.fontMetrics().height();
  EXPECT_LT(height(0), 2 * line);

  Tree.SetCellAutoHeight(true);
  const int wrapped = height(0);
  // With auto height on, only the long row grows; the short one stays on one line.
  EXPECT_GT(wrapped, 4 * line);
  EXPECT_LT(height(1), 2 * line);
  // A wider column needs fewer lines; a narrower one more.
  Tree.Column(0)->SetWidth(400);
  EXPECT_LT(height(0), wrapped);
  EXPECT_GT(height(0), 2 * line);
  Tree.Column(0)->SetWidth(100);
  EXPECT_GT(height(0), wrapped);

  Tree.SetCellAutoHeight(false);
  EXPECT_LT(height(0), 2 * line);
}

TEST_F(VirtualTreeList, AReloadKeepsExpansionSelectionAndFocusByKey) {
  Source.Add(1, 0, QStringLiteral("a"));
  Source.Add(2, 1, QStringLiteral("a1"));
  Source.Add(3, 0, QStringLiteral("b"));
  Source.Add(4, 3, QStringLiteral("b1"));
  Tree.SetDataSource(&Source);
  Tree.expand(Node(QStringLiteral("b")));
  Tree.SetFocusedNode(Node(QStringLiteral("b1")));
  Source.Add(5, 0, QStringLiteral("c"));
  // The reload builds the tree anew; the nodes are matched to the old ones by key.
  Source.DataChanged();
  // b stays expanded and a stays collapsed, while c is added at the end.
  EXPECT_EQ(Shape(), QStringLiteral("[a[a1] b+[b1] c]"));
  EXPECT_EQ(Tree.FocusedNode(), Node(QStringLiteral("b1")));
  ASSERT_EQ(Tree.SelectedNodes().size(), 1);
  // The focused node is also the only selected one after the reload.
  EXPECT_EQ(Tree.SelectedNodes().first(), Node(QStringLiteral("b1")));
}

// The arrows select the node they move the cursor to, also when the first
// column is hidden: the cursor put there (by the owner's focus) has no cell
// to stand in, and the keys left the selection on the top node.
TEST_F(VirtualTreeList, TheArrowsSelectTheNodeTheyMoveTheCursorToPastAHiddenFirstColumn) {
  // Four top-level records, n1 to n4.
  for (int i = 1; i <= 4; ++i) Source.Add(i, 0, QStringLiteral("n%1").arg(i));
  Tree.SetDataSource(&Source);
  // With column 0 hidden, the cursor has no cell in the first column to stand in.
  Tree.Column(0)->SetVisible(false);
  Tree.resize(300, 200);
  Tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Tree));
  Tree.setFocus();
  Tree.SetFocusedNode(Node(QStringLiteral("n1")));
  QTest::keyClick(&Tree, Qt::Key_Down);
  QTest::keyClick(&Tree, Qt::Key_Down);
  EXPECT_EQ(Tree.FocusedNode(), Node(QStringLiteral("n3")));
  ASSERT_EQ(Tree.SelectedNodes().size(), 1);
  // Two Downs from n1 land on n3, and the selection follows the cursor rather than staying on n1.
  EXPECT_EQ(Tree.SelectedNodes().first(), Node(QStringLiteral("n3")));
}

// A source that tells of a removal after it freed the record: the view
// asks nothing about the records of its last load, and expansion,
// selection and focus still follow the keys. Removed records are kept
// aside here (marked, not freed) so that a read of one is seen without a
// memory checker.
TEST_F(VirtualTreeList, AReloadAfterTheSourceFreedRecordsReadsNoneOfThem) {
  // Records are never freed: Store keeps them in place so that a stale handle can still be read,
  // and Read reports any read of a removed one.
  struct TRetiringSource : TcxTreeListCustomDataSource {
    std::deque<TestRecord> Store;
    std::vector<TestRecord*> Live;
    std::set<const void*> Retired;
    TestRecord* Add(int Id, int Parent, const QString& Name) {
      Store.push_back(TestRecord{Id, Parent, Name, 0, QDateTime()});
      Live.push_back(&Store.back());
      return Live.back();
    }
    // Removal only hides the record from the source and marks it; its memory stays valid.
    void Remove(TestRecord* Record) {
      std::erase(Live, Record);
      Retired.insert(Record);
    }
    const TestRecord* Read(TcxDataRecordHandle Record) {
      if (Retired.count(Record)) ADD_FAILURE() << "read a freed record: " << static_cast<TestRecord*>(Record)->Name.toStdString();
      return static_cast<TestRecord*>(Record);
    }
    // Only live records are counted and handed out by index.
    int GetRecordCount() override { return static_cast<int>(Live.size()); }
    TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return Live[static_cast<size_t>(Index)]; }
    QVariant GetKeyValue(TcxDataRecordHandle Record) override { return Read(Record)->Id; }
    QVariant GetParentKeyValue(TcxDataRecordHandle Record) override { return Read(Record)->Parent; }
    QVariant GetValue(TcxDataRecordHandle Record, int) override { return Read(Record)->Name; }
  } source;
  source.Add(1, 0, QStringLiteral("a"));
  TestRecord* a1 = source.Add(2, 1, QStringLiteral("a1"));
  TestRecord* a2 = source.Add(3, 1, QStringLiteral("a2"));
  TestRecord* b = source.Add(4, 0, QStringLiteral("b"));
  TestRecord* b1 = source.Add(5, 4, QStringLiteral("b1"));
  Tree.SetMultiSelect(true);
  Tree.SetDataSource(&source);
  const auto node = [&](TestRecord* Record) { return Tree.NodeOfRecord(Record); };
  Tree.FullExpand();
  Tree.SetFocusedNode(node(a1));
  for (TestRecord* selected : {a2, b1})
    Tree.selectionModel()->select(node(selected), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Freed, then told: the focused line, a selected one and an open parent.
  for (TestRecord* gone : {a1, b1, b}) source.Remove(gone);
  source.DataChanged();
  EXPECT_EQ(TreeString(Tree.model(), QModelIndex(), [this](const QModelIndex& i) { return Tree.isExpanded(i); }),
            QStringLiteral("[a+[a2]]"));
  EXPECT_EQ(Tree.SelectedNodes(), QModelIndexList{node(a2)});
  // The source is local to this test while Tree outlives it, so the tree is detached first.
  Tree.SetDataSource(nullptr);
}

TEST_F(VirtualTreeList, UpdateBracketResortsAfterARenameWithoutASelectionEvent) {
  Tree.SetMultiSelect(true);
  Source.Add(1, 0, QStringLiteral("alpha"));
  Source.Add(2, 0, QStringLiteral("bravo"));
  Source.Add(3, 2, QStringLiteral("bravo-1"));
  Source.Add(4, 0, QStringLiteral("charlie"));
  Tree.SetDataSource(&Source);
  // Column 0 sorts ascending, so after the rename "delta" must move behind "charlie".
  Tree.Column(0)->SetSortOrder(TcxSortOrder::Ascending);
  Tree.expand(Node(QStringLiteral("bravo")));
  Tree.SetFocusedNode(Node(QStringLiteral("bravo")));
  Tree.selectionModel()->select(Node(QStringLiteral("charlie")), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  int selectionEvents = 0;
  Tree.OnSelectionChanged = [&](QObject*) { ++selectionEvents; };
  const QPersistentModelIndex renamed = Node(QStringLiteral("bravo"));

  // The rename happens inside the bracket; EndUpdate reloads and resorts.
  Tree.BeginUpdate();
  Source.Find(QStringLiteral("bravo"))->Name = QStringLiteral("delta");
  Tree.EndUpdate();

  EXPECT_EQ(Shape(), QStringLiteral("[alpha charlie delta+[bravo-1]]"));
  // Moving the renamed row emits no selection event.
  EXPECT_EQ(selectionEvents, 0);
  // The persistent index taken before the rename follows the node to its new row.
  EXPECT_EQ(QModelIndex(renamed), Node(QStringLiteral("delta")));
  EXPECT_EQ(Tree.FocusedNode(), Node(QStringLiteral("delta")));
  EXPECT_EQ(Tree.SelectedNodes().size(), 2);
  // delta is at row 2 and is still selected, along with charlie.
  EXPECT_TRUE(Tree.selectionModel()->isRowSelected(2, QModelIndex()));
}

TEST_F(VirtualTreeList, SortsByColumnsOrByTheCompareEvent) {
  Source.Add(1, 0, QStringLiteral("b"), 2);
  Source.Add(2, 0, QStringLiteral("a"), 2);
  Source.Add(3, 0, QStringLiteral("c"), 1);
  Source.Add(4, 0, QStringLiteral("d"), 10);
  Tree.SetDataSource(&Source);
  // Column 1 becomes the first sort key (index 0) and column 0 the second (index 1).
  Tree.Column(1)->SetSortOrder(TcxSortOrder::Ascending);
  Tree.Column(0)->SetSortOrder(TcxSortOrder::Descending);
  // Kinds compare as numbers, so 10 sorts after 2; the two kind-2 records fall back to names
  // descending, b before a.
  EXPECT_EQ(TreeString(Tree.model()), QStringLiteral("[c b a d]"));  // kinds as numbers: 1 2 2 10
  EXPECT_EQ(Tree.Column(0)->SortIndex(), 1);
  // The result is negative, zero or positive like a comparison, and here orders by id: b 1, a 2, c
  // 3, d 4.
  Tree.OnCompare = [](const QModelIndex& A, const QModelIndex& B) {
    // Reads a sibling cell, as compare functions over several columns do.
    return A.siblingAtColumn(3).data().toInt() - B.siblingAtColumn(3).data().toInt();
  };
  // The compare event takes effect on a refresh and overrides the column sort.
  Tree.FullRefresh();
  EXPECT_EQ(TreeString(Tree.model()), QStringLiteral("[b a c d]"));
}

TEST_F(VirtualTreeList, ARefusedCollapseLeavesTheNodeExpanded) {
  Source.Add(1, 0, QStringLiteral("a"));
  Source.Add(2, 1, QStringLiteral("a1"));
  Source.Add(3, 0, QStringLiteral("b"));
  Source.Add(4, 3, QStringLiteral("b1"));
  Tree.SetDataSource(&Source);
  Tree.FullExpand();
  int collapsed = 0;
  Tree.OnCollapsed = [&](const QModelIndex&) { ++collapsed; };
  // Collapsing a is refused, every other collapse allowed.
  Tree.OnCollapsing = [](const QModelIndex& Node, bool& Allow) { Allow = Node.data().toString() != QLatin1String("a"); };
  Tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Tree));
  Tree.setCurrentIndex(Node(QStringLiteral("a")));
  // The Left key on an expanded current node asks to collapse it, which goes through OnCollapsing.
  QTest::keyClick(Tree.viewport(), Qt::Key_Left);  // the user's collapse
  EXPECT_TRUE(Tree.isExpanded(Node(QStringLiteral("a"))));
  Tree.FullCollapse();
  // FullCollapse also asks each node: a stays open and only b closes, so OnCollapsed runs once.
  EXPECT_EQ(Shape(), QStringLiteral("[a+[a1] b[b1]]"));
  EXPECT_EQ(collapsed, 1);
}

TEST_F(VirtualTreeList, RowsDragAsTheirTreesSelection) {
  Source.Add(1, 0, QStringLiteral("a"));
  Tree.SetDataSource(&Source);
  Tree.SetDragging(true);
  std::unique_ptr<QMimeData> data(Tree.model()->mimeData({Node(QStringLiteral("a"))}));
  // Drag data made by the tree names the tree as its source.
  EXPECT_EQ(TcxVirtualTreeList::DragSource(data.get()), &Tree);
  QMimeData foreign;
  foreign.setData(TcxVirtualTreeList::DragMimeType(), "12345");
  // Data of the same MIME type but not made by a tree gives no source.
  EXPECT_EQ(TcxVirtualTreeList::DragSource(&foreign), nullptr);
}

TEST(VirtualTreeListImages, CentresImagesInTheirAreaLessThreePixels) {
  // Three pixels come off the width before centring: (24 - 3 - 16) / 2 = 2, so x is 10 + 2 = 12;
  // the top is kept, not centred.
  EXPECT_EQ(cxCenteredImageRect(QRect(10, 4, 24, 18), QSize(16, 16)), QRect(12, 4, 16, 16));
  // (22 - 3 - 16) / 2 = 1 gives x = 1.
  EXPECT_EQ(cxCenteredImageRect(QRect(0, 0, 22, 18), QSize(16, 16)), QRect(1, 0, 16, 16));
  const TcxTreeListCellLayout layout = cxTreeListCellLayout(QRect(0, 0, 200, 20), QSize(16, 16), QSize(16, 16));
  // The state image, then the node image, then the text, left to right without overlap; the text
  // runs to the right edge, 199.
  EXPECT_LE(layout.StateImage.right(), layout.NodeImage.left());
  EXPECT_LE(layout.NodeImage.right(), layout.Text.left());
  EXPECT_EQ(layout.Text.right(), 199);
}

// The check of cut texts sees a first column's text in the room its
// pictures leave it: a name that fits the cell alone is cut once a state
// picture stands before it.
TEST_F(VirtualTreeList, TheCutTextCheckMeasuresTheRoomThePicturesLeave) {
  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  window.resize(400, 200);
  Tree.setParent(&window);
  Tree.setObjectName(QStringLiteral("tree"));
  Tree.setGeometry(0, 0, 400, 200);
  Source.Add(1, 0, QStringLiteral("Monday"), 1);
  Tree.SetDataSource(&Source);
  // The column leaves 40 pixels beside the name, so it fits while no picture is shown.
  Tree.Column(0)->SetWidth(QFontMetrics(Tree.font()).horizontalAdvance(QStringLiteral("Monday")) + 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto cut = [&] {
    // The state lists each widget's cut texts under "cut"; the tree is found by its object name.
    const QJsonObject state = QJsonDocument::fromJson(SerializeUiAutomationWindowState(&window)).object();
    QStringList texts;
    for (const QJsonValue widget : state[QStringLiteral("windows")][0][QStringLiteral("widgets")].toArray())
      if (widget[QStringLiteral("name")].toString() == QStringLiteral("tree"))
        for (const QJsonValue entry : widget[QStringLiteral("cut")].toArray()) texts << entry[QStringLiteral("text")].toString();
    return texts;
  };
  EXPECT_EQ(cut(), QStringList());
  // A picture wider than the room left beside the name.
  TImageList states(32, 16);
  // Index 0 is empty and index 1 is the 32-pixel black box.
  states.AddEmpty();
  QImage box(32, 16, QImage::Format_ARGB32_Premultiplied);
  box.fill(Qt::black);
  states.Add(box);
  Tree.SetStateImages(&states);
  // The state index is read from column 1, the kind, which is 1 for Monday: the black box.
  Tree.SetStateIndexColumn(1);
  EXPECT_EQ(cut(), QStringList{QStringLiteral("Monday")});
  // The image list is a local, so the tree lets go of it; the tree is also taken out of the window
  // so that the window's destruction does not delete the fixture's member.
  Tree.SetStateImages(nullptr);
  Tree.setParent(nullptr);
}

class VirtualTreeListLayout : public VirtualTreeList, public ::testing::WithParamInterface<bool> {
 protected:
  void Store(QByteArray& Saved) {
    // The parameter picks the form: true stores to an ini file, false to a stream.
    if (GetParam()) {
      Tree.StoreToIniFile(Dir.filePath(QStringLiteral("layout.ini")));
      QFile file(Dir.filePath(QStringLiteral("layout.ini")));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      // Reading the file back makes both forms deliver the stored bytes the same way.
      Saved = file.readAll();
    } else {
      QBuffer buffer(&Saved);
      buffer.open(QIODevice::WriteOnly);
      Tree.StoreToStream(&buffer);
    }
  }
  void Restore(const QByteArray& Saved) {
    if (GetParam()) {
      QFile file(Dir.filePath(QStringLiteral("restore.ini")));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(Saved);
      file.close();
      Tree.RestoreFromIniFile(file.fileName());
    } else {
      // QBuffer needs a modifiable array, so it reads from a copy.
      QByteArray copy = Saved;
      QBuffer buffer(&copy);
      buffer.open(QIODevice::ReadOnly);
      Tree.RestoreFromStream(&buffer);
    }
  }
  // One entry per column: name, visible, width, position, sort order as a number and sort index.
  QString State() const {
    QString out;
    for (int i = 0; i < Tree.ColumnCount(); ++i) {
      const TcxTreeListColumn* c = Tree.Column(i);
      out += QStringLiteral("%1:%2,%3,%4,%5,%6 ").arg(c->Name()).arg(c->Visible()).arg(c->Width()).arg(c->Position()).arg(int(c->SortOrder())).arg(c->SortIndex());
    }
    return out;
  }
  QTemporaryDir Dir;
};

TEST_P(VirtualTreeListLayout, RestoresWhatWasStoredAndRefusesDamagedLayoutsWhole) {
  Source.Add(1, 0, QStringLiteral("b"), 1);
  Source.Add(2, 0, QStringLiteral("a"), 2);
  Tree.SetDataSource(&Source);
  Tree.Column(1)->SetWidth(77);
  Tree.Column(2)->SetVisible(false);
  Tree.Column(3)->SetPosition(0);
  Tree.Column(1)->SetSortOrder(TcxSortOrder::Descending);
  Tree.Column(0)->SetSortOrder(TcxSortOrder::Ascending);
  const QString stored = State();
  QByteArray saved;
  Store(saved);

  Tree.Column(1)->SetWidth(30);
  Tree.Column(2)->SetVisible(true);
  Tree.Column(0)->SetPosition(3);
  Tree.Column(1)->SetSortOrder(TcxSortOrder::None);
  const QString changed = State();
  ASSERT_NE(changed, stored);

  // A damaged layout changes nothing.
  QByteArray damaged = saved;
  damaged.replace("Width=77", "Width=wide");
  EXPECT_THROW(Restore(damaged), ELayoutError);
  // Trailing text that is not a line makes the whole layout invalid, even though every column
  // before it is valid.
  EXPECT_THROW(Restore(saved + "\nnot a line\n"), ELayoutError);
  // Neither failed restore changed any column: a layout is applied whole or not at all.
  EXPECT_EQ(State(), changed);

  // Sections of unknown columns are skipped; the columns stay as they are.
  Restore(saved + "\n[colGone]\nWidth=5\n");
  EXPECT_EQ(State(), stored);
  EXPECT_EQ(Tree.ColumnCount(), 4);
  // The restored sort is by kind descending (a 2, b 1), then by name.
  EXPECT_EQ(TreeString(Tree.model()), QStringLiteral("[a b]"));
}

// Runs each layout test once for the ini file and once for the stream.
INSTANTIATE_TEST_SUITE_P(FileAndStream, VirtualTreeListLayout, ::testing::Bool());

}  // namespace
