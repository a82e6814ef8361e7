/*
 * Writes inventory nodes as flat records into a serialization stream. There are four record forms:
 * links, queue links (the link record followed by the entry's group name), entries with machine
 * extras, and deleted nodes, which carry only their id. WriteSnapshot runs any of these writers
 * over a model's snapshot and returns the stream as a variant.
 */
#include "TNetworkPayloads_Unit.h"

#include "TLinksNetworkModel_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "com/OleVariant.h"

void WriteLinkRecord(TOleSerializationStream& Stream, TLinkTreeNode* Link) {
  TAbstractNetEntry* Entry = Link->GetNetEntry();
  Stream.WriteInteger(Link->GetID());
  Stream.WriteInteger(Link->GetParentID());
  // A link without an entry writes netNoEntry as its kind and -1 as its entry id.
  Stream.WriteInteger(Entry ? Entry->GetEntryType() : netNoEntry);
  Stream.WriteWideString(Link->GetName());
  Stream.WriteInteger(Entry ? Entry->GetID() : -1);
}

void WriteMachineQueueRecord(TOleSerializationStream& Stream, TLinkTreeNode* Link) {
  WriteLinkRecord(Stream, Link);
  TAbstractNetEntry* Entry = Link->GetNetEntry();
  TAbstractNetEntry* Group = Entry ? Entry->FindParentOfType(netGroup) : nullptr;
  Stream.WriteWideString(Group ? Group->GetName() : QString());
}

void WriteEntryRecord(TOleSerializationStream& Stream, TAbstractNetEntry* Entry) {
  Stream.WriteInteger(Entry->GetID());
  Stream.WriteInteger(Entry->GetParentID());
  Stream.WriteInteger(Entry->GetEntryType());
  Stream.WriteWideString(Entry->GetName());
  // Session user names and all passwords stay in the server.
  Stream.WriteWideString(Entry->GetStoredUserName());
  Stream.WriteInteger(Entry->GetLinksCount());
  // Only machine entries append an IP address and a MAC address, so a reader uses the kind written
  // third to know the record's length.
  if (auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry)) {
    Stream.WriteInteger(Machine->GetIPAddress());
    Stream.WriteWideString(Machine->GetMACAddress());
  }
}

void WriteDeletedRecord(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) { Stream.WriteInteger(Node->GetID()); }

QVariant WriteSnapshot(TAbstractTreeModel* Model, const TNodeWriter& Writer) {
  // A null model gives Null. A model with an empty snapshot still gives the stream's variant.
  if (!Model) return VarNull();
  TOleSerializationStream Stream;
  // The notification lock is held while records are written, because entries are freed only when
  // their deletion is published.
  Model->LockNotification();
  try {
    for (int i = 0; i < Model->GetSnapshotNodeCount(); ++i) Writer(Stream, Model->GetSnapshotNode(i));
  } catch (...) {
    Model->UnlockNotification();
    throw;
  }
  Model->UnlockNotification();
  QVariant Result;
  Stream.SaveToVariant(Result);
  return Result;
}
