// Links of the machine tree, the custom grouping and the machine queues, and
// what they do to the entries they name.
#include "InventoryFixture.h"

using namespace inventory_test;

namespace {

using Table = std::vector<std::vector<std::string>>;

// Checks the links that place entries in the machine tree, the custom grouping and the machine
// queues, and what adding, renaming and deleting them does to entries and stored rows. An entry's
// links_count follows its live links, and in these tests an entry left with no link is deleted
// unless it holds credentials or is the network root. Listeners hear of changes only on the next
// Tick, as one batch per model. A queue's links are stored with link_view 100 plus the queue
// number.
TEST_F(InventoryTest, ACustomGroupingFolderStoresItsNameAndItsMembersTheirEntries) {
  Load();
  BuildTree();
  // A top-level folder stores -1 as parent_id and network_entry_id and keeps its own name; member
  // rows store NULL as their name and point at their entry.
  TLinkTreeNode* Lab = Manager->AddCustomGroupingLink(nullptr, nullptr, "Lab");
  Manager->AddCustomGroupingLinks(Lab, {PC11, PC12});
  EXPECT_EQ(Rows("SELECT parent_id, name, network_entry_id FROM network_entry_links WHERE link_view=1 ORDER BY id"),
            (Table{{"-1", "Lab", "-1"},
                   {std::to_string(Lab->GetID()), "NULL", std::to_string(PC11->GetID())},
                   {std::to_string(Lab->GetID()), "NULL", std::to_string(PC12->GetID())}}));
  EXPECT_EQ(Lab->GetEntryType(), netNoEntry);
  // PC11 now has its machine-tree link and the grouping link, both in memory and in its row.
  EXPECT_EQ(PC11->GetLinksCount(), 2);
  EXPECT_EQ(Value(QStringLiteral("SELECT links_count FROM network_entries WHERE id=%1").arg(PC11->GetID())), "2");
  // Adding the same members again adds nothing.
  Manager->AddCustomGroupingLinks(Lab, {PC12});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=1"), "3");
}

TEST_F(InventoryTest, RenamingAnEntryWritesItOnceAndRefreshesEveryView) {
  Load();
  BuildTree();
  TLinkTreeNode* Lab = Manager->AddCustomGroupingLink(nullptr, nullptr, "Lab");
  Manager->AddCustomGroupingLinks(Lab, {PC12});
  Manager->AddMachinesToMachineQueue(5, {PC12});
  TMachineQueueNetworkModel* Queue = Manager->FindMachineQueue(5);
  ASSERT_NE(Queue, nullptr);
  // Publishes what the setup changed, so the listeners added next see only the rename.
  Tick();

  TRecordingListener Tree, Grouping, Entries, QueueView;
  Manager->GetMachineTreeModel()->AddListener(&Tree);
  Manager->GetCustomGroupingModel()->AddListener(&Grouping);
  Manager->GetEntriesModel()->AddListener(&Entries);
  Queue->AddListener(&QueueView);
  // Every link's last_modified, NULL shown as N, to prove the rename writes no link row.
  const std::string Before = Value("SELECT group_concat(COALESCE(last_modified, 'N')) FROM network_entry_links");
  // Renaming through a grouping link changes the entry's name column, since member links store no
  // name of their own.
  PC12->FindLink(lvCustomGrouping)->SetName("PC12-NEW");
  EXPECT_EQ(Value("SELECT group_concat(COALESCE(last_modified, 'N')) FROM network_entry_links"), Before);
  EXPECT_EQ(Value(QStringLiteral("SELECT name FROM network_entries WHERE id=%1").arg(PC12->GetID())), "PC12-NEW");
  Tick();
  for (auto [Listener, ID] : {std::pair{&Tree, PC12->FindLink(lvMachineTree)->GetID()},
                              std::pair{&Grouping, PC12->FindLink(lvCustomGrouping)->GetID()},
                              std::pair{&Entries, PC12->GetID()},
                              std::pair{&QueueView, PC12->FindLink(Queue->GetLinkView())->GetID()}}) {
    // Each view gets exactly one batch holding its own node for PC12: the tree link, the grouping
    // link, the entry, the queue link.
    ASSERT_EQ(Listener->Batches.size(), 1u);
    EXPECT_EQ(Listener->Batches[0].Updated, std::vector<int>{ID});
    EXPECT_TRUE(Listener->Batches[0].Added.empty());
  }
  // Each model is handed back the recorder that was added to it.
  for (auto* Model : std::initializer_list<TAbstractTreeModel*>{Manager->GetMachineTreeModel(),
                                                                Manager->GetCustomGroupingModel(),
                                                                Manager->GetEntriesModel()})
    Model->RemoveListener(Model == Manager->GetEntriesModel() ? &Entries
                          : Model == Manager->GetMachineTreeModel() ? &Tree
                                                                    : &Grouping);
  Queue->RemoveListener(&QueueView);
}

TEST_F(InventoryTest, DeletingTheRootsLinkDeletesEntriesNothingElseKeeps) {
  Load();
  BuildTree();
  Corp->SetCredentials("admin", "pw");
  TLinkTreeNode* RootLink = Root->FindLink(lvMachineTree);
  const int RootLinkID = RootLink->GetID();
  const int CorpID = Corp->GetID(), SalesID = Sales->GetID(), PC12ID = PC12->GetID(), PC11ID = PC11->GetID();
  const int WorkgroupID = Workgroup->GetID();
  TRecordingListener Tree, Entries;
  Manager->GetMachineTreeModel()->AddListener(&Tree);
  Manager->GetEntriesModel()->AddListener(&Entries);
  Tick();
  Tree.Batches.clear();
  Entries.Batches.clear();

  // Deleting the root's machine-tree link deletes every link below it but keeps that link itself.
  Manager->DeleteEntry(RootLink);
  EXPECT_EQ(Value("SELECT group_concat(id) FROM network_entry_links"), std::to_string(RootLinkID));
  // Only the network root and CORP remain; CORP is kept because it holds credentials, now with no
  // links.
  EXPECT_EQ(Value("SELECT group_concat(id) FROM (SELECT id FROM network_entries ORDER BY id)"),
            "1," + std::to_string(CorpID));
  EXPECT_EQ(Manager->FindEntryByID(CorpID), Corp);
  EXPECT_EQ(Corp->GetLinksCount(), 0);
  Tick();
  ASSERT_EQ(Tree.Batches.size(), 1u);
  std::vector<int> Deleted = Tree.Batches[0].Deleted;
  std::sort(Deleted.begin(), Deleted.end());
  // The five deleted tree links are those of CORP, Sales, PC12, WORKGROUP and PC11.
  EXPECT_EQ(Deleted.size(), 5u);
  EXPECT_EQ(std::count(Deleted.begin(), Deleted.end(), RootLinkID), 0);
  ASSERT_EQ(Entries.Batches.size(), 1u);
  std::vector<int> Gone = Entries.Batches[0].Deleted;
  std::sort(Gone.begin(), Gone.end());
  // CORP is absent from the entries model's deletions because it was kept.
  std::vector<int> Expected = {SalesID, PC12ID, WorkgroupID, PC11ID};
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Gone, Expected);

