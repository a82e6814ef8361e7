// The node list of the tree models against a plain list that does the same
// by walking itself: order, look-ups by node and by ID (repeated IDs
// included), removals, places taken back, through growth of its tables and
// many removals in the middle of runs of colliding entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <vector>

#include "TNodeList_Unit.h"

namespace {

struct TNode {
  int ID;
  int GetID() const { return ID; }
};

// What the list must answer, found the slow way.
class TReference {
 public:
  std::vector<TNode*> Items;
  bool Contains(TNode* Node) const { return std::find(Items.begin(), Items.end(), Node) != Items.end(); }
  TNode* FindByID(int ID) const {
    for (TNode* Node : Items)
      if (Node->ID == ID) return Node;
    return nullptr;
  }
};

void ExpectSame(const TNodeList<TNode>& List, const TReference& Reference, const std::vector<TNode*>& All,
                const std::vector<int>& IDs) {
  ASSERT_EQ(List.Count(), static_cast<int>(Reference.Items.size()));
  EXPECT_EQ(List.ToList(), QList<TNode*>(Reference.Items.begin(), Reference.Items.end()));
  for (TNode* Node : All) ASSERT_EQ(List.Contains(Node), Reference.Contains(Node)) << "node of ID " << Node->ID;
  for (int ID : IDs) ASSERT_EQ(List.FindByID(ID), Reference.FindByID(ID)) << "ID " << ID;
}

TEST(NodeListTest, AgreesWithAPlainListThroughRandomChanges) {
  // Few distinct IDs make nodes share them; many make the tables grow. The
  // extremes of int are IDs like any other.
  struct TCase {
    int Nodes;
    int DistinctIDs;
  };
  for (const TCase& Case : {TCase{40, 7}, TCase{3000, 3000}, TCase{3000, 200}}) {
    SCOPED_TRACE(testing::Message() << Case.Nodes << " nodes, " << Case.DistinctIDs << " IDs");
    std::mt19937 Random(Case.Nodes * 31 + Case.DistinctIDs);
    std::vector<int> IDs;
    for (int i = 0; i < Case.DistinctIDs; ++i) IDs.push_back(i * 7 - 50);
    IDs[0] = INT_MIN;
    IDs[1] = INT_MAX;
    std::vector<std::unique_ptr<TNode>> Owned;
    std::vector<TNode*> All;
    for (int i = 0; i < Case.Nodes; ++i) {
      Owned.push_back(std::make_unique<TNode>(TNode{IDs[Random() % IDs.size()]}));
      All.push_back(Owned.back().get());
    }
    TNodeList<TNode> List;
    List.IndexByID();
    TReference Reference;
    for (int Round = 0; Round < 4; ++Round) {
      // Most nodes in, in a new order each round; a node listed already is refused.
      std::shuffle(All.begin(), All.end(), Random);
      for (TNode* Node : All) {
        if (Random() % 4 == 0) continue;
        const bool Listed = Reference.Contains(Node);
        ASSERT_EQ(List.Append(Node), !Listed);
        if (!Listed) Reference.Items.push_back(Node);
      }
      ExpectSame(List, Reference, All, IDs);
      // Most out again, in another order; each answers its place at the time.
      std::shuffle(All.begin(), All.end(), Random);
      for (TNode* Node : All) {
        if (Random() % 5 == 0) continue;
        const bool Listed = Reference.Contains(Node);
        const long Place = List.Remove(Node);
        ASSERT_EQ(Place >= 0, Listed);
        if (Listed) std::erase(Reference.Items, Node);
      }
      ExpectSame(List, Reference, All, IDs);
      for (int i = 0; i < List.Count(); ++i) ASSERT_EQ(List.At(i), Reference.Items[i]);
    }
    List.Clear();
    Reference.Items.clear();
    ExpectSame(List, Reference, All, IDs);
  }
}

TEST(NodeListTest, HeldPlacesTakeRemovedNodesBackWhereTheyWere) {
  std::vector<std::unique_ptr<TNode>> Owned;
  TNodeList<TNode> List;
  List.IndexByID();
  std::vector<TNode*> Order;
  for (int i = 0; i < 500; ++i) {
    Owned.push_back(std::make_unique<TNode>(TNode{i % 50}));
    Order.push_back(Owned.back().get());
    List.Append(Order.back());
  }
  // Taken out with their places held, then put back in the reverse order
  // of their removal: the list is as it was, and so are its look-ups.
  List.HoldPlaces(true);
  std::vector<std::pair<TNode*, long>> Removed;
  for (int i = 0; i < 500; i += 3) Removed.push_back({Order[i], List.Remove(Order[i])});
  // The first node of ID 0 is out: the next one in list order answers.
  EXPECT_EQ(List.FindByID(0), Order[50]);
  for (auto It = Removed.rbegin(); It != Removed.rend(); ++It) List.Restore(It->first, It->second);
  List.HoldPlaces(false);
  EXPECT_EQ(List.ToList(), QList<TNode*>(Order.begin(), Order.end()));
  for (int ID = 0; ID < 50; ++ID) EXPECT_EQ(List.FindByID(ID), Order[ID]);
  EXPECT_EQ(List.FindByID(50), nullptr);
}

TEST(NodeListTest, NoNodeIsNeverListed) {
  TNodeList<TNode> List;
  List.IndexByID();
  EXPECT_FALSE(List.Append(nullptr));
  EXPECT_FALSE(List.Contains(nullptr));
  EXPECT_EQ(List.Remove(nullptr), -1);
  EXPECT_EQ(List.Count(), 0);
}

}  // namespace
