// Wake On LAN: the datagrams of each address-forming method as loopback
// listeners receive them, the machine's result, and the master command's
// paced groups and status reporters.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "ActionsTestSupport.h"
#include "SimNetwork.h"
#include "TBaseActionMasterCommand_Unit.h"
#include "TLockGuard_Unit.h"

namespace {

// The MAC as six raw bytes, the same value as PC20's adapters entry "00-11-22-33-44-55"; Drain
// builds the expected magic packet from it.
const std::string kMac("\x00\x11\x22\x33\x44\x55", 6);

// UDP sockets on one port at several loopback addresses.
class Listeners {
 public:
  // Every socket binds the port found so far. The first binds port 0 so the kernel picks one,
  // getsockname reads it back, and later addresses bind that same port, so one UDPPort setting
  // reaches every listener.
  explicit Listeners(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
      int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(port_);
      inet_pton(AF_INET, address.c_str(), &at.sin_addr);
      // A failed bind (for example, an address the host does not have) throws, so the fixture's
      // SetUp fails before any test runs.
      if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) throw std::runtime_error("bind " + address);
      socklen_t length = sizeof at;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
      port_ = ntohs(at.sin_port);
      // fds_ and names_ grow together, so index i in Drain names the address that socket i is
      // bound to.
      fds_.push_back({fd, POLLIN, 0});
      names_.push_back(address);
    }
  }
  ~Listeners() {
    for (auto& p : fds_) ::close(p.fd);
  }
  std::uint16_t port() const { return port_; }
  // "address:length:ok" for each datagram, in arrival order, until quiet.
  std::vector<std::string> Drain(int quietMs = 300) {
    std::vector<std::string> got;
    // Each poll waits up to quietMs. The loop ends once a whole quiet period passes with no
    // datagram, or poll fails. Within one round, datagrams are listed in fds_ order, not strictly
    // in send order.
    while (::poll(fds_.data(), fds_.size(), quietMs) > 0) {
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (!(fds_[i].revents & POLLIN)) continue;
        char data[512];
        ssize_t n = ::recv(fds_[i].fd, data, sizeof data, 0);
        // A failed recv gives an empty packet classed as "other", while the printed length still
        // shows n.
        std::string packet(data, n > 0 ? static_cast<std::size_t>(n) : 0);
        // The magic packet is 6 bytes of 0xFF and then the MAC 16 times: 6 + 16×6 = 102 bytes,
        // which is the ":102:magic" the tests expect.
        std::string expected(6, '\xFF');
        for (int k = 0; k < 16; ++k) expected += kMac;
        got.push_back(names_[i] + ":" + std::to_string(n) + (packet == expected ? ":magic" : ":other"));
      }
    }
    return got;
  }

 private:
  std::vector<pollfd> fds_;
  std::vector<std::string> names_;
  std::uint16_t port_ = 0;
};

class WakeOnLan : public ::testing::Test {
 protected:
  void SetUp() override {
    admin.emplace(net.Root("ADMIN"));
    server.emplace();
    // Listeners sit at the subnet's .255, at PC20's .20 and at loopback. Their shared port goes to
    // "WOL Configuration"/"UDPPort" so the action sends there.
    listeners.emplace(std::vector<std::string>{net.Address(255), net.Address(20), "127.0.0.1"});
    server->SetInteger("WOL Configuration", "UDPPort", listeners->port());
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp.
    listeners.reset();
    server.reset();
    admin.reset();
  }
  // Each call builds new params from the fixture's record and a new action, so preference changes
  // between two Run calls are read afresh.
  TCMDResult Run(test::TTestMachine& machine) {
    TSendWOLActionParams params;
    params.Initialize(TActionParamsSource(static_cast<const TBaseTaskParams*>(&record)));
    TSendWOLAction action(&params, &machine);
    action.Execute();
    return action.Result;
  }

  // ADMIN at .10 and PC20 at .20, whose adapter matches kMac.
  test::SimNetwork net{"[machine ADMIN]\naddress = {net}.10\nadapters = 00-1A-2B-3C-4D-10\n"
                       "[machine PC20]\naddress = {net}.20\nadapters = 00-11-22-33-44-55\n",
                       false};
  // Held in optionals so SetUp and TearDown decide the order of construction and destruction.
  std::optional<test::OnMachine> admin;
  std::optional<test::ServerScope> server;
  std::optional<Listeners> listeners;
  TShutdownParams record;
};

