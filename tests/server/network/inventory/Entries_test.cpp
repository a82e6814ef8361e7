// The inventory's entries: the first open, the search-or-create rules, the
// stored columns, the scrambled passwords and rows the model cannot use.
#include "InventoryFixture.h"

#include <atomic>
#include <thread>

#include "IPUtils_Unit.h"
#include "TBaseApplication_Unit.h"

using namespace inventory_test;

namespace {

using Table = std::vector<std::vector<std::string>>;

// Checks the inventory's entry store against its data database: what the first load writes, how
// entries are found again or created by kind, which columns a new entry fills, and how addresses
// and credentials survive a reload. Each test loads the models through the fixture, usually builds
// the fixture's small tree, and reads tables back as text with NULL spelled out. A reload is
// always UnloadModels, a Tick, then Load, so later checks see what was stored rather than the
// nodes in memory. The last test runs four threads adding the same entries at once.
TEST_F(InventoryTest, FirstOpenOfAnEmptyDatabaseStoresTheNetworkRootAndItsLink) {
  TRecordingMonitor Monitor;
  Monitor.SetProgress("Opening", 5);
  Load(&Monitor);
  const Table Entries = Rows("SELECT id, parent_id, name, dns_name, object_guid, type, links_count, user_name, "
                             "password, mac_address, ip_address, created IS NOT NULL, last_modified IS NOT NULL "
                             "FROM network_entries");
  EXPECT_EQ(Entries, (Table{{"1", "-1", "Network", "NULL", "NULL", "0", "1", "NULL", "NULL", "NULL", "NULL", "1", "1"}}));
  EXPECT_EQ(Rows("SELECT id, parent_id, network_entry_id, name, link_view, created IS NOT NULL, last_modified "
                 "FROM network_entry_links"),
            (Table{{"1", "-1", "1", "NULL", "0", "1", "NULL"}}));
  // The monitor's own step comes first, then each model's step with its percentage.
  const std::vector<std::pair<std::string, double>> Expected = {{"Opening", 5},
                                                                {"Loading Alternate Credentials model...", 10},
                                                                {"Loading Machine Tree model...", 35},
                                                                {"Loading Custom Grouping model...", 65},
                                                                {"Loading Machine Queue models...", 75}};
  EXPECT_EQ(Monitor.Steps, Expected);

  // A second open finds the root and adds nothing.
  Manager->UnloadModels(nullptr);
  Tick();
  Load();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entries"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links"), "1");
  ASSERT_NE(Manager->GetNetworkRootEntry(), nullptr);
  EXPECT_EQ(Manager->GetNetworkRootEntry()->FindLink(lvMachineTree)->GetID(), 1);
}

TEST_F(InventoryTest, EntriesAreFoundAgainByTheSearchRulesOfTheirKind) {
  Load();
  BuildTree();
  // A machine added twice by name under its domain is one entry; under
  // another group, in other letters, it is another.
  EXPECT_EQ(Manager->AddEntry("PC12", Corp, false, false, netMachine, "", ""), PC12);
  TAbstractNetEntry* Other = Manager->AddEntry("pc12", Workgroup, false, false, netMachine, "", "");
  EXPECT_NE(Other, PC12);
  EXPECT_EQ(Other->GetParentEntry(), Workgroup);
  // An organisational unit without GUID is never found again.
  TAbstractNetEntry* Ou1 = Manager->AddEntry("Lab", Corp, false, false, netOrgUnit, "", "");
  TAbstractNetEntry* Ou2 = Manager->AddEntry("Lab", Corp, false, false, netOrgUnit, "", "");
  EXPECT_NE(Ou1, Ou2);
  // A child domain is found from the network root, whatever its depth.
  TAbstractNetEntry* Child = Manager->AddEntry("child", Corp, false, false, netGroup, "", "");
  // The group was added under Corp with no DNS name, yet a search from the network root with an
  // upper-case name finds it.
  EXPECT_EQ(Manager->FindEntry(Root, netGroup, "", "CHILD"), Child);
  // Each entry has its machine-tree link under its parent's.
  EXPECT_EQ(PC12->FindLink(lvMachineTree)->GetParentLink(), Sales->FindLink(lvMachineTree));
  EXPECT_EQ(Child->FindLink(lvMachineTree)->GetParentLink(), Corp->FindLink(lvMachineTree));
}

TEST_F(InventoryTest, ColumnsOfANewEntryAndOfItsFirstLink) {
  Load();
  BuildTree();
  // Made through the entries model directly, so the entry gets no link at all.
  TAbstractNetEntry* Entry =
      Manager->GetEntriesModel()->FindOrAddEntry("Bare", Root, netGroup, "", "", false, false);
  const QString Where = QStringLiteral(" FROM network_entries WHERE id=%1").arg(Entry->GetID());
  EXPECT_EQ(Rows("SELECT dns_name, object_guid, user_name, password, last_modified, links_count" + Where),
            (Table{{"NULL", "NULL", "NULL", "NULL", "NULL", "0"}}));
  // The first link raises links_count from 0 to 1 and stamps last_modified, which a bare entry
  // leaves NULL.
  Manager->EnsureBrowserLink(Entry);
  EXPECT_EQ(Rows("SELECT links_count, last_modified IS NOT NULL" + Where), (Table{{"1", "1"}}));
}

