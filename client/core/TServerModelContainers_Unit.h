// The node lists of a mirror: every node but the root in the order it was
// added, kept with a hash by node and by id so that a change costs the
// nodes it touches, not the mirror's size. The filtered container keeps a
// second list: the nodes its filter accepts and all their ancestors.
#pragma once

#include <cstdint>

#include "TNodeList_Unit.h"
#include "TServerModelNodes_Unit.h"

class TServerModelContainer {
 public:
  TServerModelContainer();
  TServerModelContainer(const TServerModelContainer&) = delete;
  TServerModelContainer& operator=(const TServerModelContainer&) = delete;
  virtual ~TServerModelContainer() = default;

  virtual void Add(TBaseServerModelNode* Node);
  virtual void Remove(TBaseServerModelNode* Node);
  // Called before Node takes NewParent.
  virtual void Moved(TBaseServerModelNode* /*Node*/, TBaseServerModelNode* /*NewParent*/) {}
  // Empties the list; frees no node.
  virtual void Clear();
  virtual int GetCount() const { return FNodes.Count(); }
  virtual TBaseServerModelNode* GetNode(int Index) const { return FNodes.At(Index); }

  // The first node with that id in list order, or none.
  TBaseServerModelNode* FindByID(int ID) const { return FNodes.FindByID(ID); }
  bool Contains(TBaseServerModelNode* Node) const { return FNodes.Contains(Node); }
  void Reserve(int Count) { FNodes.Reserve(Count); }

 private:
  TNodeList<TBaseServerModelNode> FNodes;
};

class TServerFilteredModelContainer : public TServerModelContainer {
 public:
  explicit TServerFilteredModelContainer(TBaseServerModelNode* Root) : FRoot(Root) {}

  virtual bool Accept(TBaseServerModelNode* Node) = 0;

  void Add(TBaseServerModelNode* Node) override;
  void Remove(TBaseServerModelNode* Node) override;
  void Moved(TBaseServerModelNode* Node, TBaseServerModelNode* NewParent) override;
  void Clear() override;
  // The filtered list again from the tree: each node after all its
  // descendants, children in their order.
  void Rebuild();

  int GetFilteredCount() const { return FFiltered.Count(); }
  TBaseServerModelNode* GetFilteredNode(int Index) const { return FFiltered.At(Index); }
  bool IsFiltered(TBaseServerModelNode* Node) const { return FFiltered.Contains(Node); }

 private:
  // Appends Node's ancestors below the root up to the first one listed.
  void AddChain(TBaseServerModelNode* Node);
  // Takes out Node and its ancestors that no longer lead to an accepted
  // node; Leaving is a child that does not count any more.
  void Prune(TBaseServerModelNode* Node, const TBaseTreeNode* Leaving);

  TBaseServerModelNode* const FRoot;
  TNodeList<TBaseServerModelNode> FFiltered;
};

// The server log's filter: a set of message types (bits 0..7) and the
// earliest date (0: any). Nothing passes until a filter is set.
class TServerLogModelContainer : public TServerFilteredModelContainer {
 public:
  using TServerFilteredModelContainer::TServerFilteredModelContainer;

  bool Accept(TBaseServerModelNode* Node) override;
  void SetFilter(std::uint8_t MessageTypes, double MinDate);
  std::uint8_t GetMessageTypes() const { return FMessageTypes; }
  double GetMinDate() const { return FMinDate; }

 private:
  std::uint8_t FMessageTypes = 0;
  double FMinDate = 0;
};