TEST_F(WakeOnLan, DefaultsSendSubnetUnicastAndDirectedBroadcast) {
  test::TTestMachine pc20(QStringLiteral("PC20"), QStringLiteral("00-11-22-33-44-55"));
  TCMDResult result = Run(pc20);
  EXPECT_EQ(result.Code, crcSuccess);
  EXPECT_EQ(result.Message, QStringLiteral("Broadcast results:  Local subnet broadcast: succeeded; Unicast (%1): "
                                           "succeeded; Directed broadcast (%2): succeeded;")
                                .arg(QString::fromStdString(net.Address(20)), QString::fromStdString(net.Address(255))));
  // Three datagrams, one per default method: the subnet broadcast to .255, the unicast to .20, and
  // the directed broadcast to .255 again.
  EXPECT_EQ(listeners->Drain(), (std::vector<std::string>{net.Address(255) + ":102:magic",
                                                          net.Address(20) + ":102:magic",
                                                          net.Address(255) + ":102:magic"}));
}

TEST_F(WakeOnLan, UnresolvableMachineSendsOnlyTheSubnetBroadcast) {
  // A hosts file naming only localhost leaves PC20 unresolvable. Unicast and directed broadcast
  // both fail, and only the subnet broadcast is sent, so the result is a warning.
  std::ofstream(net.Root("ADMIN") / "drives/C/Windows/System32/drivers/etc/hosts") << "127.0.0.1 localhost\n";
  test::TTestMachine pc20(QStringLiteral("PC20"), QStringLiteral("00-11-22-33-44-55"));
  TCMDResult result = Run(pc20);
  EXPECT_EQ(result.Code, crcWarning);
  EXPECT_EQ(result.Message, QStringLiteral("Broadcast results:  Local subnet broadcast: succeeded; Unicast, Directed "
                                           "broadcast: failed (Can't resolve machine IP Address. No such host is known. "
                                           "Error Code: 11001.);"));
  EXPECT_EQ(listeners->Drain(), std::vector<std::string>{net.Address(255) + ":102:magic"});
}

TEST_F(WakeOnLan, InternetBroadcastAndAnInvalidMask) {
  server->prefs->SetBooleanPreference(QStringLiteral("WOL Configuration"), QStringLiteral("UseInternetBroadcast"), true);
  test::TTestMachine pc20(QStringLiteral("PC20"), QStringLiteral("00-11-22-33-44-55"));
  TCMDResult result = Run(pc20);
  EXPECT_EQ(result.Code, crcSuccess);
  EXPECT_TRUE(result.Message.endsWith(QStringLiteral("succeeded; Internet broadcast (0.0.0.0): succeeded;")))
      << result.Message.toStdString();
  auto got = listeners->Drain();
  // Sorted so the checks do not depend on which socket poll reports first.
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "127.0.0.1:102:magic");

  server->prefs->SetBooleanPreference(QStringLiteral("WOL Configuration"), QStringLiteral("UseInternetBroadcast"), false);
  // An unparsable mask makes only the directed broadcast fail, leaving two datagrams: the subnet
  // broadcast and the unicast.
  server->prefs->SetStringPreference(QStringLiteral("WOL Configuration"), QStringLiteral("DirectedBroadcastMask"),
                                     QStringLiteral("x"));
  result = Run(pc20);
  EXPECT_EQ(result.Code, crcWarning);
  EXPECT_TRUE(result.Message.endsWith(QStringLiteral("succeeded; Directed broadcast: failed (IP address is invalid);")))
      << result.Message.toStdString();
  EXPECT_EQ(listeners->Drain().size(), 2u);
}

TEST_F(WakeOnLan, NothingIsSentWithoutAMacOrAMethod) {
  // An empty MAC stops the action with an error before any datagram is sent.
  test::TTestMachine unknown(QStringLiteral("PC20"), QString());
  TCMDResult result = Run(unknown);
  EXPECT_EQ(result.Code, crcError);
  EXPECT_EQ(result.Message, QStringLiteral("Cannot perform Wake On LAN take over 'PC20' Machine, because its MAC "
                                           "address is not available. Perform 'Retrieve MAC Address' to retrieve the "
                                           "MAC address first."));
  // With all three address-forming methods off, the action errors out. The final Drain covers both
  // runs, and neither sends anything.
  for (const char* method : {"UseSubnetBroadcast", "UseUnicast", "UseDirectedBroadcast"})
    server->prefs->SetBooleanPreference(QStringLiteral("WOL Configuration"), QString::fromLatin1(method), false);
  test::TTestMachine pc20(QStringLiteral("PC20"), QStringLiteral("00-11-22-33-44-55"));
  result = Run(pc20);
  EXPECT_EQ(result.Code, crcError);
  EXPECT_TRUE(result.Message.startsWith(QStringLiteral(
      "Wake On LAN operation cannot be performed, because none of broadcast address forming methods is selected.")));
  EXPECT_TRUE(listeners->Drain().empty());
}

