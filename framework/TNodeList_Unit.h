// The ordered node list of the tree models and of the client's mirrors: a
// list without repeats with a hash beside it, so that look-ups by node or
// by ID and removals cost the same whatever the list's length. TNode needs
// a GetID().
#pragma once

#include <QHashFunctions>
#include <QList>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// A hash table with its entries in one array, found by linear probing from
// the key's home slot: a look-up in a table of 100,000 nodes reads one or two
// cache lines, where a table of buckets with entries apart reads three. No
// allocation per entry. TEntry has Key(), Used() (false in a value-initialised
// entry) and Free(); a used entry never has the key of an unused one.
template <typename TEntry>
class TOpenHashTable {
 public:
  using TKey = decltype(std::declval<const TEntry&>().Key());

  std::size_t Size() const { return FSize; }
  // The entry of Key, or none; valid until the next Add, Erase or Clear.
  TEntry* Find(TKey Key) const {
    if (!FSize) return nullptr;
    for (std::size_t Slot = Home(Key);; Slot = (Slot + 1) & FMask) {
      TEntry& Entry = FSlots[Slot];
      if (!Entry.Used()) return nullptr;
      if (Entry.Key() == Key) return &Entry;
    }
  }
  // Adds an entry whose key is not in the table yet.
  TEntry* Add(const TEntry& New) {
    if ((FSize + 1) * 10 > Capacity() * 7) Grow(FSize + 1);
    std::size_t Slot = Home(New.Key());
    while (FSlots[Slot].Used()) Slot = (Slot + 1) & FMask;
    FSlots[Slot] = New;
    ++FSize;
    return &FSlots[Slot];
  }
  // Takes out an entry Find answered; the entries after it in its run move
  // up, so that no probe ever stops short of them.
  void Erase(TEntry* Entry) {
    std::size_t Hole = static_cast<std::size_t>(Entry - FSlots.get());
    for (std::size_t Next = (Hole + 1) & FMask; FSlots[Next].Used(); Next = (Next + 1) & FMask) {
      // An entry may fill the hole when its home is not in (Hole, Next].
      const std::size_t From = Home(FSlots[Next].Key());
      if (((Next - From) & FMask) >= ((Next - Hole) & FMask)) {
        FSlots[Hole] = FSlots[Next];
        Hole = Next;
      }
    }
    FSlots[Hole].Free();
    --FSize;
  }
  // Frees the storage too.
  void Clear() {
    FSlots.reset();
    FMask = 0;
    FSize = 0;
  }
  void Reserve(std::size_t Count) {
    if (Count * 10 > Capacity() * 7) Grow(Count);
  }
  template <typename F>
  void ForEach(F&& Visit) const {
    for (std::size_t Slot = 0; Slot < Capacity(); ++Slot)
      if (FSlots[Slot].Used()) Visit(FSlots[Slot]);
  }

 private:
  std::size_t Capacity() const { return FSlots ? FMask + 1 : 0; }
  std::size_t Home(TKey Key) const { return qHash(Key, FSeed) & FMask; }
  void Grow(std::size_t Count) {
    std::size_t NewCapacity = 16;
    while (Count * 10 > NewCapacity * 7) NewCapacity *= 2;
    const std::size_t OldCapacity = Capacity();
    std::unique_ptr<TEntry[]> Old = std::move(FSlots);
    FSlots = std::make_unique<TEntry[]>(NewCapacity);
    FMask = NewCapacity - 1;
    for (std::size_t Slot = 0; Slot < OldCapacity; ++Slot) {
      if (!Old[Slot].Used()) continue;
      std::size_t To = Home(Old[Slot].Key());
      while (FSlots[To].Used()) To = (To + 1) & FMask;
      FSlots[To] = Old[Slot];
    }
  }

  std::unique_ptr<TEntry[]> FSlots;
  std::size_t FMask = 0;
  std::size_t FSize = 0;
  const std::size_t FSeed = QHashSeed::globalSeed();
};

// A set of nodes; no allocation until its first node.
template <typename TNode>
class TNodeSet {
 public:
  bool Contains(TNode* Node) const { return Node && FTable.Find(Node); }
  // False when the node is in the set already, and for no node.
  bool Insert(TNode* Node) {
    if (!Node || FTable.Find(Node)) return false;
    FTable.Add(TEntry{Node});
    return true;
  }

 private:
  struct TEntry {
    TNode* Node = nullptr;
    TNode* Key() const { return Node; }
    bool Used() const { return Node; }
    void Free() { Node = nullptr; }
  };
  TOpenHashTable<TEntry> FTable;
};

// An ordered list without repeats whose look-ups and removals do not walk
// the list. A removed node leaves a hole that later compaction closes, so
// that a removal can be taken back to the same place.
template <typename TNode>
class TNodeList {
 public:
  int Count() const { return static_cast<int>(FIndex.Size()); }
  bool IsEmpty() const { return FIndex.Size() == 0; }
  bool Contains(TNode* Node) const { return Node && FIndex.Find(Node); }
  TNode* At(int Index) const;
  // False when the node is listed already, and for no node.
  bool Append(TNode* Node);
  // The place the node had, -1 when it was not listed.
  long Remove(TNode* Node);
  // Puts a removed node back at the place Remove answered.
  void Restore(TNode* Node, long Place);
  void Clear();
  QList<TNode*> ToList() const;
  template <typename F>
  void ForEach(F&& Visit) const {
    for (TNode* Node : FItems)
      if (Node) Visit(Node);
  }
  template <typename P>
  TNode* FindIf(P&& Match) const {
    for (TNode* Node : FItems)
      if (Node && Match(Node)) return Node;
    return nullptr;
  }
  // Closing holes is put off while a change may still be taken back.
  void HoldPlaces(bool Hold);
  // Room for Count nodes in all.
  void Reserve(int Count);
  // Keeps the listed nodes by ID too (a node's ID must not change while it
  // is listed), so that FindByID does not walk the list.
  void IndexByID();
  // The first listed node with that ID in list order, or none.
  TNode* FindByID(int ID) const;

