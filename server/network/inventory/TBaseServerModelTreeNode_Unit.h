// The base of the control server's inventory nodes (entries and links):
// a tree-model node with a stream form, the name, which clients read and
// write as the node's properties.
#pragma once

#include <QString>
#include <QVariant>

#include "TBaseModelTreeNode_Unit.h"

class TOleSerializationStream;

class TBaseServerModelTreeNode : public TBaseModelTreeNode {
 public:
  using TBaseModelTreeNode::TBaseModelTreeNode;

  virtual void LoadFromStream(TOleSerializationStream& Stream);
  virtual void SaveToStream(TOleSerializationStream& Stream);

  // The properties payload: the stream form as a byte-array variant.
  QVariant GetProperties();
  void SetProperties(const QVariant& Properties);
};