// --- the master command ---

// Records the order of events of a run.
struct Journal {
  // Add is called both from machine commands and from the master's progress texts, so the mutex
  // orders the writes into Lines.
  std::mutex Lock;
  std::vector<std::string> Lines;
  void Add(const std::string& line) {
    std::lock_guard guard(Lock);
    Lines.push_back(line);
  }
};

// A machine's command: its start and end go to the journal.
class TJournalCommand : public TCompositeCommand {
 public:
  TJournalCommand(Journal& J, IRemoteMachine* Machine, TBaseActionParams* Params)
      : TCompositeCommand(Machine->GetName()), J(J) {
    AddCommand(new TSendWOLAction(static_cast<TSendWOLActionParams*>(Params), Machine), rcAfterSuccess);
  }
  // The journal gets "start" before and "end" after the composite runs its WOL child, so Shape can
  // count each group's machines and see whether they all finished.
  TCMDResult* DoExecute() override {
    J.Add("start " + Name.toStdString());
    TCMDResult* result = TCompositeCommand::DoExecute();
    J.Add("end " + Name.toStdString());
    return result;
  }
  Journal& J;
};

class TJournalFactory : public IShutdownCommandProvider {
 public:
  explicit TJournalFactory(Journal& J) : J(J) {}
  // Only per-machine commands are supplied; a master request yields nullptr.
  TBaseActionMasterCommand* CreateMasterCommand(const QString&, std::int32_t, const TActionParamsSource&,
                                                const QString&) override {
    return nullptr;
  }
  TAbstractCommand* CreateMachineCommand(std::int32_t, const QString&, IRemoteMachine* Machine,
                                         TBaseActionParams* Params) override {
    return new TJournalCommand(J, Machine, Params);
  }
  Journal& J;
};

class TPacedMaster : public TWOLActionMasterCommand {
 public:
  TPacedMaster(Journal& J, TBaseActionParams* Params, bool CancelWhileWaiting)
      : TWOLActionMasterCommand(QStringLiteral("Wake On LAN"), atWakeOnLAN, QString(), Params),
        J(J),
        CancelWhileWaiting(CancelWhileWaiting) {}
  // Only countdown texts beginning with "Waiting" go to the journal. With CancelWhileWaiting, the
  // first wait cancels the monitor, so the later groups end as cancelled.
  void SetProgress(const QString& Text, double Percent) override {
    if (Text.startsWith(QStringLiteral("Waiting"))) {
      J.Add(Text.toStdString());
      if (CancelWhileWaiting) GetProgressMonitor()->Cancel();
    }
    TWOLActionMasterCommand::SetProgress(Text, Percent);
  }
  void AfterExecute() override {
    // Done is copied first because the base AfterExecute frees this command; the event is set only
    // after logging, so the log is complete when RunFive wakes.
    HANDLE done = Done;
    TWOLActionMasterCommand::AfterExecute();  // logs and frees the command
    SetEvent(done);
  }
  Journal& J;
  bool CancelWhileWaiting;
  HANDLE Done = nullptr;
};

class WakeOnLanPacing : public WakeOnLan {
 protected:
  // Runs five machines, all named PC20, so each resolves to .20 and each send reaches three
  // listeners: 5 × 3 = 15 datagrams.
  std::vector<std::string> RunFive(int inGroup, int delay, bool cancel) {
    server->SetInteger("WOL Power Peaks", "MachinesInGroup", inGroup);
    server->SetInteger("WOL Power Peaks", "PeakDelay", delay);
    TJournalFactory factory(journal);
    SetShutdownCommandProvider(&factory);
    std::vector<std::unique_ptr<test::TTestMachine>> machines;
    std::vector<IRemoteMachine*> list;
    for (int i = 1; i <= 5; ++i) {
      machines.push_back(std::make_unique<test::TTestMachine>(QStringLiteral("PC20"), QStringLiteral("00-11-22-33-44-55")));
      machines.back()->Name = QStringLiteral("PC20");
      list.push_back(machines.back().get());
    }
    // Each machine's command is named after its machine: number them.
    auto* params = new TSendWOLActionParams();
    params->Initialize(TActionParamsSource(static_cast<const TBaseTaskParams*>(&record)));
    auto* master = new TPacedMaster(journal, params, cancel);
    master->SetMachines(list, true);
    // A manual event that TPacedMaster::AfterExecute sets. It is kept in a local, since the master
    // is freed before the wait returns.
    master->Done = CreateManualEvent(false);
    HANDLE done = master->Done;
    server->operations->ExecuteOperation(master, false);
    EXPECT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
    CloseHandle(done);
    // The provider is cleared before the factory on this stack frame goes away.
    SetShutdownCommandProvider(nullptr);
    return journal.Lines;
  }
  Journal journal;
};

