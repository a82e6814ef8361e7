// The commands that add machines by name, IP range and name mask, delete and
// clear links, and fill custom-grouping folders and machine queues.
#include <QtEndian>

#include <functional>

#include "TNetworkTreeCommands_Unit.h"
#include "TreeFixture.h"
#include "IPUtils_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TNetEntryActionMachine_Unit.h"
#include "win/NetworkApi.h"

using namespace tree_test;

namespace {

using Names = std::vector<std::string>;

// The progress of each machine as the command reports it.
template <typename Command>
class TRecording : public Command {
 public:
  using Command::Command;
  // Each report is recorded before it is forwarded, so the list keeps every step in call order.
  // Steps has to point at the test's vector before the command runs, because nothing here checks
  // it for null.
  void SetProgress(const QString& Text, double Percent) override {
    Steps->emplace_back(Text.toStdString(), Percent);
    Command::SetProgress(Text, Percent);
  }
  // Not owned. The vector belongs to the test and outlives the run, since Run deletes the command
  // straight after Execute.
  std::vector<std::pair<std::string, double>>* Steps = nullptr;
};

// Parses dotted text with StrToIP and returns the value exactly as StrToIP gives it, which is the
// form the range commands take. If the text does not parse, the test fails here and the value is
// 0.
std::uint32_t Address(const char* Text) {
  DWORD Value = 0;
  EXPECT_TRUE(StrToIP(QString::fromLatin1(Text), Value));
  return Value;
}

// Each case checks three things: the <number> token is matched in any letter case, numbers are
// padded to the digit count only when zeros is set, and a mask with no token or a first above last
// adds nothing yet still succeeds.
TEST_F(TreeTest, NameMasksNumberTheirMachines) {
  Load();
  const struct {
    const char* mask;
    int first, last, digits;
    bool zeros;
    Names expected;
  } cases[] = {
      {"pc<number>", 1, 3, 3, true, {"pc001", "pc002", "pc003"}},
      {"pc<NUMBER>", 8, 10, 3, false, {"pc8", "pc9", "pc10"}},
      {"lab-<Number>-x", 9, 10, 2, true, {"lab-09-x", "lab-10-x"}},
      {"pc", 1, 3, 3, true, {}},
      {"pc<NUMBER>", 5, 4, 3, true, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    // A fresh group per case (G1 to G5) keeps one case's machines out of the next case's
    // MachinesOf list.
    const QString group = QStringLiteral("G%1").arg(++n);
    auto outcome = Run(new TAddMachinesGroupCommand(group, c.mask, c.first, c.last, c.digits, c.zeros));
    // The message is streamed on failure, so a refused mask shows its reason.
    EXPECT_EQ(outcome.first, crcSuccess) << outcome.second;
    EXPECT_EQ(MachinesOf(group), c.expected);
  }
}

// MachinesOf lists machines by id. Equal lists therefore show that the reversed range adds the
// same names, in the same order, as the rising one.
TEST_F(TreeTest, AnIPRangeAddsTheSameMachinesInEitherOrder) {
  Load();
  EXPECT_EQ(Run(new TAddMachinesIPRangeCommand("UP", Address("127.0.0.11"), Address("127.0.0.13"))).first, crcSuccess);
  EXPECT_EQ(Run(new TAddMachinesIPRangeCommand("DOWN", Address("127.0.0.13"), Address("127.0.0.11"))).first,
            crcSuccess);
  const Names expected{"127.0.0.11", "127.0.0.12", "127.0.0.13"};
  EXPECT_EQ(MachinesOf("UP"), expected);
  EXPECT_EQ(MachinesOf("DOWN"), expected);
}

TEST_F(TreeTest, ProgressEndsAtOneHundredAndNoFurther) {
  Load();
  std::vector<std::pair<std::string, double>> steps;
  // A range of one address: the single report already reads 100.
  auto* one = new TRecording<TAddMachinesIPRangeCommand>("ONE", Address("127.0.0.9"), Address("127.0.0.9"));
  one->Steps = &steps;
  Run(one);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].first, "Adding '127.0.0.9' machine...");
  EXPECT_EQ(steps[0].second, 100);