TEST_F(InventoryTest, MachineAddressesAndDisplayNames) {
  Load();
  BuildTree();
  DWORD Address = 0;
  // StrToIP puts the first octet in the low byte: 127 + 12 × 2^24 = 201326719, the number the
  // column holds.
  ASSERT_TRUE(StrToIP("127.0.0.12", Address));
  PC12->SetIPAddress(static_cast<std::int32_t>(Address));
  EXPECT_EQ(Value(QStringLiteral("SELECT ip_address FROM network_entries WHERE id=%1").arg(PC12->GetID())), "201326719");
  EXPECT_EQ(PC12->GetDisplayName(), "pc12.corp.test (127.0.0.12)");
  ASSERT_TRUE(StrToIP("10.0.0.200", Address));
  // With a last octet of 128 or more the signed value wraps: 10 + 200 × 2^24 = 3355443210, minus
  // 2^32 gives -939524086.
  EXPECT_EQ(static_cast<std::int32_t>(Address), -939524086);
  // -1 means no address: it is stored as NULL and the display name drops the bracketed address.
  PC12->SetIPAddress(-1);
  EXPECT_EQ(PC12->GetDisplayName(), "pc12.corp.test");
  EXPECT_EQ(Value(QStringLiteral("SELECT ip_address FROM network_entries WHERE id=%1").arg(PC12->GetID())), "NULL");

  // A stored address comes back with the machine; an unknown one as -1.
  PC11->SetIPAddress(201326719);
  PC12->SetMACAddress("00-1A-2B-3C-4D-12");
  const int PC11ID = PC11->GetID(), PC12ID = PC12->GetID();
  Manager->UnloadModels(nullptr);
  Tick();
  Load();
  auto* Again11 = static_cast<TMachineNetEntry*>(Manager->FindEntryByID(PC11ID));
  auto* Again12 = static_cast<TMachineNetEntry*>(Manager->FindEntryByID(PC12ID));
  ASSERT_TRUE(Again11 && Again12);
  EXPECT_EQ(Again11->GetIPAddress(), 201326719);
  EXPECT_EQ(Again12->GetIPAddress(), -1);
  EXPECT_EQ(Again12->GetMACAddress(), "00-1A-2B-3C-4D-12");
}

TEST_F(InventoryTest, ResolvingAMachineTriesItsDnsNameThenItsName) {
  // A hosts file inside the scoped machine root lists PC12's name but not its DNS name, and
  // neither of PC11's names.
  test::WriteFile(Machine / "drives/C/Windows/System32/drivers/etc/hosts", "127.0.0.12 PC12\n127.0.0.11 pc11.lab\n");
  Load();
  BuildTree();
  // The DNS name is missing from the hosts file, the name is there.
  EXPECT_EQ(PC12->ResolveIPAddress(), 0u);
  EXPECT_EQ(PC12->GetIPAddressText(), "127.0.0.12");
  // Neither is known.
  EXPECT_EQ(PC11->ResolveIPAddress(), 11001u);
  EXPECT_EQ(PC11->GetIPAddress(), -1);
  PC11->SetDNSName("pc11.lab");
  EXPECT_EQ(PC11->ResolveIPAddress(), 0u);
  EXPECT_EQ(PC11->GetIPAddressText(), "127.0.0.11");
}

TEST_F(InventoryTest, PasswordsAreStoredScrambledAndReadBack) {
  // The scramble is fixed hex text that depends on the key: the same password gives different text
  // under the two keys, and each round-trips with its own key.
  EXPECT_EQ(ScrambleNetEntryPassword("secret", NetEntryPasswordKeyDefault), "00DF9B082F15EF2DDBA947EF");
  EXPECT_EQ(ScrambleNetEntryPassword("secret", "{00000000-0000-0000-0000-000000000000}"), "00A4D023A911E7B6228875FE");
  for (const QString& Key : {NetEntryPasswordKeyDefault, QStringLiteral("{00000000-0000-0000-0000-000000000000}")})
    EXPECT_EQ(UnscrambleNetEntryPassword(ScrambleNetEntryPassword("secret", Key), Key), "secret");

  Load();
  BuildTree();
  // The user name is stored as given and the password scrambled with the default key, matching the
  // text checked above.
  Corp->SetCredentials("admin", "secret");
  EXPECT_EQ(Rows(QStringLiteral("SELECT user_name, password FROM network_entries WHERE id=%1").arg(Corp->GetID())),
            (Table{{"admin", "00DF9B082F15EF2DDBA947EF"}}));
  // A password that is not valid scrambled text, and a user name written around the model, to see
  // what a reload makes of them.
  Db().ExecSQL(QStringLiteral("UPDATE network_entries SET password='ZZZZ' WHERE id=%1").arg(Workgroup->GetID()));
  Db().ExecSQL(QStringLiteral("UPDATE network_entries SET user_name='bob' WHERE id=%1").arg(Workgroup->GetID()));
  const int CorpID = Corp->GetID(), WorkgroupID = Workgroup->GetID();
  Manager->UnloadModels(nullptr);
  Tick();
  Load();
  QString User, Password;
  ASSERT_TRUE(Manager->FindEntryByID(CorpID)->GetCredentials(User, Password));
  EXPECT_EQ(User, "admin");
  EXPECT_EQ(Password, "secret");
  // The entry still reports credentials: the user name comes back, and the unreadable password
  // becomes an empty string.
  ASSERT_TRUE(Manager->FindEntryByID(WorkgroupID)->GetCredentials(User, Password));
  EXPECT_EQ(User, "bob");
  EXPECT_EQ(Password, "");
}

