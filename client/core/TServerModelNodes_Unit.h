// The light nodes of the client's mirrors of the server's tree models. Each
// node knows its id in the server's model and reads its own fields from a
// model stream record; the tree links come from TBaseTreeNode.
#pragma once

#include <QString>

#include <cstdint>
#include <typeinfo>

#include "TBaseTreeNode_Unit.h"
#include "Tarnhub_TLB.h"
#include "com/ComTypes.h"

class TAbstractServerNetworkModelSink;
class TOleSerializationStream;

// The kinds of network entries.
enum TNetEntryType { netNetwork = 0, netGroup = 1, netOrgUnit = 2, netMachine = 3 };

class TBaseServerModelNode : public TBaseTreeNode {
 public:
  TBaseServerModelNode(TAbstractServerNetworkModelSink* Sink, int ID) : ID(ID), Sink(Sink) {}

  virtual void LoadFromStream(TOleSerializationStream& Stream) = 0;
  // The entry type of network entries; -1 for the other nodes.
  virtual int GetEntryType() const { return -1; }

  int GetID() const { return ID; }
  // The parent's id; -1 without parent or under the mirror's root.
  int GetParentID() const;
  TBaseServerModelNode* GetParentNode() const { return static_cast<TBaseServerModelNode*>(GetParent()); }
  // The entry the server keeps for this node. False when the sink is not
  // connected or the server does not know the id; a failed call is
  // reported as "Get Server Entry".
  bool GetServerEntry(ComPtr<ISrvModelEntry>& Entry);
  // The network entry's DNS name when set, else its name; empty when the
  // server cannot give it.
  QString GetServerEntryName();
  // The nearest ancestor of that entry type, or none.
  TBaseServerModelNode* FindParentOfKind(int Kind) const;

  const int ID;
  int CheckState = 0;
  TAbstractServerNetworkModelSink* const Sink;
};

// A node class as the sinks pick it per record: the class to compare a
// known node with, and how to make one.
struct TServerNodeClass {
  const std::type_info* Type;
  TBaseServerModelNode* (*Create)(TAbstractServerNetworkModelSink* Sink, int ID);
  bool IsClassOf(const TBaseServerModelNode* Node) const { return typeid(*Node) == *Type; }
};

template <typename TNode>
const TServerNodeClass* NodeClassOf() {
  static const TServerNodeClass Class{&typeid(TNode), [](TAbstractServerNetworkModelSink* Sink, int ID) {
                                        return static_cast<TBaseServerModelNode*>(new TNode(Sink, ID));
                                      }};
  return &Class;
}

// A link of the network browser or of the custom grouping.
class TServerLinkModelNode : public TBaseServerModelNode {
 public:
  using TBaseServerModelNode::TBaseServerModelNode;
  void LoadFromStream(TOleSerializationStream& Stream) override;

  // The linked entry's type; 4 for a link without entry (a folder).
  std::uint8_t Kind = 0;
  QString Name;
  int EntryID = -1;
};

class TServerMachineQueueModelNode : public TServerLinkModelNode {
 public:
  using TServerLinkModelNode::TServerLinkModelNode;
  void LoadFromStream(TOleSerializationStream& Stream) override;

  // The domain or workgroup holding the queued machine; empty when none.
  QString GroupName;
};

class TServerAbstractNetEntry : public TBaseServerModelNode {
 public:
  using TBaseServerModelNode::TBaseServerModelNode;
  void LoadFromStream(TOleSerializationStream& Stream) override;

  QString Name;
  // The user of the entry's stored alternate credentials; empty when none.
  QString UserName;
  int LinksCount = 0;
};

template <TNetEntryType Type>
class TServerNetEntryOf : public TServerAbstractNetEntry {
 public:
  using TServerAbstractNetEntry::TServerAbstractNetEntry;
  int GetEntryType() const override { return Type; }
};

using TServerNetworkNetEntry = TServerNetEntryOf<netNetwork>;
using TServerGroupNetEntry = TServerNetEntryOf<netGroup>;
using TServerOrgUnitNetEntry = TServerNetEntryOf<netOrgUnit>;

class TServerMachineNetEntry : public TServerAbstractNetEntry {
 public:
  using TServerAbstractNetEntry::TServerAbstractNetEntry;
  void LoadFromStream(TOleSerializationStream& Stream) override;
  int GetEntryType() const override { return netMachine; }

  // IPv4 in network byte order as a signed value; -1 when unknown.
  int IPAddress = -1;
  QString MACAddress;
};

class TServerLogModelNode : public TBaseServerModelNode {
 public:
  using TBaseServerModelNode::TBaseServerModelNode;
  void LoadFromStream(TOleSerializationStream& Stream) override;

  QString Operation;
  // 0 success, 1 warning, 2 error, 3 cancel.
  int MessageType = 0;
  QString Message;
  // Days since 30.12.1899, local time.
  double Date = 0;
};
