// The network wizards and the custom grouping wizard end to end: Tarnhub.exe
// as ADMIN's service in WORKGROUP with three targets, client-probe on ADMIN
// showing the network trees and starting each wizard as the main window
// does, driven through the automation channel. The trees tell what the
// server made of each request.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <pwd.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "ProbeSession.h"
#include "ProgramFolder.h"
#include "ServerProcess.h"
#include "SimNetwork.h"
#include "TestFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using probe::Eventually;
using probe::Json;
using probe::TProbe;

namespace {

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
workgroup = WORKGROUP
accounts = admin:Secret1:admin

[machine PC1]
address = {net}.11
workgroup = WORKGROUP

[machine PC2]
address = {net}.12
workgroup = WORKGROUP

[machine PC3]
address = {net}.13
workgroup = WORKGROUP
bits = 32
)";

const char kWizard[] = "window:WizardForm";

class NetworkWizards : public test::TAdminServiceSuite<kNetwork> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Service("start"));
    ASSERT_TRUE(probe::StartProbe(probe, CLIENT_PROBE, folder, automation.path()));
    probe->Line("show NetworkTrees");
    ASSERT_TRUE(probe->Process().WaitFor("ok show")) << probe->Output();
  }
  void TearDown() override { probe.reset(); }

  // Starts a wizard by its probe line and waits for its window.
  void Open(const std::string& Wizard, const std::string& Caption) {
    probe->Line("show " + Wizard);
    ASSERT_TRUE(probe->Wait(kWizard, {"title=" + Caption})) << Json(probe->State());
  }
  void Finish() {
    ASSERT_EQ(Send("click WizardForm:btnFinish"), "ok");
    ASSERT_TRUE(probe->Wait(kWizard, {}, nullptr, true)) << Json(probe->State());
  }
  std::string Send(const std::string& Line) { return probe->Send(Line); }
  std::string Type(const std::string& Name, const std::string& Text) {
    return Send("text WizardForm:" + Name + " " + uidrive::Quote(Text));
  }
  QJsonObject Widget(const std::string& Name) { return probe->Widget("widget:WizardForm:" + Name); }
  bool Enabled(const std::string& Name) { return Widget(Name)[QStringLiteral("enabled")].toBool(); }
  // Until the wizard's button is (not) enabled.
  bool WaitEnabled(const std::string& Name, bool Wanted) {
    return probe->Wait("widget:WizardForm:" + Name, {std::string("enabled=") + (Wanted ? "true" : "false")});
  }

  // A tree of the host window as "A[B C[D]] E": each node's name, its
  // children in brackets.
  std::string Tree(const std::string& Name) {
    return uidrive::Outline(probe->Widget("widget:ClientProbeHost:" + Name)[QStringLiteral("rows")].toArray());
  }
  bool WaitTree(const std::string& Name, const std::string& Part) {
    return Eventually([&] { return Tree(Name).find(Part) != std::string::npos; });
  }

  std::u16string ClientLog() {
    const passwd* user = getpwuid(geteuid());
    return test::ReadUtf16(net->Root("ADMIN") / "drives" / "C" / "Users" / (user ? user->pw_name : "") / "AppData" /
                           "Roaming" / "Quorlin" / "Dusklane" / "v5" / "ClientLog.txt");
  }

  test::TempFolder automation{"dusklane-wizards"};
  std::unique_ptr<TProbe> probe;
};

