// The checked network tree and the machine selection of the wizards, over a
// links mirror fed with model streams in this process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CheckBoxPicture.h"
#include "ClientTestProcess.h"
#include "DialogTestSupport.h"
#include "ModelViews_Unit.h"
#include "SkinnedApplication.h"
#include "ModelStreamRecords.h"
#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TCOMClient_Unit.h"
#include "TCheckedTreeModelVisualizator_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "TServerDataSources_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "TSkinManager_Unit.h"
#include "Validators_Unit.h"
#include "WizBasePage_Frame.h"
#include "Wizard_Form.h"
#include "WizardTypes_Unit.h"
#include "com/ComRuntime.h"
#include "widgets/Grid.h"
#include "widgets/ImageList.h"
#include "widgets/VirtualTreeList.h"

namespace {

constexpr int kServerRoot = 100;  // the server's root id, never mirrored

// WORKGROUP (group)         Lab (folder)
//   Office (unit)             PC1' (a second link of PC1)
//     PC1, PC2 (machines)
//   PC3 (machine)
//   Empty (group)
//     Sub (unit)
QVariant NetworkLinks() {
  // Links 3 and 7 carry the same machine id 301, which is what the tests on duplicate machines
  // rely on.
  return TRecords()
      .Link(1, kServerRoot, "WORKGROUP", 1)
      .Link(2, 1, "Office", 2)
      .Link(3, 2, "PC1", 3, 301)
      .Link(4, 2, "PC2", 3, 302)
      .Link(5, 1, "PC3", 3, 303)
      .Link(8, 1, "Empty", 1)
      .Link(9, 8, "Sub", 2)
      .Link(6, kServerRoot, "Lab", 4)
      .Link(7, 6, "PC1", 3, 301)
      .Value();
}

// Starts the client process without its classes and loads a fresh links sink with NetworkLinks
// before every test.
class CheckedTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    test::StartClientProcess({.Classes = false});
    sink = ComPtr<TServerNetworkLinksModelSink>(NewInterfacedObject<TServerNetworkLinksModelSink>());
    sink->LoadModel(NetworkLinks());
  }
  // Looks a node up by its link id, such as 7 for PC1', not by its machine id 301.
  TBaseServerModelNode* Node(int ID) const { return sink->GetContainer()->FindByID(ID); }
  // Joins name and link id, for example "PC1#3" and "PC1#7", so the two links of one machine can
  // be told apart.
  QString NameOf(const TBaseServerModelNode* Node) const {
    return static_cast<const TServerLinkModelNode*>(Node)->Name + QLatin1Char('#') + QString::number(Node->ID);
  }
  // "id:state" of every node in id order.
  std::string States() const {
    // Keyed by ID so the text comes out in id order whatever order the sink stores nodes in. As
    // the tests read it, 1 is unchecked, 2 checked, 3 partly checked and 0 never set.
    std::map<int, int> states;
    for (int i = 0; i < sink->GetNodeCount(); ++i) states[sink->GetNode(i)->ID] = sink->GetNode(i)->CheckState;
    std::string text;
    for (const auto& [id, state] : states) text += std::to_string(id) + ':' + std::to_string(state) + ' ';
    return text;
  }
  // Maps a link id to that node's index in the frame's tree list.
  QModelIndex TreeNode(TCheckedTreeModelVisualizator& Frame, int ID) const {
    return Frame.TreeList()->NodeOfRecord(Node(ID));
  }
  ComPtr<TServerNetworkLinksModelSink> sink;
};

// Binds a checked tree frame to the sink. It logs every node whose check changed by name, and
// counts the actions reported once per call.
class CheckedTree : public CheckedTreeTest {
 protected:
  void SetUp() override {
    CheckedTreeTest::SetUp();
    frame = std::make_unique<TCheckedTreeModelVisualizator>();
    frame->resize(300, 400);
    frame->BindSink(sink.Get());
    // Fires once for each node whose state changed, so the list records both which nodes changed
    // and in what order.
    frame->OnNodeCheckChanged = [this](TBaseServerModelNode* Node) { changed << NameOf(Node); };
    frame->OnCheckStateChanged = [this](QObject* Sender) {
      // Each action must name this frame as its sender.
      EXPECT_EQ(Sender, frame.get());
      ++actions;
    };
  }
  // The frame is destroyed here, while the sink it is bound to still exists.
  void TearDown() override { frame.reset(); }
  std::unique_ptr<TCheckedTreeModelVisualizator> frame;
  QStringList changed;
  int actions = 0;
};