  // Clearing its credentials deletes CORP too, but never the network root.
  Corp->ClearCredentials();
  EXPECT_EQ(Value("SELECT group_concat(id) FROM network_entries"), "1");
  Root->ClearCredentials();
  EXPECT_EQ(Value("SELECT group_concat(id) FROM network_entries"), "1");
  Tick();
  Manager->GetMachineTreeModel()->RemoveListener(&Tree);
  Manager->GetEntriesModel()->RemoveListener(&Entries);
}

TEST_F(InventoryTest, MachineQueuesOfTasks) {
  Load();
  BuildTree();
  TAbstractNetEntry* PC13 = Manager->AddEntry("PC13", Corp, false, false, netMachine, "", "");
  // PC13 lives only in the queue: the machine tree lets go of it, and with
  // its last link the entry itself is freed.
  const int DeletedID = PC13->GetID();
  // PC13's only link is its machine-tree link, so deleting it frees the entry.
  Manager->DeleteEntry(PC13->FindLink(lvMachineTree));
  ASSERT_EQ(Manager->FindEntryByID(DeletedID), nullptr);
  // Made again through the entries model, PC13 has no link at all.
  PC13 = Manager->GetEntriesModel()->FindOrAddEntry("PC13", Corp, netMachine, "", "", false, false);
  const int PC13ID = PC13->GetID();

  QList<TAbstractNetEntry*> List{PC11};
  // Queue 5 does not exist yet: the count is 0 and the list passed in is emptied.
  EXPECT_EQ(Manager->GetMachineQueueEntries(5, List), 0);
  EXPECT_TRUE(List.isEmpty());

  Manager->AddMachinesToMachineQueue(5, {PC11});
  // PC11 is already queued, so only PC12 and PC13 are added: three links with link_view 105.
  Manager->AddMachinesToMachineQueue(5, {PC11, PC12, PC13});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=105"), "3");
  EXPECT_NE(Manager->FindMachineQueue(5), nullptr);
  EXPECT_EQ(Manager->FindMachineQueue(6), nullptr);
  EXPECT_EQ(Manager->GetMachineQueueEntries(5, List), 3);
  EXPECT_EQ(List, (QList<TAbstractNetEntry*>{PC11, PC12, PC13}));
  // The used-node list is copied while locked, and the lock is released before the copy is used.
  QList<int>& Used = Manager->GetMachineQueues()->LockUsedNodes();
  QList<int> UsedCopy = Used;
  Manager->GetMachineQueues()->UnlockUsedNodes();
  std::sort(UsedCopy.begin(), UsedCopy.end());
  QList<int> Expected{PC11->GetID(), PC12->GetID(), PC13ID};
  std::sort(Expected.begin(), Expected.end());
  // The list holds the entry ids of the queued machines.
  EXPECT_EQ(UsedCopy, Expected);

  Manager->DeleteMachineQueue(5);
  EXPECT_EQ(Manager->FindMachineQueue(5), nullptr);
  // PC13's last link was in the queue, so deleting the queue frees it in memory and in the table;
  // PC12 keeps its tree link.
  EXPECT_EQ(Manager->FindEntryByID(PC13ID), nullptr);
  EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM network_entries WHERE id=%1").arg(PC13ID)), "0");
  EXPECT_EQ(Manager->FindEntryByID(PC12->GetID()), PC12);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view>=100"), "0");
  Tick();
}