// The journal as groups: the machines started and ended between two waits,
// and the countdown texts of each wait.
struct Groups {
  std::vector<int> Machines;
  std::vector<std::vector<std::string>> Waits;
  bool Complete = true;  // every group ended before the wait after it
};
// A run of consecutive "Waiting" lines is one wait; its first line closes the current group. For
// example, start, start, end, end, W, W, start, end gives Machines {2,1}, Waits {{W,W}} and
// Complete true.
Groups Shape(const std::vector<std::string>& lines) {
  Groups groups;
  int started = 0, ended = 0;
  bool waiting = false;
  for (const std::string& line : lines) {
    if (line.rfind("Waiting", 0) == 0) {
      if (!waiting) {
        groups.Machines.push_back(started);
        groups.Complete = groups.Complete && started == ended;
        started = ended = 0;
        groups.Waits.emplace_back();
      }
      waiting = true;
      groups.Waits.back().push_back(line);
      continue;
    }
    waiting = false;
    (line.rfind("start", 0) == 0 ? started : ended)++;
  }
  // The group after the last wait, or the only group when there was no wait.
  groups.Machines.push_back(started);
  groups.Complete = groups.Complete && started == ended;
  return groups;
}

TEST_F(WakeOnLanPacing, GroupsWaitForTheGroupBeforeAndThePeakDelay) {
  Groups groups = Shape(RunFive(2, 500, false));
  // Five machines in groups of two give 2, 2, 1, with a wait between each pair of groups.
  EXPECT_EQ(groups.Machines, (std::vector<int>{2, 2, 1}));
  EXPECT_TRUE(groups.Complete);
  // A 500 ms delay counts down in 100 ms steps: 400, 300, 200, 100, then 0.
  const std::vector<std::string> countdown = {"Waiting for timeout (400 ms)...", "Waiting for timeout (300 ms)...",
                                              "Waiting for timeout (200 ms)...", "Waiting for timeout (100 ms)...",
                                              "Waiting for timeout (0 ms)..."};
  EXPECT_EQ(groups.Waits, (std::vector<std::vector<std::string>>{countdown, countdown}));
  EXPECT_EQ(listeners->Drain().size(), 15u);
  // The first log record sums up the run: five items, all successful.
  EXPECT_EQ(test::TRecordingLog::Take().first(),
            QStringLiteral("1|-1|0|Wake On LAN|Processed: 5 items (Successful: 5, Warnings: 0, Errors: 0, Cancel: 0)"));
}

TEST_F(WakeOnLanPacing, OddDelaysAndMachineByMachine) {
  // MachinesInGroup 0 gives groups of one, so there are five groups and four waits.
  Groups groups = Shape(RunFive(0, 250, false));
  EXPECT_EQ(groups.Machines, (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_TRUE(groups.Complete);
  // 250 ms counts 150, then 50, then is clamped to 0.
  const std::vector<std::string> countdown = {"Waiting for timeout (150 ms)...", "Waiting for timeout (50 ms)...",
                                              "Waiting for timeout (0 ms)..."};
  EXPECT_EQ(groups.Waits, std::vector<std::vector<std::string>>(4, countdown));
}

TEST_F(WakeOnLanPacing, NoDelayStartsAllAtOnce) {
  auto lines = RunFive(2, 0, false);
  // With PeakDelay 0 there is no wait text at all, yet all 15 datagrams are still sent.
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("Waiting", 0), std::string::npos);
  EXPECT_EQ(listeners->Drain().size(), 15u);
}

TEST_F(WakeOnLanPacing, CancelledWhileWaitingTheRestEndCanceled) {
  RunFive(2, 500, true);
  QStringList log = test::TRecordingLog::Take();
  ASSERT_FALSE(log.isEmpty());
  // Cancelling at the first wait leaves the first group's two machines successful and counts the
  // remaining three as Cancel.
  EXPECT_EQ(log.first(),
            QStringLiteral("1|-1|1|Wake On LAN|Processed: 5 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 3)"));
}

}  // namespace