TEST_F(CheckedTree, BindingUnchecksEveryNodeAndTheStatesFollowTheChecks) {
  // Binding set every node to 1, unchecked.
  EXPECT_EQ(States(), "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ");
  // A group takes its subtree with it; each node reports after its children.
  frame->CheckNodes({Node(1)}, true);
  // WORKGROUP took its whole subtree to 2. Lab and PC1', outside it, stay 1.
  EXPECT_EQ(States(), "1:2 2:2 3:2 4:2 5:2 6:1 7:1 8:2 9:2 ");
  // Children report before their parent, for example PC1 and PC2 before Office. The top node
  // reports last.
  EXPECT_EQ(changed, QStringList({"PC1#3", "PC2#4", "Office#2", "PC3#5", "Sub#9", "Empty#8", "WORKGROUP#1"}));
  // The whole call is one action, however many nodes changed.
  EXPECT_EQ(actions, 1);

  // One machine unchecked: every ancestor up to the top is partly checked.
  changed.clear();
  frame->CheckNodes({Node(4)}, false);
  // Unchecking PC2 makes Office and WORKGROUP partly checked (3), while the other nodes keep their
  // state.
  EXPECT_EQ(States(), "1:3 2:3 3:2 4:1 5:2 6:1 7:1 8:2 9:2 ");
  // Here the ancestors report first and the node itself last, the reverse of the order when a
  // subtree is checked.
  EXPECT_EQ(changed, QStringList({"Office#2", "WORKGROUP#1", "PC2#4"}));

  // The last unchecked child checked again: the parents are checked again.
  changed.clear();
  frame->CheckNodes({Node(4)}, true);
  // With PC2 checked again, every child of Office is checked, so Office and WORKGROUP return to 2.
  EXPECT_EQ(States(), "1:2 2:2 3:2 4:2 5:2 6:1 7:1 8:2 9:2 ");
  EXPECT_EQ(changed, QStringList({"Office#2", "WORKGROUP#1", "PC2#4"}));

  // Nothing changes: no action reported.
  changed.clear();
  actions = 0;
  // The nodes are already checked and the list is empty, so there is neither a change nor an
  // action.
  frame->CheckNodes({Node(4), Node(5)}, true);
  frame->CheckNodes({}, false);
  EXPECT_TRUE(changed.isEmpty());
  EXPECT_EQ(actions, 0);

  // Check All and Uncheck All take whole subtrees, partly checked ones too.
  frame->CheckNodes({Node(3)}, false);
  // PC1' is checked while PC1 stays unchecked: two links of machine 301 keep separate states.
  frame->CheckNodes({Node(7)}, true);
  EXPECT_EQ(States(), "1:3 2:3 3:1 4:2 5:2 6:2 7:2 8:2 9:2 ");
  // Uncheck All resets partly checked nodes too.
  frame->UncheckAll();
  EXPECT_EQ(States(), "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ");
  frame->CheckAll();
  EXPECT_EQ(States(), "1:2 2:2 3:2 4:2 5:2 6:2 7:2 8:2 9:2 ");

  // Binding again starts from unchecked.
  frame->BindSink(sink.Get());
  // Binding the same sink again resets every state to 1.
  EXPECT_EQ(States(), "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ");
}

TEST_F(CheckedTree, InvertingFlipsNodesAndLeavesAPartlyCheckedOneToItsChildren) {
  // Checking PC1 and Empty leaves Office partly checked, and so WORKGROUP too.
  frame->CheckNodes({Node(3), Node(8)}, true);
  ASSERT_EQ(States(), "1:3 2:3 3:2 4:1 5:1 6:1 7:1 8:2 9:2 ");
  actions = 0;
  // Inverts three nodes in one call: partly checked Office, checked Empty and unchecked Lab.
  frame->InvertTreeNodes({TreeNode(*frame, 2), TreeNode(*frame, 8), TreeNode(*frame, 6)});
  // Office: each child flipped and Office recomputed from them; Empty
  // unchecked with its subtree; Lab checked with its subtree.
  EXPECT_EQ(States(), "1:3 2:3 3:1 4:2 5:1 6:2 7:2 8:1 9:1 ");
  // One inversion call counts as a single action.
  EXPECT_EQ(actions, 1);
  // A partly checked top passes the inversion down, level by level.
  frame->InvertTreeNodes({TreeNode(*frame, 1)});
  // WORKGROUP is partly checked, so it hands the inversion to its children. Office, again partly
  // checked, hands it on: PC1 goes to 2 and PC2 to 1. PC3 goes to 2. Empty and Sub go from 1 to 2.
  // Lab is outside and stays 2.
  EXPECT_EQ(States(), "1:3 2:3 3:2 4:1 5:2 6:2 7:2 8:2 9:2 ");
  // Inverting with nothing to change still reports the action.
  actions = 0;
  // Unlike CheckNodes with an empty list, an empty inversion still reports one action.
  frame->InvertTreeNodes({});
  EXPECT_EQ(actions, 1);
}

TEST_F(CheckedTree, OnlyAClickOnTheCheckBoxChecks) {
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  TcxVirtualTreeList* tree = frame->TreeList();
  const TImageList* images = frame->StateImages();
  // There are four state images, one per CheckState value 0 to 3.
  ASSERT_EQ(images->Count(), 4);
  EXPECT_GE(images->Width(), 16);
  EXPECT_GE(images->Height(), 16);
  EXPECT_NE(images->GetImage(1), images->GetImage(2));
  EXPECT_NE(images->GetImage(2), images->GetImage(3));
  // State 0, never set, is drawn the same as unchecked.
  EXPECT_EQ(images->GetImage(0), images->GetImage(1));

  const QModelIndex office = TreeNode(*frame, 2);
  const QRect cell = tree->visualRect(office);
  const TcxTreeListCellLayout layout =
      cxTreeListCellLayout(cell, QSize(images->Width(), images->Height()), QSize());
  // First proves the computed box really is the state image area, so the clicks below test the
  // right target.
  ASSERT_EQ(tree->HitTest(layout.StateImage.center()).HitArea, TcxTreeListHitTest::StateImage);

  // A left click on the text and a right click on the box both must leave every state alone and
  // report no action.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, layout.Text.center());
  QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, layout.StateImage.center());
  EXPECT_EQ(States(), "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ");
  EXPECT_EQ(actions, 0);

  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, layout.StateImage.center());
  // Clicking Office's box checks Office and its two machines, and WORKGROUP becomes partly
  // checked.
  EXPECT_EQ(States(), "1:3 2:2 3:2 4:2 5:1 6:1 7:1 8:1 9:1 ");
  // The tree's state image index follows CheckState: 2 for checked Office, 3 for partly checked
  // WORKGROUP.
  EXPECT_EQ(tree->NodeStateIndex(office), 2);
  EXPECT_EQ(tree->NodeStateIndex(TreeNode(*frame, 1)), 3);
  EXPECT_EQ(actions, 1);
  // A partly checked node is checked by a click, a checked one unchecked.
  const QRect top = cxTreeListCellLayout(tree->visualRect(TreeNode(*frame, 1)),
                                         QSize(images->Width(), images->Height()), QSize())
                        .StateImage;
  // The first click moves WORKGROUP from partly checked to checked with its subtree. The second
  // click unchecks it all.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, top.center());
  EXPECT_EQ(States(), "1:2 2:2 3:2 4:2 5:2 6:1 7:1 8:2 9:2 ");
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, top.center());
  EXPECT_EQ(States(), "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ");
}

