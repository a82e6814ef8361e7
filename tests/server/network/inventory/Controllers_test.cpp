// The controllers that mirror the inventory's trees to clients: initial
// data, one batch per tick, the nodes behind ids and the machine-queue view.
#include "InventoryFixture.h"

#include "TBaseServerModelTreeNode_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TSrvTreeModelControllers_Unit.h"

using namespace inventory_test;

namespace {

// The three payloads of one OnDataChanged, in the order the controller passes them.
struct Fired {
  QVariant New, Updated, Deleted;
};

// The hook keeps a reference to Into, so the vector must outlive every batch the controller fires.
void Record(TSrvBaseTreeModelController& Controller, std::vector<Fired>& Into) {
  Controller.OnFireDataChanged = [&Into](const QVariant& N, const QVariant& U, const QVariant& D) {
    Into.push_back({N, U, D});
  };
}

// An empty list arrives as a variant holding std::nullptr_t, which is a different value from a
// default QVariant.
bool IsNull(const QVariant& V) { return V.metaType() == QMetaType::fromType<std::nullptr_t>(); }

// The leading integer of every record, read with a reader that knows each
// record's length.
std::vector<int> Ids(const QVariant& Payload, int (*SkipRest)(TOleSerializationStream&)) {
  std::vector<int> Result;
  TOleSerializationStream S;
  S.LoadFromVariant(Payload);
  // SkipRest must consume exactly the rest of each record. If it reads too much or too little,
  // every later id is read from the wrong place.
  while (S.GetPosition() < S.GetSize()) {
    Result.push_back(S.ReadInteger());
    SkipRest(S);
  }
  return Result;
}
// For deletion payloads, which hold only ids.
int NoRest(TOleSerializationStream&) { return 0; }
// Reads parent, kind, name, user and link count. A machine (kind 3) also carries an address and a
// MAC, matching MachineRecord in the bus tests.
int EntryRest(TOleSerializationStream& S) {
  S.ReadInteger();
  const int Kind = S.ReadInteger();
  S.ReadWideString();
  S.ReadWideString();
  S.ReadInteger();
  if (Kind == 3) {
    S.ReadInteger();
    S.ReadWideString();
  }
  return 0;
}
// Reads parent, kind, name and entry id. A queue record has a group name after these, which
// callers read themselves.
int LinkRest(TOleSerializationStream& S) {
  S.ReadInteger();
  S.ReadInteger();
  S.ReadWideString();
  S.ReadInteger();
  return 0;
}

TEST_F(InventoryTest, ManyChangesBetweenTwoTicksMakeOneBatchPerController) {
  Load();
  BuildTree();
  QList<TAbstractNetEntry*> Machines;
  // After BuildTree the ten new machines sit in the workgroup.
  for (int i = 0; i < 10; ++i)
    Machines.append(Manager->AddEntry(QStringLiteral("M%1").arg(i), Workgroup, false, false, netMachine, "", ""));
  TSrvNetEntriesNetworkModelController Entries(Manager->GetEntriesModel());
  TSrvLinksNetworkModelController Tree(Manager->GetMachineTreeModel());
  std::vector<Fired> EntriesFired, TreeFired;
  Record(Entries, EntriesFired);
  Record(Tree, TreeFired);
  // This first tick publishes the additions; the clears drop those batches so that only the
  // renames are counted.
  Tick();
  EntriesFired.clear();
  TreeFired.clear();
  // 1000 SetName calls in all. The last round gives each machine the name R99-<id>.
  for (int Round = 0; Round < 100; ++Round)
    for (TAbstractNetEntry* Machine : Machines) Machine->SetName(QStringLiteral("R%1-%2").arg(Round).arg(Machine->GetID()));
  Tick();
  ASSERT_EQ(EntriesFired.size(), 1u);
  ASSERT_EQ(TreeFired.size(), 1u);
  std::vector<int> Expected;
  for (TAbstractNetEntry* Machine : Machines) Expected.push_back(Machine->GetID());
  // The updated entries come in the order the machines were added, each once despite 100 renames.
  EXPECT_EQ(Ids(EntriesFired[0].Updated, EntryRest), Expected);
  EXPECT_TRUE(IsNull(EntriesFired[0].New));
  EXPECT_TRUE(IsNull(EntriesFired[0].Deleted));
  EXPECT_EQ(Ids(TreeFired[0].Updated, LinkRest).size(), 10u);
  // The mirror reads the last name.
  TOleSerializationStream S;
  S.LoadFromVariant(TreeFired[0].Updated);
  // 12 bytes are three 4-byte integers.
  S.SetPosition(12);  // past id, parent id and kind
  EXPECT_EQ(S.ReadWideString(), QStringLiteral("R99-%1").arg(Machines[0]->GetID()));
  // Released here, at the end of the test.
  Entries.Release();
  Tree.Release();
}

TEST_F(InventoryTest, NodesBehindIdsAndTheirProperties) {
  Load();
  BuildTree();
  PC12->SetMACAddress("00-1A-2B-3C-4D-12");
  TSrvNetEntriesNetworkModelController Entries(Manager->GetEntriesModel());
  // An unknown id gives nullptr rather than an error.
  EXPECT_EQ(Entries.FindEntry(999), nullptr);
  TBaseServerModelTreeNode* Node = Entries.FindEntry(PC12->GetID());
  // The node returned for an id is the entry object itself.
  ASSERT_EQ(Node, PC12);
  TOleSerializationStream S;
  S.LoadFromVariant(Node->GetProperties());
  EXPECT_EQ(S.ReadWideString(), "PC12");
  EXPECT_EQ(S.ReadWideString(), "pc12.corp.test");
  EXPECT_EQ(S.ReadWideString(), "00-1A-2B-3C-4D-12");
  // The three strings are all the stream holds.
  EXPECT_EQ(S.GetPosition(), S.GetSize());

  // Properties written back go to the row.
  TOleSerializationStream W;
  W.WriteWideString("PC12");
  W.WriteWideString("pc12.lab");
  W.WriteWideString("00-1A-2B-3C-4D-99");
  QVariant Payload;
  W.SaveToVariant(Payload);
  Node->SetProperties(Payload);
  // SetProperties writes the DNS name and MAC back to the row of this entry.
  EXPECT_EQ(Rows(QStringLiteral("SELECT dns_name, mac_address FROM network_entries WHERE id=%1").arg(PC12->GetID())),
            (std::vector<std::vector<std::string>>{{"pc12.lab", "00-1A-2B-3C-4D-99"}}));
  // A stream cut short raises.
  TOleSerializationStream Short;
  Short.WriteWideString("PC12");
  Short.SaveToVariant(Payload);
  // Name alone is not enough; reading the missing strings throws EReadError.
  EXPECT_THROW(Node->SetProperties(Payload), EReadError);
  Entries.Release();
}

TEST_F(InventoryTest, TheMachineQueueViewFollowsTheTaskTheClientShows) {
  Load();
  BuildTree();
  Manager->AddMachinesToMachineQueue(7, {PC11});
  Manager->AddMachinesToMachineQueue(5, {PC12, PC11});
  Tick();
  // The id of PC11's link for queue 7, which the switch to task 5 must delete.
  const int Queue7Link = PC11->FindLink(107)->GetID();

  TSrvMachineQueueModelController View(Manager->GetMachineQueues());
  std::vector<Fired> Batches;
  Record(View, Batches);
  QVariant Init;
  // No task is loaded, so the initial data is null.
  View.GetInitModelData(QVariant(), Init);
  EXPECT_TRUE(IsNull(Init));

  View.LoadModel(7);
  View.LoadModel(5);
  ASSERT_EQ(Batches.size(), 2u);
  // The switch deletes only the old queue's link and adds PC12 and PC11, in the order they were
  // queued. Each queue record ends with the machine's group name.
  EXPECT_EQ(Ids(Batches[1].Deleted, NoRest), std::vector<int>{Queue7Link});
  EXPECT_TRUE(IsNull(Batches[1].Updated));
  TOleSerializationStream S;
  S.LoadFromVariant(Batches[1].New);
  EXPECT_EQ(S.ReadInteger(), PC12->FindLink(105)->GetID());
  LinkRest(S);
  EXPECT_EQ(S.ReadWideString(), "CORP");
  EXPECT_EQ(S.ReadInteger(), PC11->FindLink(105)->GetID());
  LinkRest(S);
  EXPECT_EQ(S.ReadWideString(), "WORKGROUP");

  // Later changes of the shown queue arrive through the ticks.
  Batches.clear();
  // PC13 joins the already shown task 5 and reaches the view through the tick, not through a
  // reload.
  TAbstractNetEntry* PC13 = Manager->AddEntry("PC13", Corp, false, false, netMachine, "", "");
  Manager->AddMachinesToMachineQueue(5, {PC13});
  Tick();
  ASSERT_EQ(Batches.size(), 1u);
  EXPECT_EQ(Ids(Batches[0].New, [](TOleSerializationStream& R) {
              LinkRest(R);
              R.ReadWideString();
              return 0;
            }),
            std::vector<int>{PC13->FindLink(105)->GetID()});

  // -1 empties the view; a second -1 sends an empty batch.
  Batches.clear();
  // The first -1 deletes the three links of task 5. The second still fires, with all three
  // payloads null.
  View.LoadModel(-1);
  View.LoadModel(-1);
  ASSERT_EQ(Batches.size(), 2u);
  EXPECT_EQ(Ids(Batches[0].Deleted, NoRest).size(), 3u);
  EXPECT_TRUE(IsNull(Batches[1].New) && IsNull(Batches[1].Updated) && IsNull(Batches[1].Deleted));

  // A task without queue gets an empty one; the used entries stay.
  QList<int> Before = Manager->GetMachineQueues()->LockUsedNodes();
  // Every LockUsedNodes is paired with an UnlockUsedNodes.
  Manager->GetMachineQueues()->UnlockUsedNodes();
  Batches.clear();
  // Task 9 had no queue. Loading it creates an empty queue and sends a batch with nothing new, and
  // the used nodes stay unchanged.
  View.LoadModel(9);
  ASSERT_EQ(Batches.size(), 1u);
  EXPECT_TRUE(IsNull(Batches[0].New));
  EXPECT_NE(Manager->FindMachineQueue(9), nullptr);
  EXPECT_EQ(Manager->GetMachineQueues()->LockUsedNodes(), Before);
  Manager->GetMachineQueues()->UnlockUsedNodes();

  // Closing the data database empties the view before the queues go.
  View.LoadModel(5);
  Batches.clear();
  // Unloading fires the view's deletions at once, then detaches it from its model.
  Manager->UnloadModels(nullptr);
  ASSERT_GE(Batches.size(), 1u);
  EXPECT_EQ(Ids(Batches[0].Deleted, NoRest).size(), 3u);
  EXPECT_EQ(View.GetModel(), nullptr);
  Tick();
}

TEST_F(InventoryTest, ClosingTheDataDatabaseDeletesEveryMirroredNodeAtTheNextTick) {
  Load();
  BuildTree();
  TSrvNetEntriesNetworkModelController Entries(Manager->GetEntriesModel());
  TSrvLinksNetworkModelController Tree(Manager->GetMachineTreeModel());
  std::vector<Fired> EntriesFired, TreeFired;
  Record(Entries, EntriesFired);
  Record(Tree, TreeFired);
  Tick();
  QVariant Init;
  Entries.GetInitModelData(QVariant(), Init);
  // Root plus the five BuildTree entries.
  const std::vector<int> All = Ids(Init, EntryRest);
  EXPECT_EQ(All.size(), 6u);
  EntriesFired.clear();
  TreeFired.clear();
  // Unloading fires nothing by itself here; the deletions of both mirrors come with the next tick.
  Manager->UnloadModels(nullptr);
  Tick();
  ASSERT_EQ(EntriesFired.size(), 1u);
  std::vector<int> Gone = Ids(EntriesFired[0].Deleted, NoRest);
  std::sort(Gone.begin(), Gone.end());
  std::vector<int> Sorted = All;
  std::sort(Sorted.begin(), Sorted.end());
  EXPECT_EQ(Gone, Sorted);
  ASSERT_EQ(TreeFired.size(), 1u);
  EXPECT_EQ(Ids(TreeFired[0].Deleted, NoRest).size(), 6u);
  Entries.GetInitModelData(QVariant(), Init);
  // After the unload, a new client would get nothing.
  EXPECT_TRUE(IsNull(Init));
  Entries.Release();
  Tree.Release();
}

}  // namespace