 private:
  struct TPlace {
    TNode* Node = nullptr;
    std::size_t Place = 0;
    TNode* Key() const { return Node; }
    bool Used() const { return Node; }
    void Free() { Node = nullptr; }
  };
  struct TIDSlot {
    int ID = 0;
    int Count = 0;
    TNode* Node = nullptr;  // none while more than one node has the ID
    int Key() const { return ID; }
    bool Used() const { return Count > 0; }
    void Free() { Count = 0; }
  };
  void Compact() const;
  void IndexAdd(TNode* Node);
  void IndexRemove(TNode* Node);

  mutable std::vector<TNode*> FItems;
  // Each node's place in FItems.
  TOpenHashTable<TPlace> FIndex;
  mutable std::size_t FHoles = 0;
  bool FHold = false;
  bool FIndexIDs = false;
  TOpenHashTable<TIDSlot> FByID;
};

template <typename TNode>
TNode* TNodeList<TNode>::At(int Index) const {
  if (FHoles) Compact();
  return FItems.at(static_cast<std::size_t>(Index));
}

template <typename TNode>
bool TNodeList<TNode>::Append(TNode* Node) {
  if (!Node || FIndex.Find(Node)) return false;
  FIndex.Add(TPlace{Node, FItems.size()});
  FItems.push_back(Node);
  if (FIndexIDs) IndexAdd(Node);
  return true;
}

template <typename TNode>
long TNodeList<TNode>::Remove(TNode* Node) {
  TPlace* Entry = Node ? FIndex.Find(Node) : nullptr;
  if (!Entry) return -1;
  const std::size_t Place = Entry->Place;
  FIndex.Erase(Entry);
  FItems[Place] = nullptr;
  if (FIndexIDs) IndexRemove(Node);
  ++FHoles;
  if (!FHold && FHoles > 64 && FHoles * 2 > FItems.size()) Compact();
  return static_cast<long>(Place);
}

template <typename TNode>
void TNodeList<TNode>::Restore(TNode* Node, long Place) {
  const auto Slot = static_cast<std::size_t>(Place);
  FItems.at(Slot) = Node;
  if (TPlace* Entry = FIndex.Find(Node))
    Entry->Place = Slot;
  else
    FIndex.Add(TPlace{Node, Slot});
  --FHoles;
  if (FIndexIDs) IndexAdd(Node);
}

template <typename TNode>
void TNodeList<TNode>::Clear() {
  FItems.clear();
  FIndex.Clear();
  FByID.Clear();
  FHoles = 0;
}

template <typename TNode>
void TNodeList<TNode>::Reserve(int Count) {
  if (Count <= 0) return;
  FItems.reserve(static_cast<std::size_t>(Count));
  FIndex.Reserve(static_cast<std::size_t>(Count));
  if (FIndexIDs) FByID.Reserve(static_cast<std::size_t>(Count));
}

template <typename TNode>
void TNodeList<TNode>::IndexByID() {
  if (FIndexIDs) return;
  FIndexIDs = true;
  FByID.Reserve(static_cast<std::size_t>(Count()));
  ForEach([this](TNode* Node) { IndexAdd(Node); });
}

template <typename TNode>
void TNodeList<TNode>::IndexAdd(TNode* Node) {
  if (TIDSlot* Slot = FByID.Find(Node->GetID()))
    *Slot = TIDSlot{Slot->ID, Slot->Count + 1, nullptr};
  else
    FByID.Add(TIDSlot{Node->GetID(), 1, Node});
}

template <typename TNode>
void TNodeList<TNode>::IndexRemove(TNode* Node) {
  TIDSlot* Slot = FByID.Find(Node->GetID());
  if (!Slot) return;
  if (Slot->Count == 1)
    FByID.Erase(Slot);
  else
    *Slot = TIDSlot{Slot->ID, Slot->Count - 1, nullptr};
}

template <typename TNode>
TNode* TNodeList<TNode>::FindByID(int ID) const {
  auto Match = [ID](TNode* Node) { return Node->GetID() == ID; };
  if (!FIndexIDs) return FindIf(Match);
  const TIDSlot* Slot = FByID.Find(ID);
  if (!Slot) return nullptr;
  // Several nodes with the ID: the first in list order.
  return Slot->Node ? Slot->Node : FindIf(Match);
}

template <typename TNode>
QList<TNode*> TNodeList<TNode>::ToList() const {
  QList<TNode*> Result;
  Result.reserve(Count());
  ForEach([&](TNode* Node) { Result.append(Node); });
  return Result;
}

template <typename TNode>
void TNodeList<TNode>::HoldPlaces(bool Hold) {
  FHold = Hold;
}

template <typename TNode>
void TNodeList<TNode>::Compact() const {
  std::size_t To = 0;
  for (TNode* Node : FItems) {
    if (!Node) continue;
    FIndex.Find(Node)->Place = To;
    FItems[To++] = Node;
  }
  FItems.resize(To);
  FHoles = 0;
}