// Space ticks the focused node as a click on its check box does: the node
// with its subtree, the ancestors recomputed, one action reported.
TEST_F(CheckedTree, SpaceTicksTheFocusedNodeAsAClickOnItsCheckBoxDoes) {
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  TcxVirtualTreeList* tree = frame->TreeList();
  tree->setFocus();
  // A key press, with no modifier unless one is given.
  struct Key {
    Qt::Key Code;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
  };
  struct Case {
    const char* Name;
    int Checked;  // a node checked first, 0 for none
    int Focused;
    std::vector<Key> Keys;
    const char* States;
    int Actions;
  };
  // Rows: WORKGROUP, Empty, Office (closed), PC3, Lab, PC1'.
  const Case cases[] = {
      {"a machine", 0, 5, {{Qt::Key_Space}}, "1:3 2:1 3:1 4:1 5:2 6:1 7:1 8:1 9:1 ", 1},
      {"a group with its machines", 0, 2, {{Qt::Key_Space}}, "1:3 2:2 3:2 4:2 5:1 6:1 7:1 8:1 9:1 ", 1},
      {"the row Up moved to", 0, 5, {{Qt::Key_Up}, {Qt::Key_Space}}, "1:3 2:2 3:2 4:2 5:1 6:1 7:1 8:1 9:1 ", 1},
      {"twice is unticked again", 0, 5, {{Qt::Key_Space}, {Qt::Key_Space}}, "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ", 2},
      {"a partly checked node is checked", 3, 2, {{Qt::Key_Space}}, "1:3 2:2 3:2 4:2 5:1 6:1 7:1 8:1 9:1 ", 1},
      {"a checked node is unchecked", 1, 1, {{Qt::Key_Space}}, "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ", 1},
      {"Ctrl+Space only selects", 0, 5, {{Qt::Key_Space, Qt::ControlModifier}}, "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ", 0},
      {"another key ticks nothing", 0, 5, {{Qt::Key_Down}, {Qt::Key_Return}}, "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ", 0},
  };
  // Each case starts from all unchecked. The action count is reset after the preset check, so only
  // the keys' actions are counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    frame->UncheckAll();
    if (c.Checked) frame->CheckNodes({Node(c.Checked)}, true);
    // Focus is set directly rather than by clicking, so only the listed keys act on the tree.
    tree->SetFocusedNode(TreeNode(*frame, c.Focused));
    actions = 0;
    for (const Key& key : c.Keys) QTest::keyClick(tree, key.Code, key.Modifiers);
    EXPECT_EQ(States(), c.States);
    EXPECT_EQ(actions, c.Actions);
  }
}

// Changes the tree's content colour and checks that the state pictures are rebuilt on the next
// pass of the event loop, not during the palette change.
TEST_F(CheckedTree, ACheckBoxLookChangeRepaintsTheStatePicturesOnceItIsDone) {
  TcxVirtualTreeList* tree = frame->TreeList();
  const TImageList* before = frame->StateImages();
  std::vector<QImage> old;
  for (int state = 0; state < 4; ++state) old.push_back(before->GetImage(state));
  QPalette palette = tree->palette();
  palette.setColor(QPalette::Base, QColor(10, 200, 30));
  tree->setPalette(palette);
  // Compares pointers: the image list is still the old one until events are processed.
  EXPECT_EQ(frame->StateImages(), before) << "not while the look is still changing";
  QCoreApplication::processEvents();
  ASSERT_NE(frame->StateImages(), before);
  // The tree draws from the same new list the frame hands out.
  EXPECT_EQ(tree->StateImages(), frame->StateImages());
  // Painted on the new content colour.
  for (int state = 0; state < 4; ++state) EXPECT_NE(frame->StateImages()->GetImage(state), old[state]) << state;
}

// Under every skin, light, of a dark frame and of dark content, the state
// pictures are boxes on the tree's content colour: framed when unticked,
// with the tick inside when ticked, filled when partly ticked; painted
// again as the skin changes.
TEST_F(CheckedTree, TheCheckBoxesAreBoxesUnderEverySkin) {
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  // The pictures are painted again from the event loop once a skin is on
  // (each of these skins gives an unticked box of its own).
  const auto repainted = [this](const QImage& Before) {
    // Polls every 10 ms for up to 500 tries, about five seconds, until the unticked picture
    // differs from Before.
    for (int i = 0; i < 500 && frame->StateImages()->GetImage(1) == Before; ++i) QTest::qWait(10);
    return frame->StateImages()->GetImage(1) != Before;
  };
  // The picture before any skin is on. It serves as the baseline when the first skin in the loop
  // is already active.
  QImage before = frame->StateImages()->GetImage(1);
  test::SkinnedApplication skinned(DUSKLANE_BIN_DIR);
  for (const char* skin : {"Office2010Blue", "Office2010Black", "Black", "Darkroom"}) {
    SCOPED_TRACE(skin);
    // A skin that is already active would cause no repaint, so Before is only renewed when a skin
    // is actually switched.
    if (SkinManager()->GetActiveSkinName() != skin) {
      before = frame->StateImages()->GetImage(1);
      ASSERT_TRUE(SkinManager()->SetActiveSkin(skin));
    }
    ASSERT_TRUE(repainted(before));
    const QColor content = frame->TreeList()->palette().color(QPalette::Base);
    // States 1 to 3 are read against the tree's content colour. Each must be framed; unticked has
    // nothing inside, while ticked and partly ticked have at least 6 inside.
    for (int state = 1; state <= 3; ++state) {
      const test::CheckBoxPicture read = test::ReadCheckBox(frame->StateImages()->GetImage(state), content);
      EXPECT_TRUE(read.Framed) << "state " << state << ": " << read.Box.width() << "x" << read.Box.height();
      if (state == 1)
        EXPECT_EQ(read.Inside, 0);
      else
        EXPECT_GE(read.Inside, 6) << "state " << state;
    }
  }
}

