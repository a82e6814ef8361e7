// The inventory's nodes on the bus: the object a client reaches through
// GetEntry or GetNetworkEntry. Each node gets one at its first hand-out and
// holds it; when the node is freed the object leaves the bus after the calls
// running on it ended, and any later call finds no object (0x80010108).
#pragma once

#include "Tarnhub_TLB.h"

class TBaseModelTreeNode;
class TAbstractNetEntry;

// The node's ISrvModelEntry with a reference for the caller; none for a
// node that is not an inventory node. The caller keeps the node from being
// freed meanwhile (see TBaseServerModelTreeNode::GetComPeer).
ISrvModelEntry* HandOutModelEntry(TBaseModelTreeNode* Node);
ISrvNetworkEntry* HandOutNetworkEntry(TAbstractNetEntry* Entry);