TEST_F(NetworkWizards, ScanAndAddMachines) {
  // Finish on the choice page scans the whole network.
  Open("EnumerationWizard", "Network Enumeration Wizard");
  ASSERT_TRUE(probe->Wait("widget:WizardForm:lbTitle", {"text=Welcome to the Enumeration Wizard"}));
  EXPECT_FALSE(Enabled("btnFinish"));
  ASSERT_EQ(Send("click WizardForm:btnNext"), "ok");
  ASSERT_TRUE(probe->Wait("widget:WizardForm:rbScanNetwork", {"visible=true", "checked=true"}));
  ASSERT_TRUE(WaitEnabled("btnFinish", true));
  Finish();
  ASSERT_TRUE(WaitTree("NetworkBrowser", "WORKGROUP[")) << Tree("NetworkBrowser");
  for (const char* target : {"PC1", "PC2", "PC3"})
    EXPECT_TRUE(WaitTree("NetworkBrowser", target)) << Tree("NetworkBrowser");

  // Scan Network on WORKGROUP: the group is chosen and ticked; with none
  // ticked the wizard cannot finish.
  ASSERT_EQ(Send("select ClientProbeHost:NetworkBrowser WORKGROUP"), "ok");
  ASSERT_TRUE(probe->Wait("widget:ClientProbeHost:NetworkBrowser", {"current~WORKGROUP"}));
  Open("ScanNetworkWizard", "Scan Network");
  EXPECT_TRUE(probe->Wait("widget:WizardForm:rbEnumerateSelected", {"checked=true"}));
  QJsonArray groups = Widget("clbDomains")[QStringLiteral("rows")].toArray();
  ASSERT_FALSE(groups.isEmpty()) << Json(Widget("clbDomains"));
  for (const QJsonValue& row : groups)
    EXPECT_EQ(row[QStringLiteral("checked")].toBool(),
              row[QStringLiteral("cells")].toArray().at(0).toString() == QLatin1String("WORKGROUP"))
        << Json(row.toObject());
  EXPECT_TRUE(Enabled("btnFinish"));
  ASSERT_EQ(Send("click WizardForm:btnUncheckAll"), "ok");
  ASSERT_TRUE(WaitEnabled("btnFinish", false));
  EXPECT_TRUE(probe->Wait("widget:WizardForm:lblDescription",
                          {"text=At least one Group should be selected in order to continue."}));
  ASSERT_EQ(Send("click WizardForm:btnCancel"), "ok");
  ASSERT_TRUE(probe->Wait(kWizard, {}, nullptr, true));

  // Add Machines: the selected group is the group; without a name no option
  // can finish.
  Open("AddMachinesWizard", "Add Machines");
  EXPECT_EQ(Widget("cbGroupName")[QStringLiteral("text")].toString(), "WORKGROUP");
  ASSERT_EQ(Type("cbGroupName", ""), "ok");
  for (const char* option : {"rbSingleMachine", "rbIPRange", "rbGroupOfMachines"}) {
    ASSERT_EQ(Send(std::string("check WizardForm:") + option + " 1"), "ok");
    ASSERT_TRUE(probe->Wait(std::string("widget:WizardForm:") + option, {"checked=true"}));
    EXPECT_TRUE(WaitEnabled("btnFinish", false)) << option;
  }
  // An address that does not parse keeps Finish off with the page's
  // message, and what was typed stays; then an IP range into LAB.
  ASSERT_EQ(Type("cbGroupName", "BAD"), "ok");
  ASSERT_EQ(Send("check WizardForm:rbIPRange 1"), "ok");
  const std::string bad = net->Address(300);
  ASSERT_EQ(Type("edStartIP", bad), "ok");
  ASSERT_EQ(Type("edEndIP", net->Address(13)), "ok");
  EXPECT_TRUE(WaitEnabled("btnFinish", false));
  EXPECT_TRUE(probe->Wait("widget:WizardForm:lblDescription", {"text='Start IP' should contain valid IP address."}))
      << Json(Widget("lblDescription"));
  EXPECT_EQ(Widget("edStartIP")[QStringLiteral("text")].toString().toStdString(), bad);
  ASSERT_EQ(Type("edStartIP", net->Address(11)), "ok");
  ASSERT_EQ(Type("edEndIP", net->Address(256)), "ok");
  EXPECT_TRUE(probe->Wait("widget:WizardForm:lblDescription", {"text='End IP' should contain valid IP address."}));
  EXPECT_TRUE(WaitEnabled("btnFinish", false));
  // Host names that no NetBIOS or DNS host carries.
  ASSERT_EQ(Send("check WizardForm:rbSingleMachine 1"), "ok");
  const struct {
    const char* Name;
    const char* Message;
  } names[] = {
      {"PC 4/bad*name", "The 'Host Name or IP' field should not contain whitespaces."},
      {"PC4/bad*name",
       "The 'Host Name or IP' field should not contain characters that are not allowed. Those are: ` ! @ # $ ^ * ( ) "
       "= + [ ] { } \\ | ; : ' \" . , < > / and ?"},
      {"pc4_x.corp",
       "The 'Host Name or IP' field contains characters that are not allowed for a domain name. Standard DNS names may "
       "contain letters (a-z,A-Z), numbers (0-9), and hyphens, but no spaces. Periods (.) are used to separate "
       "domains."},
  };
  for (const auto& name : names) {
    ASSERT_EQ(Type("edHostName", name.Name), "ok");
    EXPECT_TRUE(Eventually([&] {
      return Widget("lblDescription")[QStringLiteral("text")].toString().toStdString() == name.Message;
    })) << name.Name << " " << Json(Widget("lblDescription"));
    EXPECT_FALSE(Enabled("btnFinish")) << name.Name;
  }
  for (const char* good : {"PC4_X", "pc4.corp", "127.0.0.1"}) {
    ASSERT_EQ(Type("edHostName", good), "ok");
    EXPECT_TRUE(WaitEnabled("btnFinish", true)) << good;
  }
  ASSERT_EQ(Send("click WizardForm:btnCancel"), "ok");
  ASSERT_TRUE(probe->Wait(kWizard, {}, nullptr, true));
  Open("AddMachinesWizard", "Add Machines");
  ASSERT_EQ(Type("cbGroupName", "LAB"), "ok");
  ASSERT_EQ(Send("check WizardForm:rbIPRange 1"), "ok");
  ASSERT_EQ(Type("edStartIP", net->Address(11)), "ok");
  ASSERT_EQ(Type("edEndIP", net->Address(13)), "ok");
  ASSERT_TRUE(WaitEnabled("btnFinish", true));
  Finish();
  ASSERT_TRUE(Eventually([&] {
    const std::string tree = Tree("NetworkBrowser");
    const size_t at = tree.find("LAB[");
    return at != std::string::npos && std::count(tree.begin() + at, tree.begin() + tree.find(']', at), ' ') == 2;
  })) << Tree("NetworkBrowser");
  EXPECT_EQ(Tree("NetworkBrowser").find("BAD"), std::string::npos) << Tree("NetworkBrowser");
  EXPECT_EQ(ClientLog().find(u"Add Machine via IP range"), std::u16string::npos);

  // A name pattern: a base name without the number cannot finish.
  Open("AddMachinesWizard", "Add Machines");
  ASSERT_EQ(Type("cbGroupName", "PATTERN"), "ok");
  ASSERT_EQ(Send("check WizardForm:rbGroupOfMachines 1"), "ok");
  ASSERT_EQ(Type("cbBaseName", "pc"), "ok");
  ASSERT_TRUE(WaitEnabled("btnFinish", false));
  ASSERT_EQ(Type("cbBaseName", "pc<NUMBER>"), "ok");
  ASSERT_EQ(Type("edFrom", "1"), "ok");
  ASSERT_EQ(Type("edTo", "3"), "ok");
  ASSERT_EQ(Send("check WizardForm:chbLeadingZeros 1"), "ok");
  ASSERT_TRUE(probe->Wait("widget:WizardForm:edTo", {"text=003"}));
  ASSERT_TRUE(WaitEnabled("btnFinish", true));
  Finish();
  EXPECT_TRUE(WaitTree("NetworkBrowser", "PATTERN[pc001 pc002 pc003]")) << Tree("NetworkBrowser");
}