TEST_F(CheckedTree, NodesAreGroupedByKindThenSortedByName) {
  TcxVirtualTreeList* tree = frame->TreeList();
  auto names = [tree](const QModelIndex& Parent) {
    QStringList list;
    const QModelIndexList children = Parent.isValid() ? tree->NodeChildren(Parent) : tree->NodeChildren(QModelIndex());
    for (const QModelIndex& child : children) list << tree->NodeValue(child, 0).toString();
    return list;
  };
  // WORKGROUP (kind 1) comes before Lab (kind 4), so kind decides before name.
  EXPECT_EQ(names(QModelIndex()), QStringList({"WORKGROUP", "Lab"}));
  // Empty (kind 1), Office (kind 2), PC3 (kind 3): grouping by kind puts Empty and Office first.
  EXPECT_EQ(names(TreeNode(*frame, 1)), QStringList({"Empty", "Office", "PC3"}));
  // Added after binding: Alpha is a machine under Office and zeta is a unit, which checks that the
  // order is kept as the model changes.
  sink->ApplyChanges(TRecords().Link(10, 2, "Alpha", 3, 310).Link(11, 2, "zeta", 2).Value(), QVariant(), QVariant());
  // zeta is kind 2, so it comes before the kind 3 machines even though Alpha sorts first by name.
  EXPECT_EQ(names(TreeNode(*frame, 2)), QStringList({"zeta", "Alpha", "PC1", "PC2"}));
}

TEST_F(CheckedTree, TopLevelNodesStayExpandedUnlessTheRootIsShown) {
  TcxVirtualTreeList* tree = frame->TreeList();
  const QModelIndex workgroup = TreeNode(*frame, 1);
  EXPECT_TRUE(tree->isExpanded(workgroup));
  EXPECT_TRUE(tree->isExpanded(TreeNode(*frame, 6)));
  // Only top-level nodes start expanded. Office below them starts closed.
  EXPECT_FALSE(tree->isExpanded(TreeNode(*frame, 2))) << "only the top level";
  tree->collapse(workgroup);
  // Collapsing a top-level node is undone, so it stays expanded.
  EXPECT_TRUE(tree->isExpanded(workgroup));
  tree->expand(TreeNode(*frame, 2));
  // FullCollapse closes Office but keeps the top level open.
  frame->FullCollapse();
  EXPECT_TRUE(tree->isExpanded(TreeNode(*frame, 1)));
  EXPECT_FALSE(tree->isExpanded(TreeNode(*frame, 2)));
  EXPECT_FALSE(tree->rootIsDecorated());

  // A new top-level node with children comes expanded.
  sink->ApplyChanges(TRecords().Link(20, kServerRoot, "DOMAIN", 1).Link(21, 20, "PC9", 3, 309).Value(), QVariant(),
                     QVariant());
  // A top-level node added with children comes expanded like those present at binding.
  EXPECT_TRUE(tree->isExpanded(TreeNode(*frame, 20)));
  // CheckState 0 shows the node came after binding, which is when states are set to 1.
  EXPECT_EQ(Node(20)->CheckState, 0) << "a node that came after binding was never set";

  // With the tree view option on, the root is decorated and top-level nodes may collapse. Adding
  // PC8 under DOMAIN must not reopen WORKGROUP.
  frame->SetTreeViewOption(true);
  EXPECT_TRUE(tree->rootIsDecorated());
  tree->collapse(TreeNode(*frame, 1));
  EXPECT_FALSE(tree->isExpanded(TreeNode(*frame, 1)));
  sink->ApplyChanges(TRecords().Link(22, 20, "PC8", 3, 308).Value(), QVariant(), QVariant());
  EXPECT_FALSE(tree->isExpanded(TreeNode(*frame, 1)));
  frame->SetTreeViewOption(false);
  // Switching the option off leaves the decoration on, yet top-level nodes are kept open again, as
  // DOMAIN shows.
  EXPECT_TRUE(tree->rootIsDecorated()) << "the option stays on";
  tree->collapse(TreeNode(*frame, 20));
  EXPECT_TRUE(tree->isExpanded(TreeNode(*frame, 20)));
}

// The machine selection.
class MachineSelection : public CheckedTreeTest {
 protected:
  // Counts OnSelectionChanged reports and checks each one comes from the frame under test.
  void SetUp() override {
    CheckedTreeTest::SetUp();
    frame = std::make_unique<TBaseSelectModelNetEntriesVisualizator>();
    frame->OnSelectionChanged = [this](QObject* Sender) {
      EXPECT_EQ(Sender, frame.get());
      ++selectionChanges;
    };
  }
  void TearDown() override { frame.reset(); }
  std::unique_ptr<TBaseSelectModelNetEntriesVisualizator> frame;
  int selectionChanges = 0;
};