  // Three machines step by 50: the third would land at 150.
  steps.clear();
  auto* three = new TRecording<TAddMachinesIPRangeCommand>("THREE", Address("127.0.1.1"), Address("127.0.1.3"));
  three->Steps = &steps;
  Run(three);
  ASSERT_EQ(steps.size(), 3u);
  // Three machines report 50, 100 and 100. The value is held at 100 rather than passing it.
  EXPECT_EQ(steps[0].second, 50);
  EXPECT_EQ(steps[1].second, 100);
  EXPECT_EQ(steps[2].second, 100);

  steps.clear();
  // A mask with digits 0 and no zeros, so names are m1 to m3. Its last report is still capped at
  // 100.
  auto* mask = new TRecording<TAddMachinesGroupCommand>("MASK", "m<NUMBER>", 1, 3, 0, false);
  mask->Steps = &steps;
  Run(mask);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[2].second, 100);

  steps.clear();
  // Adding machines by name reports before each machine rather than after.
  auto* names = new TRecording<TAddMachinesToDomainCommand>("NAMES", QStringList{"A", "B", "C", "D"});
  names->Steps = &steps;
  Run(names);
  ASSERT_EQ(steps.size(), 4u);
  // With four names the step is 25, so the reports run 0, 25, 50 and 75, and 100 is never reached.
  EXPECT_EQ(steps[0].second, 0);
  EXPECT_EQ(steps[3].second, 75);
}

