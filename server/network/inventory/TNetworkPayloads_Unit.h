// The records in which the inventory's trees cross to clients: links, machine
// queue links, entries and deleted nodes, each in the serialization stream.
#pragma once

#include <QVariant>

#include <functional>

#include "TAbstractTreeModel_Unit.h"

class TOleSerializationStream;
class TLinkTreeNode;
class TAbstractNetEntry;

// Link id, parent link id, kind of the entry (4 without), name, entry id (-1 without).
void WriteLinkRecord(TOleSerializationStream& Stream, TLinkTreeNode* Link);
// The link record, then the name of the nearest group above the entry.
void WriteMachineQueueRecord(TOleSerializationStream& Stream, TLinkTreeNode* Link);
// Id, parent id, kind, name, stored user name, links count; machines add
// their IP address and MAC address.
void WriteEntryRecord(TOleSerializationStream& Stream, TAbstractNetEntry* Entry);
void WriteDeletedRecord(TOleSerializationStream& Stream, TBaseModelTreeNode* Node);

using TNodeWriter = std::function<void(TOleSerializationStream& Stream, TBaseModelTreeNode* Node)>;
// One record per node of the model's published snapshot, taken under the
// model's notification lock; Null when there are none.
QVariant WriteSnapshot(TAbstractTreeModel* Model, const TNodeWriter& Writer);