TEST_F(MachineSelection, KeepsTheCheckedMachinesInOrder) {
  frame->Setup(QStringLiteral("Select Machines"), sink.Get(), nullptr);
  EXPECT_EQ(frame->Caption(), "Select Machines");
  // Setup itself reports one selection change.
  EXPECT_EQ(selectionChanges, 1);
  EXPECT_TRUE(frame->GetCheckedMachineIDs().isEmpty());

  frame->CheckNodes({Node(1)}, true);
  // Machine ids come in tree order: PC1, PC2, PC3.
  EXPECT_EQ(frame->GetCheckedMachineIDs(), QList<int>({301, 302, 303}));
  EXPECT_EQ(frame->GetCheckedMachineNodes(), QList<TBaseServerModelNode*>({Node(3), Node(4), Node(5)}));
  // Three more changes, as many as the machines that were added.
  EXPECT_EQ(selectionChanges, 4);

  frame->CheckNodes({Node(4)}, false);
  EXPECT_EQ(frame->GetCheckedMachineIDs(), QList<int>({301, 303}));
  // The second link of PC1 counts again; unchecking it takes the first
  // occurrence of its id.
  frame->CheckNodes({Node(6)}, true);
  // Checking Lab adds PC1' and so a second 301 at the end.
  EXPECT_EQ(frame->GetCheckedMachineIDs(), QList<int>({301, 303, 301}));
  frame->CheckNodes({Node(7)}, false);
  // Unchecking PC1' removes the first 301, the one from PC1, leaving 303 then 301.
  EXPECT_EQ(frame->GetCheckedMachineIDs(), QList<int>({303, 301}));
  // The node list names PC1 and PC3, while the id list ends in PC1''s 301.
  EXPECT_EQ(frame->GetCheckedMachineNodes(), QList<TBaseServerModelNode*>({Node(3), Node(5)}));
  EXPECT_EQ(frame->GetCheckedMachineCount(), 2);

  // A group without machines changes the tree, not the selection.
  const int before = selectionChanges;
  // Unchecking Empty changes the tree, making Empty 1 and WORKGROUP 3, but no machine was in it,
  // so selectionChanges stays put.
  frame->CheckNodes({Node(8)}, false);
  EXPECT_EQ(Node(8)->CheckState, 1);
  EXPECT_EQ(Node(1)->CheckState, 3);
  EXPECT_EQ(frame->GetCheckedMachineIDs(), QList<int>({303, 301}));
  EXPECT_EQ(selectionChanges, before);

  frame->UncheckAll();
  EXPECT_EQ(frame->GetCheckedMachineCount(), 0);
}

TEST_F(MachineSelection, APreselectedGroupIsCountedByItsMachines) {
  const QList<TBaseServerModelNode*> preselected{Node(2), Node(3)};
  // Office and PC1 are preselected: PC1 is covered by Office, so 301 is counted once.
  frame->Setup(QStringLiteral("Machines"), sink.Get(), &preselected);
  EXPECT_EQ(States(), "1:3 2:2 3:2 4:2 5:1 6:1 7:1 8:1 9:1 ");
  EXPECT_EQ(frame->GetCheckedMachineIDs(), QList<int>({301, 302})) << "each machine once";
  // Preselection is part of Setup and adds no change beyond Setup's own.
  EXPECT_EQ(selectionChanges, 1);
  frame->CheckNodes({Node(5)}, true);
  EXPECT_EQ(frame->GetCheckedMachineIDs(), QList<int>({301, 302, 303}));
  EXPECT_EQ(selectionChanges, 2);
}

// A caption longer than the room beside the buttons gets a row of its own
// and shows whole; a short one stays beside them.
TEST_F(MachineSelection, ALongCaptionTakesARowOfItsOwnRatherThanBeingCut) {
  // The caption is set before the first show, at a width of 460, where it cannot fit beside the
  // buttons.
  frame->Setup(QStringLiteral("Select Machines to be added to the specified group"), sink.Get(), nullptr);
  frame->resize(460, 400);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  auto* caption = frame->findChild<QLabel*>(QStringLiteral("CaptionItem"));
  ASSERT_NE(caption, nullptr);
  // Lets the layout settle before sizes and positions are read.
  QTest::qWait(50);
  EXPECT_GE(caption->width(), caption->sizeHint().width());
  // The control toolbar sits below the caption's toolbar when the caption has a row of its own.
  EXPECT_GT(frame->CheckedTreeControlToolbar->y(), frame->CheckedTreeDescToolbar->y());
  frame->SetCaption(QStringLiteral("Machines"));
  QTest::qWait(50);
  // With a short caption, both toolbars share one row again.
  EXPECT_EQ(frame->CheckedTreeControlToolbar->y(), frame->CheckedTreeDescToolbar->y());
  EXPECT_GE(caption->width(), caption->sizeHint().width());
}