TEST_F(NetworkWizards, AddToCustomGrouping) {
  // A name and no machine makes the group.
  Open("AddToCustomGrouping", "Add to Custom Grouping");
  EXPECT_EQ(Widget("cbGroupName")[QStringLiteral("text")].toString(), "");
  EXPECT_TRUE(WaitEnabled("btnFinish", false));
  ASSERT_EQ(Type("cbGroupName", "Lab"), "ok");
  ASSERT_TRUE(WaitEnabled("btnFinish", true));
  Finish();
  ASSERT_TRUE(WaitTree("CustomGrouping", "Lab")) << Tree("CustomGrouping");

  // The focused custom group is proposed, and the names are offered.
  ASSERT_EQ(Send("select ClientProbeHost:CustomGrouping Lab"), "ok");
  ASSERT_TRUE(probe->Wait("widget:ClientProbeHost:CustomGrouping", {"current=Lab"}));
  Open("AddToCustomGrouping", "Add to Custom Grouping");
  EXPECT_EQ(Widget("cbGroupName")[QStringLiteral("text")].toString(), "Lab");
  ASSERT_EQ(Type("cbGroupName", ""), "ok");
  EXPECT_TRUE(WaitEnabled("btnFinish", false));
  ASSERT_EQ(Send("click WizardForm:btnCancel"), "ok");
  ASSERT_TRUE(probe->Wait(kWizard, {}, nullptr, true));
}

TEST_F(NetworkWizards, AWizardFinishedWithTheServerGoneLogsTheLostConnection) {
  Open("EnumerationWizard", "Network Enumeration Wizard");
  ASSERT_EQ(Send("click WizardForm:btnNext"), "ok");
  ASSERT_TRUE(WaitEnabled("btnFinish", true));
  // The server stops answering, the wizard's request goes out, and then the
  // server ends: the request fails as a lost connection. (A server known to
  // have ended is not called at all: the bus tells the client at once.)
  const pid_t server = test::ServerProcess(net->Root("ADMIN"));
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  Finish();
  // The request follows the wizard's close at once; it then waits.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(Eventually([&] { return ::kill(server, 0) != 0; }));
  // The question may come while the request still waits for its answer.
  ASSERT_TRUE(probe->Wait("box", {"title=Connection Lost"})) << Json(probe->State());
  ASSERT_EQ(Send("answer No"), "ok");
  const std::u16string expected =
      u"Operation: Connection Lost  -  Message: The connection to the Dusklane server was interrupted while "
      u"performing 'Enumerate Network'.";
  EXPECT_TRUE(Eventually([&] { return ClientLog().find(expected) != std::u16string::npos; }))
      << QString::fromStdU16String(ClientLog()).toStdString();
}

}  // namespace