TEST_F(TreeTest, OversizedRangesAndMasksAddNothing) {
  Load();
  // The count is taken before and after, so a command that added some machines and then failed
  // would also show up.
  const std::string before = Value("SELECT COUNT(*) FROM network_entries");
  TAbstractCommand* commands[] = {
      new TAddMachinesIPRangeCommand("ALL", Address("0.0.0.0"), Address("255.255.255.255")),
      new TAddMachinesIPRangeCommand("ALL", Address("10.0.0.0"), Address("10.1.0.0")),
      new TAddMachinesGroupCommand("ALL", "pc<NUMBER>", 1, 100000, 6, true),
      new TAddMachinesGroupCommand("ALL", "pc<NUMBER>", -2147483647 - 1, 2147483647, 0, false),
  };
  // Run executes and deletes each command, so every pointer in the array is used exactly once.
  for (TAbstractCommand* command : commands) {
    auto outcome = Run(command);
    EXPECT_EQ(outcome.first, crcError);
    EXPECT_EQ(outcome.second, "At most 65536 machines can be added at once.");
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entries"), before);
}

TEST_F(TreeTest, TheLargestRangeAndMaskStillRun) {
  Load();
  // The loop ends at the top of the address space and of the numbers.
  auto outcome = Run(new TAddMachinesIPRangeCommand("TOP", Address("255.255.255.254"), Address("255.255.255.255")));
  EXPECT_EQ(outcome.first, crcSuccess);
  EXPECT_EQ(MachinesOf("TOP"), (Names{"255.255.255.254", "255.255.255.255"}));
  // The same check for numbers: from 2147483646 the loop must stop at INT_MAX rather than
  // overflow.
  outcome = Run(new TAddMachinesGroupCommand("MAXINT", "m<NUMBER>", 2147483646, 2147483647, 0, false));
  EXPECT_EQ(outcome.first, crcSuccess);
  EXPECT_EQ(MachinesOf("MAXINT"), (Names{"m2147483646", "m2147483647"}));
}

TEST_F(TreeTest, LeadingZerosStopAtTheNameColumn) {
  Load();
  // A digit count of INT_MAX asks for far more zeros than a name can hold.
  auto outcome = Run(new TAddMachinesGroupCommand("WIDE", "pc<NUMBER>", 1, 2, 2147483647, true));
  EXPECT_EQ(outcome.first, crcSuccess);
  const Names names = MachinesOf("WIDE");
  ASSERT_EQ(names.size(), 2u);
  // The padding is cut so the whole name is 80 characters: 2 for "pc", 77 zeros and 1 for the
  // digit, which makes 80.
  EXPECT_EQ(names[0], "pc" + std::string(77, '0') + "1");
  EXPECT_EQ(names[1].size(), 80u);
}

TEST_F(TreeTest, AMachineAlreadyInTheGroupIsNeitherMovedNorRenamed) {
  Load();
  BuildTree();
  const int pc11 = PC11->GetID(), pc12 = PC12->GetID();
  // "workgroup" and "pc11" differ from the stored names only in letter case. PC13 is new and lands
  // beside PC11.
  EXPECT_EQ(Run(new TAddMachinesToDomainCommand("workgroup", {"pc11", "PC13"})).first, crcSuccess);
  // PC12 already lives under Sales inside CORP. Adding it to CORP must leave it where it is.
  EXPECT_EQ(Run(new TAddMachinesToDomainCommand("CORP", {"pc12"})).first, crcSuccess);
  // The stored name keeps its upper case and its parent id is unchanged, so the existing entry was
  // neither renamed nor moved.
  EXPECT_EQ(Value(QStringLiteral("SELECT name || '/' || parent_id FROM network_entries WHERE id=%1").arg(pc11)),
            "PC11/" + std::to_string(Workgroup->GetID()));
  EXPECT_EQ(Value(QStringLiteral("SELECT name || '/' || parent_id FROM network_entries WHERE id=%1").arg(pc12)),
            "PC12/" + std::to_string(Sales->GetID()));
  EXPECT_EQ(MachinesOf("WORKGROUP"), (Names{"PC11", "PC13"}));
  // The count of type-1 rows shows that the lower-case group name did not create a second group.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entries WHERE type=1"), "2");
}

TEST_F(TreeTest, AddedMachinesWaitForTheirDataCollectionOnlyOnce) {
  Load();
  BuildTree();
  PC11->NeedsDataCollection = false;
  auto* command = new TAddMachinesToDomainCommand("WORKGROUP", {"PC11", "PC14", "PC14"});
  // Executed directly instead of through Run, so GetAdded can still be read before the command is
  // deleted.
  command->Execute();
  // PC11 already existed and the second PC14 is a duplicate, so only one new machine is listed for
  // data collection.
  ASSERT_EQ(command->GetAdded().size(), 1);
  EXPECT_EQ(command->GetAdded()[0]->GetName(), "PC14");
  delete command;
}

TEST_F(TreeTest, CustomGroupingFoldersAreFoundByNameWithoutCase) {
  Load();
  BuildTree();
  // The first call creates the top-level folder "lab". The second call, named "Lab", finds the
  // same folder, and adding PC11 to it again adds no second link.
  EXPECT_EQ(Run(new TAddToCustomGroupingCommand(QVariant(QStringLiteral("lab")), {PC11})).first, crcSuccess);
  EXPECT_EQ(Run(new TAddToCustomGroupingCommand(QVariant(QStringLiteral("Lab")), {PC12, PC11})).first, crcSuccess);
  // Only one root folder exists, and it keeps the spelling of the first call.
  EXPECT_EQ(Rows("SELECT name FROM network_entry_links WHERE link_view=1 AND parent_id=-1"),
            (std::vector<Names>{{"lab"}}));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=1 AND parent_id<>-1"), "2");

  // An integer names the folder by its link id.
  TLinkTreeNode* lab = PC11->FindLink(lvCustomGrouping)->GetParentLink();
  // A QVariant holding an int is taken as a link id rather than a name. Here it is the id of the
  // folder that PC11 now sits in.
  EXPECT_EQ(Run(new TAddToCustomGroupingCommand(QVariant(lab->GetID()), {Corp})).first, crcSuccess);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=1 AND parent_id<>-1"), "3");

  // Both a link id that does not exist and a null QVariant fail, and neither creates a folder.
  for (const QVariant& parent : {QVariant(987654), QVariant()}) {
    auto outcome = Run(new TAddToCustomGroupingCommand(parent, {PC11}));
    EXPECT_EQ(outcome.first, crcError);
    EXPECT_EQ(outcome.second, "Unable to create parent Custom Grouping node.");
  }
}

TEST_F(TreeTest, ClearingTheMachineTreeLeavesTheNetworkRoot) {
  Load();
  BuildTree();
  EXPECT_EQ(Run(new TClearNetworkLinksModelCommand(Manager->GetMachineTreeModel())).first, crcSuccess);
  // Only the root's link is left in view 0; every group and machine link under it is gone.
  EXPECT_EQ(Rows("SELECT network_entry_id FROM network_entry_links WHERE link_view=0"),
            (std::vector<Names>{{std::to_string(Root->GetID())}}));
}

TEST_F(TreeTest, DeletingLinksTakesTheirSubtrees) {
  Load();
  BuildTree();
  TLinkTreeNode* corp = Corp->FindLink(lvMachineTree);
  // Deleting CORP's link takes Sales and the machines below it along with it.
  EXPECT_EQ(Run(new TDeleteNetworkLinksCommand({corp})).first, crcSuccess);
  // Ordering by link id shows the survivors in creation order: the root, WORKGROUP and PC11.
  EXPECT_EQ(Rows("SELECT e.name FROM network_entry_links l JOIN network_entries e ON e.id=l.network_entry_id "
                 "WHERE l.link_view=0 ORDER BY l.id"),
            (std::vector<Names>{{"Network"}, {"WORKGROUP"}, {"PC11"}}));
}

TEST_F(TreeTest, AddingToAMachineQueueMakesTheQueue) {
  Load();
  BuildTree();
  // The task must be stored first; without it the command refuses, as the next test shows.
  StoreTask(7);
  ASSERT_EQ(Manager->FindMachineQueue(7), nullptr);
  EXPECT_EQ(Run(new TAddToMachineQueueCommand(7, {PC11, PC12})).first, crcSuccess);
  ASSERT_NE(Manager->FindMachineQueue(7), nullptr);
  // View 107 is checked for both machines' links, since the queue is created by this command.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=107"), "2");
}

// A task the database does not hold (gone with a switch of the database
// since the call, or never made) gets no queue: its ID may be the next
// task's.
TEST_F(TreeTest, ATaskTheDatabaseDoesNotHoldGetsNoQueue) {
  Load();
  BuildTree();
  // No StoreTask here, so task 7 is unknown to the open database.
  const auto [Code, Message] = Run(new TAddToMachineQueueCommand(7, {PC11, PC12}));
  EXPECT_EQ(Code, crcError);
  EXPECT_EQ(Message, "There is no task with the ID 7 in the open database.");
  // The failed command leaves neither a queue nor any links behind.
  EXPECT_EQ(Manager->FindMachineQueue(7), nullptr);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=107"), "0");
}

// Queued commands hold what they act on until they run; meanwhile a client
// may clear the trees and the next refresh tick frees the entries. Each
// command then finds its entries gone: a machine's result is an error with
// the system's text for ERROR_NOT_FOUND, and nothing reads freed memory (the
// sanitizer build reports any read).
TEST_F(TreeTest, AMachineQueueCommandFindsItsMachineGoneAfterTheTreeIsCleared) {
  Load();
  BuildTree();
  // The queue is filled through the manager directly, because this path does not look up the task.
  Manager->AddMachinesToMachineQueue(7, {PC11});
  QList<TAbstractNetEntry*> Queued;
  ASSERT_EQ(Manager->GetMachineQueueEntries(7, Queued), 1);
  // The remote machine wrapper is made while PC11 still exists, and the resolve command is built
  // from it before anything is freed.
  auto Machines = ActionMachinesOf(std::vector<TAbstractNetEntry*>(Queued.begin(), Queued.end()));
  IRemoteMachine* Machine = Machines.front().get();
  auto* Resolve = new TResolveMachineIPCommand(Machine);

  Manager->DeleteMachineQueue(7);
  Manager->GetMachineTreeModel()->DeleteAll();
  // The tick frees entries that no longer have a link; the database count confirms that PC11 has
  // gone.
  Tick();
  ASSERT_EQ(Value("SELECT COUNT(*) FROM network_entries WHERE name='PC11'"), "0");

  const auto [Code, Message] = Run(Resolve);
  EXPECT_EQ(Code, crcError);
  EXPECT_NE(Message.find(SysErrorText(ERROR_NOT_FOUND).toStdString()), std::string::npos) << Message;
  EXPECT_NE(Message.find("PC11"), std::string::npos) << Message;
  // After the entry is freed, each query either reports ERROR_NOT_FOUND or returns a neutral
  // value. The name stays readable as "PC11", so messages can still name the machine.
  EXPECT_EQ(Machine->CheckPresent(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(Machine->ResolveIPAddress(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(Machine->GetName(), QStringLiteral("PC11"));
  EXPECT_EQ(Machine->GetIPAddress(), UnknownIPAddress);
  QString User, Password;
  EXPECT_FALSE(Machine->FindAlternateCredentials(User, Password));
  auto* Mac = dynamic_cast<IMachineMACAddress*>(Machine);
  // Setting a MAC address on a freed machine has no effect, so reading it afterwards gives an
  // empty string.
  Mac->SetMACAddress(QStringLiteral("00-1A-2B-3C-4D-11"));
  EXPECT_TRUE(Mac->GetMACAddress().isEmpty());
  EXPECT_TRUE(static_cast<TNetEntryRemoteMachine*>(Machine)->GetGroupName().isEmpty());
}

// One command that holds PC11 (and possibly PC12) before PC11 is freed, together with the link
// count expected afterwards.
struct TFreedCase {
  const char* Name;
  // Called before PC11 is deleted, so the command captures pointers that become stale during the
  // test.
  std::function<TAbstractCommand*(TAbstractNetEntry* PC11, TAbstractNetEntry* PC12)> Make;
  const char* LinksAfter;  // machine links of the custom grouping and queue 7 after the run
};

class FreedEntriesTest : public TreeTest, public ::testing::WithParamInterface<TFreedCase> {};

TEST_P(FreedEntriesTest, QueuedTreeCommandsLeaveOutWhatWasFreedMeanwhile) {
  Load();
  BuildTree();
  // Task 7 is stored so the queue command can succeed for whichever machine is left.
  StoreTask(7);
  TAbstractCommand* Command = GetParam().Make(PC11, PC12);
  // PC11 leaves the machine tree, and with its last link the inventory.
  Manager->DeleteEntry(PC11->FindLink(lvMachineTree));
  Tick();
  ASSERT_EQ(Value("SELECT COUNT(*) FROM network_entries WHERE name='PC11'"), "0");
  // Each command still succeeds; it skips the freed machine instead of failing the whole run.
  EXPECT_EQ(Run(Command).first, crcSuccess);
  // This counts machine links in the custom grouping and queue views. Queue and folder each keep
  // only PC12, giving 1. Deleting PC11's link adds nothing, giving 0.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links l JOIN network_entries e ON e.id=l.network_entry_id "
                  "WHERE l.link_view IN (1, 107) AND e.type=3"),
            GetParam().LinksAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FreedEntriesTest,
    ::testing::Values(
        TFreedCase{"AddToMachineQueue",
                   [](TAbstractNetEntry* PC11, TAbstractNetEntry* PC12) -> TAbstractCommand* {
                     // Queue 7 gets PC12 only.
                     return new TAddToMachineQueueCommand(7, {PC11, PC12});
                   },
                   "1"},
        TFreedCase{"AddToFolder",
                   [](TAbstractNetEntry* PC11, TAbstractNetEntry* PC12) -> TAbstractCommand* {
                     // The folder "Lab" is created and gets PC12 only.
                     return new TAddToCustomGroupingCommand(QVariant(QStringLiteral("Lab")), {PC11, PC12});
                   },
                   "1"},
        TFreedCase{"DeleteLinks",
                   [](TAbstractNetEntry* PC11, TAbstractNetEntry*) -> TAbstractCommand* {
                     // The link is taken before PC11 is deleted, so the command holds a link that
                     // gets freed.
                     return new TDeleteNetworkLinksCommand({PC11->FindLink(lvMachineTree)});
                   },
                   "0"}),
    [](const ::testing::TestParamInfo<TFreedCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