TEST_F(MachineSelection, ActionsWorkOnTheTopmostSelectedNodes) {
  frame->Setup(QStringLiteral("Machines"), sink.Get(), nullptr);
  frame->resize(300, 400);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  TcxVirtualTreeList* tree = frame->TreeList();
  tree->expand(TreeNode(*frame, 2));
  // Office and PC1 below it selected: PC1 goes with Office.
  tree->selectionModel()->select(TreeNode(*frame, 2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  tree->selectionModel()->select(TreeNode(*frame, 3), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  tree->selectionModel()->select(TreeNode(*frame, 6), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  frame->aiCheckSelected->trigger();
  // PC1 is covered by Office, so checking changes only Office's and Lab's subtrees.
  EXPECT_EQ(States(), "1:3 2:2 3:2 4:2 5:1 6:2 7:2 8:1 9:1 ");
  frame->CheckNodes({Node(4)}, false);
  // Office is partly checked, so its children flip: PC1 to 1 and PC2 to 2. PC1 is selected too but
  // is inverted only once. Lab and PC1' flip to 1.
  frame->aiInvertSelected->trigger();
  // Office (partly) leaves it to PC1 and PC2; PC1 is not inverted twice.
  EXPECT_EQ(States(), "1:3 2:3 3:1 4:2 5:1 6:1 7:1 8:1 9:1 ");
  frame->aiUncheckSelected->trigger();
  EXPECT_EQ(frame->GetCheckedMachineCount(), 0);
  frame->aiCheckAll->trigger();
  // The count is 4 for PC1, PC2, PC3 and PC1', so a machine id with two links counts twice.
  EXPECT_EQ(frame->GetCheckedMachineCount(), 4);
  frame->aiUncheckAll->trigger();
  EXPECT_EQ(frame->GetCheckedMachineCount(), 0);

  // A point on a row gives the tree menu; a point in the empty space below the rows gives the
  // other menu.
  EXPECT_EQ(frame->PopupMenuAt(tree->visualRect(TreeNode(*frame, 1)).center()), frame->pmTreeList);
  EXPECT_EQ(frame->PopupMenuAt(QPoint(5, tree->viewport()->height() - 2)), frame->pmEmptySpace);
}

// A wizard page with one selection tree, as the wizards build it.
class SelectionPage : public TWizBasePageFrame {
 public:
  // The page's validator fails while no machine is checked. The validator is registered before
  // Setup.
  SelectionPage(IWizardForm* Wizard, TAbstractServerNetworkModelSink* Sink) : TWizBasePageFrame(Wizard) {
    Decorator->SetTitle(QStringLiteral("Machines"));
    Decorator->SetDescription(QStringLiteral("Check the machines."));
    tree = new TBaseSelectModelNetEntriesVisualizator(pnClient);
    auto* layout = new QVBoxLayout(pnClient);
    layout->addWidget(tree);
    auto validator = std::make_unique<TObjectValidator>(
        std::make_unique<TModelVisualizatorValidationObject>(tree, QStringLiteral("Machines")));
    validator->AddValidator(std::make_unique<TEmptyMachinesSelectionValidator>());
    ValidationManager()->AddValidator(std::move(validator));
    tree->Setup(QStringLiteral("Machines"), Sink, nullptr);
    // The handler is set after Setup, so Setup's own report does not reach DataChanged. Later
    // checks make the wizard ask CanGoNext again.
    tree->OnSelectionChanged = [this](QObject* Sender) { DataChanged(Sender); };
  }
  // The only linked page is the end page that CreatePages attaches.
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }
  bool CanGoNext() override { return !ValidationManager()->HasErrors(); }
  bool CanFinish() override { return false; }
  TBaseSelectModelNetEntriesVisualizator* tree;
};

class EndPage : public TWizBasePageFrame {
 public:
  using TWizBasePageFrame::TWizBasePageFrame;
  bool CanGoNext() override { return false; }
  bool CanFinish() override { return true; }
};

class SelectionWizard : public TBaseWizardController {
 public:
  // Keeps the sink pointer without owning it. The fixture's sink outlives the wizard.
  explicit SelectionWizard(TAbstractServerNetworkModelSink* Sink) : FSink(Sink) {}
  // The selection page is added and linked to the end page, which is added after it.
  void CreatePages(IWizardForm* Wizard) override {
    page = new SelectionPage(Wizard, FSink);
    auto* end = new EndPage(Wizard);
    AddPage(page);
    page->AddNextPage(end);
    AddPage(end);
  }
  SelectionPage* page = nullptr;

 private:
  TAbstractServerNetworkModelSink* FSink;
};

TEST_F(CheckedTreeTest, AOneTreePageWaitsForACheckedMachine) {
  auto controller = std::make_unique<SelectionWizard>(sink.Get());
  SelectionWizard* wizard = controller.get();
  TWizardForm form(QStringLiteral("Select"), std::move(controller));
  form.show();
  // Waits up to five seconds for the form to show its first page.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.CurrentPage != nullptr; }, 5000));
  EXPECT_FALSE(form.btnNext->isEnabled());
  TBaseSelectModelNetEntriesVisualizator* tree = wizard->page->tree;
  tree->CheckNodes({Node(8)}, true);
  // Empty holds no machines, so validation still fails.
  EXPECT_FALSE(form.btnNext->isEnabled()) << "a group without machines";
  tree->CheckNodes({Node(2)}, true);
  EXPECT_TRUE(form.btnNext->isEnabled());
  tree->UncheckAll();
  EXPECT_FALSE(form.btnNext->isEnabled());
  // The page shows the validator's error in its description once the selection is emptied.
  EXPECT_EQ(wizard->page->Decorator->MessageKind(), dmkError);
  EXPECT_EQ(wizard->page->Decorator->GetDescriptionLabel()->text(),
            "At least one machine should be checked to continue.");
  // PC1' alone is enough, though its machine id also sits under WORKGROUP.
  tree->CheckNodes({Node(7)}, true);
  EXPECT_TRUE(form.btnNext->isEnabled());
}

// A keyboard user chooses a machine: the arrows move to it, Space ticks it,
// and Next comes on; Space again takes it away.
TEST_F(CheckedTreeTest, AMachineTickedWithSpaceEnablesNext) {
  auto controller = std::make_unique<SelectionWizard>(sink.Get());
  SelectionWizard* wizard = controller.get();
  TWizardForm form(QStringLiteral("Select"), std::move(controller));
  form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.CurrentPage != nullptr; }, 5000));
  TBaseSelectModelNetEntriesVisualizator* tree = wizard->page->tree;
  TcxVirtualTreeList* list = tree->TreeList();
  list->setFocus();
  // Starts on Lab. Office is closed, so the row above Lab is PC3.
  list->SetFocusedNode(list->NodeOfRecord(Node(6)));
  QTest::keyClick(list, Qt::Key_Up);
  ASSERT_EQ(list->FocusedNode(), list->NodeOfRecord(Node(5)));
  // Space ticks PC3, whose machine id is 303.
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(tree->GetCheckedMachineIDs(), QList<int>({303}));
  EXPECT_TRUE(form.btnNext->isEnabled());
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_TRUE(tree->GetCheckedMachineIDs().isEmpty());
  EXPECT_FALSE(form.btnNext->isEnabled());
}

