// The records of the inventory's trees as clients receive them.
#include "InventoryFixture.h"

#include "PayloadBytes.h"
#include "TNetworkPayloads_Unit.h"
#include "TOleSerializationStream_Unit.h"

using namespace inventory_test;

namespace {

// Checks the bytes that clients receive: snapshots of whole models and single records of entries,
// links and queue links. Small helpers turn hex text, or one node written through a record writer,
// into a QByteArray for comparison.
QByteArray Hex(const char* Text) { return QByteArray::fromHex(QByteArray(Text).replace(' ', "")); }

// Writes one node into a fresh OLE stream and returns the bytes the stream saves into a variant.
QByteArray Bytes(TBaseModelTreeNode* Node, TNodeWriter Writer) {
  TOleSerializationStream Stream;
  Writer(Stream, Node);
  QVariant Value;
  Stream.SaveToVariant(Value);
  return Value.toByteArray();
}

// Fits the typed record writers to the TNodeWriter signature by casting the node.
void EntryWriter(TOleSerializationStream& S, TBaseModelTreeNode* N) { WriteEntryRecord(S, static_cast<TAbstractNetEntry*>(N)); }
void LinkWriter(TOleSerializationStream& S, TBaseModelTreeNode* N) { WriteLinkRecord(S, static_cast<TLinkTreeNode*>(N)); }
void QueueWriter(TOleSerializationStream& S, TBaseModelTreeNode* N) {
  WriteMachineQueueRecord(S, static_cast<TLinkTreeNode*>(N));
}

TEST_F(InventoryTest, TheFirstSnapshotCarriesTheNetworkRootInBothTrees) {
  Load();
  // Nothing is published before the tick.
  EXPECT_TRUE(WriteSnapshot(Manager->GetEntriesModel(), EntryWriter).value<std::nullptr_t>() == nullptr);
  Tick();
  const QByteArray Network = Hex("01000000 FFFFFFFF 00000000 07000000 4E00650074007700 6F0072006B00");
  EXPECT_EQ(WriteSnapshot(Manager->GetEntriesModel(), EntryWriter).toByteArray(), Network + Hex("00000000 01000000"));
  const QByteArray Tree = WriteSnapshot(Manager->GetMachineTreeModel(), LinkWriter).toByteArray();
  // The tree record is the same root record with four bytes after it, 34 bytes in all, where the
  // entries record has eight.
  EXPECT_EQ(Tree, Network + Hex("01000000"));
  EXPECT_EQ(Tree.size(), 34);
  EXPECT_TRUE(WriteSnapshot(nullptr, LinkWriter).value<std::nullptr_t>() == nullptr);
}

TEST_F(InventoryTest, RecordsOfMachinesGroupsFoldersAndQueueLinks) {
  Load();
  BuildTree();
  PC12->SetIPAddress(201326719);
  PC12->SetMACAddress("00-1A-2B-3C-4D-12");
  PC12->SetSessionCredentials("session", "secret");
  const QByteArray Machine = Bytes(PC12, EntryWriter);
  EXPECT_EQ(Machine.size(), 74);
  EXPECT_EQ(Machine.left(12), test::Int32(PC12->GetID()) + test::Int32(Sales->GetID()) + Hex("03000000"));
  // After id, parent and type come the name, an empty user field, since session credentials are
  // not written, then four bytes, the address with its low byte first, and the MAC.
  EXPECT_EQ(Machine.mid(12), test::WideString("PC12") + test::WideString("") + Hex("01000000 7F00000C") +
                                 test::WideString("00-1A-2B-3C-4D-12"));
  Corp->SetCredentials("admin", "secret");
  const QByteArray Group = Bytes(Corp, EntryWriter);
  EXPECT_EQ(Group.size(), 42);
  EXPECT_EQ(Group.mid(12), test::WideString("CORP") + test::WideString("admin") + Hex("01000000"));
  // The password is not written into the record as UTF-16 text.
  EXPECT_FALSE(Group.contains(test::Utf16("secret")));
  PC12->SetIPAddress(-1);
  // Offset 32 fits wide strings of four bytes plus two per character: 12 + 12 for PC12 + 4 for the
  // empty user + 4 = 32; -1 is written as all ones.
  EXPECT_EQ(Bytes(PC12, EntryWriter).mid(32, 4), Hex("FFFFFFFF"));

  TLinkTreeNode* Lab = Manager->AddCustomGroupingLink(nullptr, nullptr, "Lab");
  Manager->AddCustomGroupingLinks(Lab, {PC12});
  EXPECT_EQ(Bytes(Lab, LinkWriter),
            test::Int32(Lab->GetID()) + Hex("FFFFFFFF 04000000") + test::WideString("Lab") + Hex("FFFFFFFF"));
  TLinkTreeNode* Member = PC12->FindLink(lvCustomGrouping);
  EXPECT_EQ(Bytes(Member, LinkWriter), test::Int32(Member->GetID()) + test::Int32(Lab->GetID()) + Hex("03000000") +
                                           test::WideString("PC12") + test::Int32(PC12->GetID()));

  Manager->AddMachinesToMachineQueue(5, {PC12, Root});
  TLinkTreeNode* Queued = PC12->FindLink(105);
  // A queue record is the link record plus one more wide string: CORP for PC12, empty for the
  // network root.
  EXPECT_EQ(Bytes(Queued, QueueWriter), Bytes(Queued, LinkWriter) + test::WideString("CORP"));
  EXPECT_EQ(Bytes(Root->FindLink(105), QueueWriter), Bytes(Root->FindLink(105), LinkWriter) + test::WideString(""));
}

}  // namespace
