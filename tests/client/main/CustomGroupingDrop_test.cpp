// Drops into the custom grouping tree in this process, on mirrors fed with
// the server's records: which drags the tree takes and what a drop of a
// selection carries. The requests themselves go to the server end to end in
// the main window's drag cases.
#include <gtest/gtest.h>

#include <QItemSelectionModel>

#include <memory>

#include "ClientTestProcess.h"
#include "CustomGroupingDrop_Unit.h"
#include "DialogTestSupport.h"
#include "ModelStreamRecords.h"
#include "ModelViews_Unit.h"
#include "TCOMClient_Unit.h"
#include "TServerDataSources_Unit.h"
#include "TServerModelContainers_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "com/ComRuntime.h"
#include "widgets/VirtualTreeList.h"

namespace {

constexpr int kServerRoot = 100;

// One tree over one mirror, with the view the main window keeps for it.
struct TTree {
  explicit TTree(const TRecords& Records)
      : sink(NewInterfacedObject<TServerNetworkLinksModelSink>()), source(sink.Get()) {
    sink->LoadModel(Records.Value());
    tree.CreateColumn(QStringLiteral("Name"), QStringLiteral("Name"));
    tree.SetMultiSelect(true);
    tree.SetDataSource(&source);
    tree.FullExpand();
  }
  TBaseServerModelNode* Node(int ID) const { return ID < 0 ? nullptr : sink->GetContainer()->FindByID(ID); }
  void Select(const std::vector<int>& IDs) {
    tree.selectionModel()->clearSelection();
    for (int id : IDs)
      tree.selectionModel()->select(tree.NodeOfRecord(Node(id)),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  ComPtr<TServerNetworkLinksModelSink> sink;
  TServerTreeLinksDataSource source;
  TcxVirtualTreeList tree;
  TCustomGroupingModelView view{QStringLiteral("View"), &tree, nullptr};
};

// Entire Network > WORKGROUP > PC1, PC2, SUB > PC3; LAB > PC4, and PC1's
// entry linked once more under LAB; EMPTY.
TRecords Network() {
  return TRecords()
      .Link(1, kServerRoot, "Entire Network", 0)
      .Link(2, 1, "WORKGROUP", 1)
      .Link(3, 2, "PC1", 3, 301)
      .Link(4, 2, "PC2", 3, 302)
      .Link(5, 2, "SUB", 2)
      .Link(6, 5, "PC3", 3, 303)
      .Link(7, 1, "LAB", 1)
      .Link(8, 7, "PC4", 3, 304)
      .Link(9, 7, "PC1", 3, 301)
      .Link(10, 1, "EMPTY", 1);
}

// Servers > Inner > PC2; Lab.
TRecords Grouping() {
  return TRecords()
      .Link(11, kServerRoot, "Servers", 4)
      .Link(12, 11, "Inner", 4)
      .Link(13, 12, "PC2", 3, 302)
      .Link(14, kServerRoot, "Lab", 4);
}

class CustomGroupingDrop : public testing::Test {
 protected:
  void SetUp() override {
    // The mirrors' event sinks take their types from the server's library.
    test::StartClientProcess({.Classes = false});
    network = std::make_unique<TTree>(Network());
    grouping = std::make_unique<TTree>(Grouping());
  }
  std::unique_ptr<TTree> network, grouping;
};

TEST_F(CustomGroupingDrop, GroupsOnEmptySpaceBecomeGroupsOfTheirMachines) {
  struct Case {
    std::vector<int> selected;
    std::vector<std::pair<QString, std::vector<int>>> groups;
  };
  for (const Case& c : std::vector<Case>{
           // Two groups: one each, the machines of nested groups too, an
           // entry linked in both groups in each.
           {{2, 7}, {{"WORKGROUP", {301, 302, 303}}, {"LAB", {304, 301}}}},
           // A group selected with its parent counts once, under the parent.
           {{5, 2}, {{"WORKGROUP", {301, 302, 303}}}},
           // A group without machines still makes its group.
           {{10}, {{"EMPTY", {}}}},
           {{1}, {{"Entire Network", {301, 302, 303, 304}}}},
       }) {
    network->Select(c.selected);
    const TCustomGroupingDrop drop = CollectCustomGroupingDrop(&network->view, true, nullptr);
    EXPECT_EQ(drop.Kind, TCustomGroupingDrop::dkNewGroups) << c.selected.front();
    EXPECT_EQ(drop.Groups, c.groups) << c.selected.front();
  }
}

TEST_F(CustomGroupingDrop, MachinesOnEmptySpaceOpenTheWizardWithThoseMachines) {
  // With a group beside them, only the machines go to the wizard; a machine
  // below a selected group is left out as nested.
  network->Select({4, 7, 6, 8});
  TCustomGroupingDrop drop = CollectCustomGroupingDrop(&network->view, true, nullptr);
  EXPECT_EQ(drop.Kind, TCustomGroupingDrop::dkWizard);
  EXPECT_EQ(drop.Machines, (QList<TBaseServerModelNode*>{network->Node(4), network->Node(6)}));
  EXPECT_TRUE(drop.Groups.empty());

  // Nothing selected, or a drop from the custom grouping onto empty space:
  // nothing to do.
  network->Select({});
  EXPECT_EQ(CollectCustomGroupingDrop(&network->view, true, nullptr).Kind, TCustomGroupingDrop::dkNothing);
  grouping->Select({13});
  EXPECT_EQ(CollectCustomGroupingDrop(&grouping->view, false, nullptr).Kind, TCustomGroupingDrop::dkNothing);
}

TEST_F(CustomGroupingDrop, OntoANodeTheMachinesGoUnderItsTopLevelGroup) {
  struct Case {
    std::vector<int> selected;
    int target;
    TCustomGroupingDrop::TKind kind;
    int parent;
    std::vector<int> entries;
  };
  for (const Case& c : std::vector<Case>{
           // Onto a child of a child: under the top-level group.
           {{3, 4}, 13, TCustomGroupingDrop::dkUnderParent, 11, {301, 302}},
           {{7}, 12, TCustomGroupingDrop::dkUnderParent, 11, {304, 301}},
           {{2, 3}, 14, TCustomGroupingDrop::dkUnderParent, 14, {301, 302, 303}},
           // A group without machines adds nothing.
           {{10}, 14, TCustomGroupingDrop::dkNothing, -1, {}},
       }) {
    network->Select(c.selected);
    const TCustomGroupingDrop drop = CollectCustomGroupingDrop(&network->view, true, grouping->Node(c.target));
    EXPECT_EQ(drop.Kind, c.kind) << c.target;
    EXPECT_EQ(drop.ParentLinkID, c.parent) << c.target;
    EXPECT_EQ(drop.EntryIDs, c.entries) << c.target;
  }
  // Within the custom grouping: the machines below a custom group.
  grouping->Select({12});
  const TCustomGroupingDrop drop = CollectCustomGroupingDrop(&grouping->view, false, grouping->Node(14));
  EXPECT_EQ(drop.Kind, TCustomGroupingDrop::dkUnderParent);
  EXPECT_EQ(drop.ParentLinkID, 14);
  EXPECT_EQ(drop.EntryIDs, std::vector<int>{302});
}

TEST_F(CustomGroupingDrop, TheTreeTakesDragsFromTheNetworkAnywhereAndFromItselfOnlyBesideTheSelection) {
  struct Case {
    bool fromNetwork;
    std::vector<int> selected;  // of the custom grouping
    int target;
    bool running;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{
           {true, {}, -1, false, true},
           {true, {}, 13, false, true},
           {true, {}, 13, true, false},
           {false, {12}, 14, false, true},
           {false, {12}, 12, false, false},  // onto itself
           {false, {12}, 13, false, false},  // below itself
           {false, {13}, 12, false, true},   // onto its parent
           {false, {12}, -1, false, false},  // empty space
           {false, {12}, 14, true, false},
       }) {
    grouping->Select(c.selected);
    TTreeModelView* source = c.fromNetwork ? &network->view : &grouping->view;
    EXPECT_EQ(CustomGroupingAcceptsDrag(source, c.fromNetwork, grouping->Node(c.target), c.running), c.accepted)
        << c.fromNetwork << " " << c.target << " " << c.running;
  }
  // A drag from something that is no tree of the window.
  EXPECT_FALSE(CustomGroupingAcceptsDrag(nullptr, false, grouping->Node(14), false));
}

}  // namespace