// Two trees over different sinks share one validator that passes if either tree has a checked
// machine.
TEST_F(CheckedTreeTest, TwoTreesNeedOneMachineInEither) {
  auto grouping = ComPtr<TServerNetworkLinksModelSink>(NewInterfacedObject<TServerNetworkLinksModelSink>());
  grouping->LoadModel(TRecords().Link(1, kServerRoot, "Lab", 4).Link(2, 1, "PC5", 3, 305).Value());
  TBaseSelectModelNetEntriesVisualizator browser;
  TBaseSelectModelNetEntriesVisualizator custom;
  browser.Setup(QStringLiteral("Network"), sink.Get(), nullptr);
  custom.Setup(QStringLiteral("Custom"), grouping.Get(), nullptr);
  auto member = [](TBaseSelectModelNetEntriesVisualizator* Tree) {
    return std::make_unique<TObjectValidator>(std::make_unique<TModelVisualizatorValidationObject>(Tree, "Machines"));
  };
  TEmptyMachinesSelectionValidatorEx validator(member(&browser), member(&custom));
  EXPECT_TRUE(validator.IsValidatorFor(&browser));
  EXPECT_TRUE(validator.IsValidatorFor(&custom));
  QString message;
  // Both trees are empty, so the shared validator fails with the message a single tree gives.
  EXPECT_EQ(validator.Validate(message), vrError);
  EXPECT_EQ(message, "At least one machine should be checked to continue.");
  custom.CheckAll();
  message.clear();
  EXPECT_EQ(validator.Validate(message), vrValid);
  custom.UncheckAll();
  // PC3 in the browser alone is enough once the custom tree is empty again.
  browser.CheckNodes({Node(5)}, true);
  EXPECT_EQ(validator.Validate(message), vrValid);
  browser.UncheckAll();
  EXPECT_EQ(validator.Validate(message), vrError);
}

