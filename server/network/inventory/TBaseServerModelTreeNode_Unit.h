// The base of the control server's inventory nodes (entries and links):
// a tree-model node with a stream form, the name, which clients read and
// write as the node's properties.
#pragma once

#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

#include "TBaseModelTreeNode_Unit.h"

class TOleSerializationStream;

// The longest name a node keeps (the name columns of the entries and links).
constexpr int NodeNameLength = 80;

// The bus object of a node that was handed out to clients. The node holds
// it and lets it go first thing when the node is freed, while the node is
// still whole.
class INodeComPeer {
 public:
  virtual ~INodeComPeer() = default;
  // The node goes: withdraw from the bus, wait for the calls running on the
  // node, and let go of the node's reference.
  virtual void NodeGone() = 0;
};

class TBaseServerModelTreeNode : public TBaseModelTreeNode {
 public:
  using TBaseModelTreeNode::TBaseModelTreeNode;
  ~TBaseServerModelTreeNode() override;

  virtual void LoadFromStream(TOleSerializationStream& Stream);
  virtual void SaveToStream(TOleSerializationStream& Stream);
  // Reads what LoadFromStream reads and refuses (E_ARGUMENT_REFUSED) a text
  // longer than the node keeps; changes nothing.
  virtual void CheckStream(TOleSerializationStream& Stream);

  // The properties payload: the stream form as a byte-array variant. A
  // payload that is no stream, is cut short or holds a text too long
  // raises and changes nothing.
  QVariant GetProperties();
  void SetProperties(const QVariant& Properties);

  // The node's bus object, made by Make at the first hand-out. The caller
  // keeps the node from being freed meanwhile (it holds the model's
  // notification lock, or runs a call on the node's own bus object).
  INodeComPeer* GetComPeer(const std::function<INodeComPeer*()>& Make);

 protected:
  // Every node class that can be freed calls this first in its destructor.
  void ReleaseComPeer();

 private:
  std::atomic<INodeComPeer*> ComPeer{nullptr};
};
