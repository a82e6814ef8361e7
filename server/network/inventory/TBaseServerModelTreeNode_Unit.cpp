/*
 * Gives a node a stream form that holds only its name, turns that form into the properties payload
 * clients read and write, and hands out one bus object per node that is told to let go when the
 * node is freed. SetProperties checks a payload in full before it loads anything.
 */
#include "TBaseServerModelTreeNode_Unit.h"

#include "TOleSerializationStream_Unit.h"
#include "com/ComArguments.h"

// ReleaseComPeer is also called first by derived destructors; the exchange inside it makes this
// second call do nothing.
TBaseServerModelTreeNode::~TBaseServerModelTreeNode() { ReleaseComPeer(); }

void TBaseServerModelTreeNode::LoadFromStream(TOleSerializationStream& Stream) { SetName(Stream.ReadWideString()); }

void TBaseServerModelTreeNode::CheckStream(TOleSerializationStream& Stream) {
  CheckTextArgument(Stream.ReadWideString(), NodeNameLength);
}

void TBaseServerModelTreeNode::SaveToStream(TOleSerializationStream& Stream) { Stream.WriteWideString(GetName()); }

QVariant TBaseServerModelTreeNode::GetProperties() {
  TOleSerializationStream Stream;
  SaveToStream(Stream);
  QVariant Result;
  Stream.SaveToVariant(Result);
  return Result;
}

// The payload is read twice: once by CheckStream to refuse a bad or too-long text, then again from
// position 0 by LoadFromStream. Because of this, a refused payload raises before the name changes.
void TBaseServerModelTreeNode::SetProperties(const QVariant& Properties) {
  CheckStreamArgument(Properties);
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Properties);
  CheckStream(Stream);
  Stream.SetPosition(0);
  LoadFromStream(Stream);
}

// Two first hand-outs at the same time can each call Make. Only the one whose compare_exchange
// succeeds keeps its object; the other tells its own object NodeGone and returns the winner's.
INodeComPeer* TBaseServerModelTreeNode::GetComPeer(const std::function<INodeComPeer*()>& Make) {
  if (INodeComPeer* Peer = ComPeer.load()) return Peer;
  INodeComPeer* Made = Make();
  INodeComPeer* Expected = nullptr;
  if (ComPeer.compare_exchange_strong(Expected, Made)) return Made;
  // Another hand-out made one first.
  Made->NodeGone();
  return Expected;
}

void TBaseServerModelTreeNode::ReleaseComPeer() {
  // exchange to null means the peer is told NodeGone at most once, however many destructors in the
  // class chain call this.
  if (INodeComPeer* Peer = ComPeer.exchange(nullptr)) Peer->NodeGone();
}