// The network panels as the main window asks them.
TEST_F(CheckedTreeTest, TreeViewsGiveTheSelectionAndAllowTheirActions) {
  // A bare tree list with its own data source stands in for the main window's panels, and both
  // views read the same tree.
  TcxVirtualTreeList tree;
  tree.CreateColumn(QStringLiteral("Name"), QStringLiteral("Name"));
  tree.SetMultiSelect(true);
  TServerTreeLinksDataSource source(sink.Get());
  tree.SetDataSource(&source);
  tree.FullExpand();
  TNetworkBrowserModelView browser(QStringLiteral("Network Browser"), &tree, sink.Get());
  TCustomGroupingModelView grouping(QStringLiteral("Custom Grouping"), &tree, sink.Get());
  auto select = [&](const std::vector<int>& IDs) {
    tree.selectionModel()->clearSelection();
    for (int id : IDs)
      tree.selectionModel()->select(tree.NodeOfRecord(Node(id)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  struct Case {
    std::vector<int> selected;
    bool remove, browserProperties, groupingProperties;
  };
  // Cases: nothing selected, WORKGROUP, Office, Office with PC3. Removing and reading MAC
  // addresses need any selection. Grouping properties need exactly one node. Browser properties
  // are given for Office alone, not for WORKGROUP.
  for (const Case& c : std::vector<Case>{{{}, false, false, false},
                                         {{1}, true, false, true},
                                         {{2}, true, true, true},
                                         {{2, 5}, true, false, false}}) {
    select(c.selected);
    const std::string which = std::to_string(c.selected.size()) + " selected";
    EXPECT_EQ(browser.CanRemove(), c.remove) << which;
    EXPECT_EQ(browser.CanRetrieveMACAddress(), c.remove) << which;
    EXPECT_EQ(browser.CanShowProperties(), c.browserProperties) << which;
    EXPECT_EQ(grouping.CanShowProperties(), c.groupingProperties) << which;
    EXPECT_EQ(grouping.CanRemove(), c.remove) << which;
  }

  tree.SetFocusedNode(tree.NodeOfRecord(Node(4)));
  // The focused node is mapped back from the tree row to the model node.
  EXPECT_EQ(browser.GetFocusedNode(), Node(4));
  // WORKGROUP with Office and PC1 below it, and Lab.
  select({2, 3, 1, 6});
  QList<TBaseServerModelNode*> list;
  // With no flags, every selected node is returned once, in selection order.
  EXPECT_EQ(browser.GetSelectedNodes(list, false, false), 4);
  EXPECT_EQ(list, QList<TBaseServerModelNode*>({Node(2), Node(3), Node(1), Node(6)}));
  list = {Node(6)};
  // Only the topmost nodes are kept: Office and PC1 fall under WORKGROUP. Lab was already in the
  // list, so only WORKGROUP is appended, and 2 is the list's size.
  EXPECT_EQ(browser.GetSelectedNodes(list, true, false), 2);
  EXPECT_EQ(list, QList<TBaseServerModelNode*>({Node(6), Node(1)}));
  list.clear();
  // Topmost nodes with their children come out depth first in tree order.
  browser.GetSelectedNodes(list, true, true);
  EXPECT_EQ(list, QList<TBaseServerModelNode*>({Node(1), Node(2), Node(3), Node(4), Node(5), Node(8), Node(9), Node(6),
                                                Node(7)}));
  list.clear();
  browser.GetSelectedNodes(list, false, true);
  // Office and PC1 are reached both by themselves and through WORKGROUP, yet each of the nine
  // nodes is listed once.
  EXPECT_EQ(list.size(), 9) << "each node once";

  // Collapsing all closes even WORKGROUP.
  browser.ExpandAll(false);
  EXPECT_FALSE(tree.isExpanded(tree.NodeOfRecord(Node(1))));
  browser.ExpandAll(true);
  EXPECT_TRUE(tree.isExpanded(tree.NodeOfRecord(Node(2))));
  // The source is destroyed before the tree, as locals go in reverse order, so it is detached
  // first.
  tree.SetDataSource(nullptr);
}

TEST_F(CheckedTreeTest, TheAddressGridGivesEachRowOfASelectedGroupOnce) {
  auto entries = ComPtr<TServerNetworkEntriesModelSink>(NewInterfacedObject<TServerNetworkEntriesModelSink>());
  entries->LoadModel(TRecords()
                         .Entry(1, kServerRoot, 1, "WORKGROUP")
                         .Entry(2, 1, 3, "PC1", "", 1, -1, "00-11-22-33-44-55")
                         .Entry(3, 1, 3, "PC2")
                         .Entry(4, kServerRoot, 1, "DOMAIN")
                         .Entry(5, 4, 3, "PC5")
                         .Value());
  auto entry = [&](int ID) { return entries->GetContainer()->FindByID(ID); };
  TcxGridTableView grid;
  grid.CreateColumn(QStringLiteral("Name"), QStringLiteral("Name"));
  TcxGridColumn* group = grid.CreateColumn(QStringLiteral("Group"), QStringLiteral("Group"));
  grid.SetMultiSelect(true);
  TServerMACAddrDataSource source(entries.Get());
  grid.SetDataSource(&source);
  // Grouping on the Group column puts every entry under a group row, which the loop below relies
  // on.
  group->SetGroupIndex(0);
  grid.FullExpand();
  TMACAddressModelView view(QStringLiteral("MAC Addresses"), &grid, entries.Get());
  QAbstractItemModel* model = grid.Model();
  QModelIndex workgroupRow, pc1Row;
  // Finds PC1's row and the group row holding it.
  for (int i = 0; i < model->rowCount(); ++i) {
    const QModelIndex row = model->index(i, 0);
    ASSERT_TRUE(grid.IsGroupRow(row));
    for (int j = 0; j < model->rowCount(row); ++j)
      if (grid.RowRecordHandle(model->index(j, 0, row)) == entry(2)) {
        workgroupRow = row;
        pc1Row = model->index(j, 0, row);
      }
  }
  ASSERT_TRUE(pc1Row.isValid());
  QItemSelectionModel* selection = grid.TreeView()->selectionModel();
  auto select = [&](const QModelIndexList& Rows, const QModelIndex& Focused) {
    selection->clearSelection();
    for (const QModelIndex& row : Rows) selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Rows are selected again after the focus moves, so the selection stays as asked whatever
    // SetFocusedRow did to it.
    grid.SetFocusedRow(Focused);
    for (const QModelIndex& row : Rows) selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };

  select({workgroupRow, pc1Row}, workgroupRow);
  QList<TBaseServerModelNode*> list;
  // The WORKGROUP row gives PC1 and PC2. PC1, also selected on its own, is still counted once: 2
  // in all.
  EXPECT_EQ(view.GetSelectedNodes(list, true, true), 2);
  EXPECT_EQ(QSet<TBaseServerModelNode*>(list.begin(), list.end()), QSet<TBaseServerModelNode*>({entry(2), entry(3)}));
  // The focus is on a group row, which has no node.
  EXPECT_EQ(view.GetFocusedNode(), nullptr) << "a group row";
  EXPECT_FALSE(view.CanShowProperties());
  EXPECT_TRUE(view.CanRetrieveMACAddress());
  // This view never allows removal in any case here.
  EXPECT_FALSE(view.CanRemove());

  select({pc1Row}, pc1Row);
  EXPECT_EQ(view.GetFocusedNode(), entry(2));
  EXPECT_TRUE(view.CanShowProperties());
  EXPECT_FALSE(view.CanRemove());
  // PC1's sibling row in its group, whichever position it holds.
  select({pc1Row, pc1Row.sibling(pc1Row.row() == 0 ? 1 : 0, 0)}, pc1Row);
  EXPECT_FALSE(view.CanShowProperties()) << "two rows";
  EXPECT_TRUE(view.CanRetrieveMACAddress());
  selection->clearSelection();
  // With nothing selected, neither properties nor MAC retrieval are offered.
  EXPECT_FALSE(view.CanShowProperties());
  EXPECT_FALSE(view.CanRetrieveMACAddress());
  grid.SetDataSource(nullptr);
}

// The order of what is left after removals, against a plain list, through
// the compactions of a long run.
TEST(OrderedMultiList, RemovesTheFirstOccurrenceAndKeepsTheOrder) {
  // Compares the list against a deque through 5000 random appends and removals.
  TOrderedMultiList<int> list;
  std::deque<int> reference;
  unsigned seed = 7;
  // A fixed seed makes the run repeatable. Values fall in 0 to 16, so duplicates are common.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % 17);
  };
  for (int step = 0; step < 5000; ++step) {
    const int value = next();
    // About one step in three removes, so the list keeps growing while many values repeat.
    if (next() % 3 == 0) {
      const auto found = std::find(reference.begin(), reference.end(), value);
      // RemoveFirst must report whether the value was present and remove the same occurrence
      // std::find finds in the deque.
      EXPECT_EQ(list.RemoveFirst(value), found != reference.end());
      if (found != reference.end()) reference.erase(found);
    } else {
      list.Append(value);
      reference.push_back(value);
    }
    // The whole content is compared every 250 steps, so an ordering fault shows close to the step
    // that caused it.
    if (step % 250 == 0) {
      ASSERT_EQ(list.Items(), QList<int>(reference.begin(), reference.end())) << step;
    }
  }
  EXPECT_EQ(list.Items(), QList<int>(reference.begin(), reference.end()));
  EXPECT_EQ(list.Count(), static_cast<int>(reference.size()));
}

}  // namespace
