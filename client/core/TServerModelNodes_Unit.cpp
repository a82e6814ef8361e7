/*
 * Implements the mirror nodes' server lookups and their record readers. Lookups go through the
 * node's sink to the server's model controller by the node's ID. Each LoadFromStream reads its
 * fields in a fixed order, and subclasses read their base's fields first, so a record must match
 * that layout exactly.
 */
#include "TServerModelNodes_Unit.h"

#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "com/ComErrors.h"

int TBaseServerModelNode::GetParentID() const {
  const TBaseServerModelNode* parent = GetParentNode();
  return parent ? parent->ID : -1;
}

bool TBaseServerModelNode::GetServerEntry(ComPtr<ISrvModelEntry>& Entry) {
  // Entry is reset first so that every false return leaves it empty.
  Entry.Reset();
  ComPtr<ISrvDataModelController> controller;
  if (!Sink || !Sink->GetController(controller)) return false;
  try {
    // Starting at E_FAIL means an out value the call never set counts as not found; only 0 counts
    // as found.
    LONG found = E_FAIL;
    SafeCallCheck(controller->GetEntry(ID, &Entry, &found));
    if (found == 0 && Entry) return true;
  } catch (...) {
    // Call errors go to the application's handler when there is one, and the lookup then returns
    // false.
    if (DusklaneApplication())
      DusklaneApplication()->HandleServerCallError(QStringLiteral("Get Server Entry"), std::current_exception());
  }
  Entry.Reset();
  return false;
}

QString TBaseServerModelNode::GetServerEntryName() {
  ComPtr<ISrvModelEntry> entry;
  if (!GetServerEntry(entry)) return QString();
  ComPtr<ISrvNetworkEntry> netEntry;
  QString name;
  // An entry without the network interface leaves the name empty, and a failed read clears it.
  if (SUCCEEDED(entry->QueryInterface(ISrvNetworkEntry::Iid, reinterpret_cast<void**>(&netEntry))) &&
      FAILED(netEntry->get_ActualNetName(&name)))
    name.clear();
  return name;
}

TBaseServerModelNode* TBaseServerModelNode::FindParentOfKind(int Kind) const {
  // The walk starts at the parent, so the node itself never matches.
  for (TBaseServerModelNode* node = GetParentNode(); node; node = node->GetParentNode())
    if (node->GetEntryType() == Kind) return node;
  return nullptr;
}

void TServerLinkModelNode::LoadFromStream(TOleSerializationStream& Stream) {
  // Kind is narrowed to 8 bits.
  Kind = static_cast<std::uint8_t>(Stream.ReadInteger());
  Name = Stream.ReadWideString();
  EntryID = Stream.ReadInteger();
}

void TServerMachineQueueModelNode::LoadFromStream(TOleSerializationStream& Stream) {
  // The base fields come first, so the group name must follow the link fields in the record.
  TServerLinkModelNode::LoadFromStream(Stream);
  GroupName = Stream.ReadWideString();
}

void TServerAbstractNetEntry::LoadFromStream(TOleSerializationStream& Stream) {
  Name = Stream.ReadWideString();
  UserName = Stream.ReadWideString();
  LinksCount = Stream.ReadInteger();
}

void TServerMachineNetEntry::LoadFromStream(TOleSerializationStream& Stream) {
  TServerAbstractNetEntry::LoadFromStream(Stream);
  // The address is read as a plain integer, with no conversion.
  IPAddress = Stream.ReadInteger();
  MACAddress = Stream.ReadWideString();
}

void TServerLogModelNode::LoadFromStream(TOleSerializationStream& Stream) {
  Operation = Stream.ReadWideString();
  MessageType = Stream.ReadInteger();
  Message = Stream.ReadWideString();
  Date = Stream.ReadDouble();
}