TEST_F(InventoryTest, QueuesLoadFromOnePassOverTheirRows) {
  Load();
  BuildTree();
  Manager->AddMachinesToMachineQueue(3, {PC11});
  Manager->AddMachinesToMachineQueue(0, {PC11, PC12});
  Manager->UnloadModels(nullptr);
  Tick();
  Load();
  TMachineQueuesController* Queues = Manager->GetMachineQueues();
  ASSERT_EQ(Queues->GetQueueCount(), 2);
  // Queue 3 was made first, but after the reload queues come in link-view order, 100 before 103.
  EXPECT_EQ(Queues->GetQueue(0)->GetLinkView(), 100);
  EXPECT_EQ(Queues->GetQueue(0)->GetNodeCount(), 2);
  EXPECT_EQ(Queues->GetQueue(1)->GetLinkView(), 103);
  EXPECT_EQ(Queues->GetQueue(1)->GetNodeCount(), 1);
  QList<TAbstractNetEntry*> List;
  Manager->GetMachineQueueEntries(0, List);
  EXPECT_EQ(List.size(), 2);
  // The links refer to the reloaded entries.
  EXPECT_EQ(List[1]->GetName(), "PC12");
  // Two links: its machine-tree link and its link in queue 0.
  EXPECT_EQ(List[1]->GetLinksCount(), 2);
}

}  // namespace