// A test application whose registry manager is the XML one, over ServerAppRegistry.xml in
// CommonDataFolder, so the next test can write a setting.
class TKeyApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

TEST_F(InventoryTest, ThePasswordKeyIsASettingReadWhenTheModelIsMade) {
  const QString Zero = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
  CreateApplication<TKeyApplication>();
  // The key is written before the network manager is made; the old manager is freed and a new one
  // created to read it.
  Application()->Settings->WriteString("Security", "NetEntryPasswordKey", Zero);
  FreeNetworkManager();
  Manager = CreateNetworkManager();
  // Freeing the application before the check shows that the model kept the key it read when it was
  // created.
  FreeApplication();
  EXPECT_EQ(Manager->GetEntriesModel()->GetPasswordKey(), Zero);
  Load();
  BuildTree();
  Corp->SetCredentials("admin", "secret");
  // This matches the scramble computed with this key in the password test, not the one made with
  // the default key.
  EXPECT_EQ(Value(QStringLiteral("SELECT password FROM network_entries WHERE id=%1").arg(Corp->GetID())),
            "00A4D023A911E7B6228875FE");
  const int CorpID = Corp->GetID();
  Manager->UnloadModels(nullptr);
  Tick();
  Load();
  QString User, Password;
  ASSERT_TRUE(Manager->FindEntryByID(CorpID)->GetCredentials(User, Password));
  EXPECT_EQ(Password, "secret");
}

TEST_F(InventoryTest, ARowOfAnUnknownKindMakesNoNodeAndItsChildrenHangUnderTheRoot) {
  Load();
  // Type 7 is no kind the model builds a node for; the row is inserted directly, with a created
  // stamp.
  Db().ExecSQL("INSERT INTO network_entries (id, parent_id, name, type, links_count, created) "
               "VALUES (7, 1, 'odd', 7, 0, '2025-01-01T00:00:00.000')");
  Db().ExecSQL("INSERT INTO network_entries (id, parent_id, name, type, links_count, created) "
               "VALUES (8, 7, 'PC8', 3, 0, '2025-01-01T00:00:00.000')");
  Manager->UnloadModels(nullptr);
  Tick();
  Load();
  EXPECT_EQ(Manager->FindEntryByID(7), nullptr);
  TAbstractNetEntry* Orphan = Manager->FindEntryByID(8);
  ASSERT_NE(Orphan, nullptr);
  // With its parent skipped, the machine hangs under the entries model's own root, not under the
  // network root entry.
  EXPECT_EQ(Orphan->GetParent(), Manager->GetEntriesModel()->GetRoot());
  // The odd row still counts for the next id.
  EXPECT_EQ(Manager->AddEntry("NEW", Manager->GetNetworkRootEntry(), false, false, netGroup, "", "")->GetID(), 9);
}

}  // namespace

namespace {

// Enumerations running side by side reach the same machines: each machine
// becomes one entry with one machine-tree link, however the threads meet.
TEST_F(InventoryTest, EnumerationsSideBySideAddEachEntryOnce) {
  Load();
  Root = Manager->GetNetworkRootEntry();
  constexpr int kThreads = 4;
  constexpr int kMachines = 60;
  std::atomic<int> Ready{0};
  std::vector<std::thread> Enumerations;
  for (int t = 0; t < kThreads; ++t)
    Enumerations.emplace_back([&] {
      // Each thread registers with the fixture's threads manager before touching the inventory and
      // unregisters when it is done.
      Threads->RegisterThread();
      ++Ready;
      while (Ready < kThreads) std::this_thread::yield();
      TAbstractNetEntry* Group = Manager->AddEntry("WORKGROUP", Root, false, false, netGroup, "", "");
      for (int i = 0; i < kMachines; ++i)
        Manager->AddEntry(QStringLiteral("PC%1").arg(i), Group, false, false, netMachine, "", "");
      Threads->UnregisterThread();
    });
  for (std::thread& Enumeration : Enumerations) Enumeration.join();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entries WHERE type=1"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entries WHERE type=3"), std::to_string(kMachines));
  // Only types 1 and 3 count, which leaves the root's own link out: 60 machine links plus the
  // group's one link gives 61.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links l JOIN network_entries e ON e.id=l.network_entry_id "
                  "WHERE l.link_view=0 AND e.type IN (1, 3)"),
            std::to_string(kMachines + 1));
}

}  // namespace
