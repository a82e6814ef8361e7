// The network trees' requests end to end: Tarnhub.exe as ADMIN's service
// with WORKGROUP, PC11 and PC12 in its inventory (added by a fake client),
// client-probe starting the requests' runnables and the properties dialog,
// and the fake client reading the server's models back.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <fstream>
#include <iomanip>
#include <sstream>

#include "FakeClientProcess.h"
#include "ProbeSession.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"
#include "SqliteFile.h"
#include "TestFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakeclient::HexInt;
using fakeclient::HexWide;
using fakeclient::TFakeClientProcess;
using probe::Eventually;
using probe::Json;
using probe::TProbe;

namespace {

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
adapters = 00-1A-2B-3C-4D-10

[machine PC11]
address = {net}.11
adapters = 00-1A-2B-3C-4D-11
trusted = ADMIN

[machine PC12]
address = {net}.12
adapters = 00-1A-2B-3C-4D-12
trusted = ADMIN
)";

const char kData[] = "drives/C/ProgramData/Quorlin/Dusklane/v5/Data/Default";
const char kTree[] = "ClientProbeHost:tvAltCredentials";
const char kTypedPassword[] = "Typed#Secret1";

// A record of a model as the fake client prints it.
struct TRecord {
  int ID = -1;
  int Parent = -1;
  int Kind = -1;
  std::string Name;
  std::string Line;
};

class NetworkRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test::LayOutProgramFolder(net, "ADMIN", {.Service = true, .Without = {}});
    ASSERT_TRUE(Service("start"));
    fake = std::make_unique<TFakeClientProcess>(FAKE_CLIENT, net.folder() / "fake.out");
    ASSERT_TRUE(fake->Started());
    fake->Send("connect\nkeep entries GetNetworkManager GetNetworkEntriesModel\n"
               "keep browser GetNetworkManager GetNetworkBrowserModel\n"
               "keep grouping GetNetworkManager GetCustomGroupingModel\n"
               "keep serverlog GetLogManager GetLogModel\n" +
               MACMethods(false) +
               "call GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" +
               HexInt(2) + HexWide("PC11") + HexWide("PC12") + "\n");
    ASSERT_TRUE(fake->WaitFor("reply CMD_AddMachines")) << fake->Output();
    ASSERT_TRUE(Eventually([&] { return Find("entries", "PC11").ID > 0 && Find("entries", "PC12").ID > 0; }));
    ASSERT_TRUE(probe::StartProbe(probe, CLIENT_PROBE, folder, automation.path()));
  }
  void TearDown() override {
    probe.reset();
    if (fake) fake->Finish();
    Service("stop");
  }

  // The server's MAC retrieval methods all on or all off. Adding machines
  // retrieves their addresses too, unless they are off.
  static std::string MACMethods(bool On) {
    const std::string value = On ? "1" : "0";
    return "prefs-set \"MAC Retrieving Methods\" ScanViaARP " + value + " ScanViaNetBIOS " + value +
           " ScanViaWinAPI " + value + " ScanViaWMI " + value + "\n";
  }
  bool Service(const std::string& Verb) { return test::ControlService(net, Verb, 60s); }
  // The records of a model ("entries", "browser" or "grouping") as the
  // server gives them now.
  std::vector<TRecord> Records(const std::string& Model) {
    const std::size_t from = fake->Output().size();
    const std::string form = Model == "entries" || Model == "serverlog" ? (Model == "serverlog" ? "log" : "entries") : "links";
    fake->Send("mirror " + Model + " " + form + "\ncall GetNetworkManager GetUsedNodesIDs\n");
    if (!fake->WaitFor("reply GetUsedNodesIDs", ++marks)) return {};
    std::vector<TRecord> records;
    std::istringstream in(fake->Output().substr(from));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("node ", 0) != 0) continue;
      TRecord record;
      std::istringstream words(line.substr(5));
      words >> record.ID >> record.Parent >> record.Kind >> std::quoted(record.Name);
      record.Line = line;
      records.push_back(record);
    }
    return records;
  }
  TRecord Find(const std::string& Model, const std::string& Name) {
    for (const TRecord& record : Records(Model))
      if (record.Name == Name) return record;
    return {};
  }
  static std::string Names(const std::vector<TRecord>& Records) {
    std::string names;
    for (const TRecord& record : Records) names += record.Line + "\n";
    return names;
  }
  // Folder "Lab" of the custom grouping with PC11 and PC12; the ids of its
  // three links.
  std::vector<int> MakeLab() {
    fake->Send("call GetOperationsManager CMD_AddToCustomGrouping s:Lab ay:" + HexInt(Find("entries", "PC11").ID) +
               HexInt(Find("entries", "PC12").ID) + "\n");
    std::vector<int> ids;
    Eventually([&] {
      const auto records = Records("grouping");
      ids.clear();
      for (const TRecord& record : records)
        if (record.Name == "Lab" || record.Name == "PC11" || record.Name == "PC12") ids.push_back(record.ID);
      return ids.size() == 3;
    });
    return ids;
  }
  std::string Dialog(const std::string& Path) {
    return probe->Text("widget:ModelNodePropertiesForm:" + Path).toStdString();
  }
  bool OkEnabled(bool Enabled) {
    return probe->Wait("widget:ModelNodePropertiesForm:btOk", {std::string("enabled=") + (Enabled ? "true" : "false")});
  }
  void Type(const std::string& Edit, const std::string& Text) {
    EXPECT_EQ(probe->Send("text ModelNodePropertiesForm:" + Edit + " " + uidrive::Quote(Text)), "ok");
  }
  // The probe's client log, as text.
  std::u16string ClientLog() {
    for (const auto& entry : fs::recursive_directory_iterator(net.Root("ADMIN") / "drives"))
      if (entry.path().filename() == "ClientLog.txt") {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
      }
    return {};
  }
  // Sends the line until the probe takes it: its mirror may not have heard
  // of the nodes yet. The line's verb is its first word.
  bool Accepted(const std::string& Line) {
    const std::string verb = Line.substr(0, Line.find(' '));
    for (int attempt = 0; attempt < 300; ++attempt) {
      const int errors = probe->Process().Count("error " + verb);
      const int oks = probe->Process().Count("ok " + verb);
      probe->Line(Line);
      if (!Eventually([&] {
            return probe->Process().Count("error " + verb) > errors || probe->Process().Count("ok " + verb) > oks;
          }))
        return false;
      if (probe->Process().Count("ok " + verb) > oks) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool OpenProperties(const std::string& What, int ID) {
    return Accepted("properties " + What + " " + std::to_string(ID));
  }

  // The alternate-credentials tree: a node's Credentials cell, once the
  // probe shows it ("?" while the node is not there).
  std::string CredentialsCell(const std::string& Name) {
    const QJsonObject tree = probe->Widget(std::string("widget:") + kTree);
    for (const QJsonValue row : tree[QStringLiteral("rows")].toArray()) {
      const QJsonArray cells = row[QStringLiteral("cells")].toArray();
      if (cells.at(0).toString().toStdString() == Name) return cells.at(1).toString().toStdString();
    }
    return "?";
  }
  // The server's stored user name and password (in hex) of an entry.
  std::pair<std::string, std::string> StoredCredentials(const std::string& Name) {
    test::SqliteFile db(net.Root("ADMIN") / kData / "DBInfo.db");
    const auto rows = db.Rows("SELECT coalesce(user_name, ''), hex(password) FROM network_entries WHERE name='" + Name + "'");
    if (rows.empty() || rows[0].size() < 2) return {"?", "?"};
    return {rows[0][0], rows[0][1]};
  }
  // Opens the credentials editor on the node at Path of the tree.
  bool OpenEditor(const std::string& Path) {
    return probe->Send(std::string("select ") + kTree + " " + uidrive::Quote(Path)) == "ok" &&
           probe->Send("action ClientProbeHost:aiSetCredentials") == "ok" &&
           probe->Wait("widget:ClientProbeHost:CredentialsPopup", {"visible=true"});
  }
  void Edit(const std::string& Edit, const std::string& Text) {
    EXPECT_EQ(probe->Send("text ClientProbeHost:pnlUserNameAndPasswordEditor/" + Edit + " " + uidrive::Quote(Text)), "ok") << Edit;
  }
  bool ApplyEditor() {
    return probe->Send("click ClientProbeHost:pnlUserNameAndPasswordEditor/btnApply") == "ok" &&
           probe->Wait("widget:ClientProbeHost:CredentialsPopup", {"visible=false"});
  }
  void ShowCredentials() {
    probe->Line("show AlternateCredentials");
    ASSERT_TRUE(probe->Wait(std::string("widget:") + kTree, {"rows~PC12"})) << Json(probe->State());
  }

  test::SimNetwork net{kNetwork};
  test::OnMachine admin{net.Root("ADMIN")};
  test::TempFolder automation{"network-roads-ui"};
  fs::path folder;
  std::unique_ptr<TFakeClientProcess> fake;
  std::unique_ptr<TProbe> probe;
  int marks = 0;
};

// Retrieving PC11's MAC address stores the address of its adapter; PC12,
// not asked for, keeps none.
TEST_F(NetworkRoads, RefreshStoresTheMACAddressOfTheMachinesAdapter) {
  const int pc11 = Find("entries", "PC11").ID;
  // The machines came in without addresses.
  for (const char* name : {"PC11", "PC12"})
    ASSERT_EQ(Find("entries", name).Line.find("00-1A-2B-3C-4D"), std::string::npos) << Names(Records("entries"));
  const int replies = fake->Count("reply SetValues");
  fake->Send(MACMethods(true));
  ASSERT_TRUE(fake->WaitFor("reply SetValues", replies + 1)) << fake->Output();
  probe->Line("run refresh " + std::to_string(pc11));
  ASSERT_TRUE(probe->Process().WaitFor("done")) << probe->Output();
  EXPECT_TRUE(Eventually([&] { return Find("entries", "PC11").Line.find("00-1A-2B-3C-4D-11") != std::string::npos; },
                         60s))
      << Names(Records("entries"));
  EXPECT_EQ(Find("entries", "PC12").Line.find("00-1A-2B-3C-4D"), std::string::npos);
}

// The server cleans PC11 up, as its log tells, and leaves PC12 alone.
TEST_F(NetworkRoads, CleanUpReachesTheServerForTheMachine) {
  probe->Line("run cleanup " + std::to_string(Find("entries", "PC11").ID));
  ASSERT_TRUE(probe->Process().WaitFor("done")) << probe->Output();
  auto cleanUp = [&](const std::vector<TRecord>& Log) {
    for (const TRecord& record : Log)
      if (record.Name == "Clean Up" && record.Parent == -1) return record.ID;
    return -1;
  };
  std::vector<TRecord> log;
  ASSERT_TRUE(Eventually([&] {
    log = Records("serverlog");
    const int top = cleanUp(log);
    for (const TRecord& record : log)
      if (top != -1 && record.Parent == top && record.Line.find("PC11") != std::string::npos) return true;
    return false;
  }, 60s)) << Names(log);
  const int top = cleanUp(log);
  for (const TRecord& record : log) {
    if (record.Parent == top) {
      EXPECT_EQ(record.Line.find("PC12"), std::string::npos) << record.Line;
    }
  }
}

// The three links of folder "Lab" go in one request, on the server and in
// the probe's mirror; clearing a tree leaves the browser its network root
// and the custom grouping nothing.
TEST_F(NetworkRoads, LinksAreDeletedAndTreesCleared) {
  const std::vector<int> lab = MakeLab();
  ASSERT_EQ(lab.size(), 3u) << Names(Records("grouping"));
  std::string ids;
  for (int id : lab) ids += " " + std::to_string(id);
  // The probe's custom grouping tree shows its mirror.
  probe->Line("show NetworkTrees");
  ASSERT_TRUE(probe->Wait("widget:ClientProbeHost:CustomGrouping", {"rows~PC12"})) << Json(probe->State());
  ASSERT_TRUE(Accepted("run delete CG" + ids)) << probe->Output();
  ASSERT_TRUE(probe->Process().WaitFor("done")) << probe->Output();
  EXPECT_TRUE(probe->Wait("widget:ClientProbeHost:CustomGrouping", {"rows~Lab"}, nullptr, true))
      << Json(probe->Widget("widget:ClientProbeHost:CustomGrouping"));
  EXPECT_TRUE(probe->Wait("widget:ClientProbeHost:CustomGrouping", {"rowCount=0"}))
      << Json(probe->Widget("widget:ClientProbeHost:CustomGrouping"));
  EXPECT_TRUE(Eventually([&] { return Records("grouping").empty(); })) << Names(Records("grouping"));
  EXPECT_NE(Find("entries", "PC11").ID, -1);

  MakeLab();
  int dones = probe->Process().Count("done");
  probe->Line("run clear NB");
  ASSERT_TRUE(probe->Process().WaitFor("done", dones + 1)) << probe->Output();
  EXPECT_TRUE(Eventually([&] { return Records("browser").size() == 1; })) << Names(Records("browser"));
  EXPECT_EQ(Records("browser").at(0).Kind, 0) << Names(Records("browser"));
  EXPECT_EQ(Records("grouping").size(), 3u) << Names(Records("grouping"));
  dones = probe->Process().Count("done");
  probe->Line("run clear CG");
  ASSERT_TRUE(probe->Process().WaitFor("done", dones + 1)) << probe->Output();
  EXPECT_TRUE(Eventually([&] { return Records("grouping").empty(); })) << Names(Records("grouping"));
}

// The machine's dialog: its texts, the refused values, and a MAC address
// saved in upper case.
TEST_F(NetworkRoads, MachinePropertiesSaveTheMACAddressInUpperCase) {
  const TRecord link = Find("browser", "PC11");
  ASSERT_GT(link.ID, 0) << Names(Records("browser"));
  ASSERT_TRUE(OpenProperties("link", link.ID)) << probe->Output();
  QJsonObject window;
  ASSERT_TRUE(probe->Wait("window:ModelNodePropertiesForm", {}, &window)) << probe->Output();
  EXPECT_EQ(window[QStringLiteral("title")].toString(), QStringLiteral("Machine Properties"));
  EXPECT_EQ(Dialog("lblTitle"), "Change Machine properties");
  EXPECT_EQ(Dialog("lblName"), "NetBIOS Name:");
  EXPECT_EQ(Dialog("lblDNSName"), "DNS Name:");
  EXPECT_EQ(Dialog("lblMACAddress"), "MAC Address:");
  EXPECT_EQ(Dialog("edName"), "PC11");
  ASSERT_TRUE(OkEnabled(true));
  struct {
    const char* edit;
    const char* text;
  } const refused[] = {{"edName", ""}, {"edName", "PC 11"}, {"edMACAddress", "00-1A-2B"}, {"edDNSName", "pc 11.test"}};
  for (const auto& c : refused) {
    const std::string before = Dialog(c.edit);
    Type(c.edit, c.text);
    EXPECT_TRUE(OkEnabled(false)) << c.edit << " " << c.text;
    Type(c.edit, before);
    EXPECT_TRUE(OkEnabled(true)) << c.edit << " " << c.text;
  }
  // At most 16 characters for the NetBIOS name.
  Type("edName", "ABCDEFGHIJKLMNOPQRS");
  EXPECT_TRUE(probe->Wait("widget:ModelNodePropertiesForm:edName", {"text=ABCDEFGHIJKLMNOP"}))
      << Json(probe->Widget("widget:ModelNodePropertiesForm:edName"));
  Type("edName", "PC11");
  Type("edMACAddress", "00-1a-2b-3c-4d-5e");
  ASSERT_TRUE(OkEnabled(true));
  EXPECT_EQ(probe->Send("click ModelNodePropertiesForm:btOk"), "ok");
  ASSERT_TRUE(probe->Process().WaitFor("result 1")) << probe->Output();
  EXPECT_TRUE(Eventually([&] { return Find("entries", "PC11").Line.find("\"00-1A-2B-3C-4D-5E\"") != std::string::npos; }))
      << Names(Records("entries"));
}

// A custom group folder is renamed through the name-only dialog; Cancel
// saves nothing.
TEST_F(NetworkRoads, AFolderIsRenamedThroughItsNameOnly) {
  const std::vector<int> lab = MakeLab();
  ASSERT_EQ(lab.size(), 3u);
  const TRecord folderLink = Find("grouping", "Lab");
  ASSERT_TRUE(OpenProperties("link", folderLink.ID)) << probe->Output();
  QJsonObject window;
  ASSERT_TRUE(probe->Wait("window:ModelNodePropertiesForm", {}, &window)) << probe->Output();
  EXPECT_EQ(window[QStringLiteral("title")].toString(), QStringLiteral("Custom Group Properties"));
  EXPECT_EQ(Dialog("lblName"), "Name:");
  EXPECT_TRUE(probe->Wait("widget:ModelNodePropertiesForm:edDNSName", {}, nullptr, true));
  EXPECT_TRUE(probe->Wait("widget:ModelNodePropertiesForm:edMACAddress", {}, nullptr, true));
  Type("edName", "Lab 2");
  EXPECT_EQ(probe->Send("click ModelNodePropertiesForm:btCancel"), "ok");
  ASSERT_TRUE(probe->Process().WaitFor("result 0")) << probe->Output();
  EXPECT_EQ(Find("grouping", "Lab").ID, folderLink.ID);

  ASSERT_TRUE(OpenProperties("link", folderLink.ID)) << probe->Output();
  ASSERT_TRUE(probe->Wait("window:ModelNodePropertiesForm")) << probe->Output();
  Type("edName", " Lab 2 ");
  EXPECT_EQ(probe->Send("click ModelNodePropertiesForm:btOk"), "ok");
  ASSERT_TRUE(probe->Process().WaitFor("result 1")) << probe->Output();
  EXPECT_TRUE(Eventually([&] {
    const auto records = Records("grouping");
    for (const TRecord& record : records)
      if (record.ID == folderLink.ID) return record.Line.find("\"Lab 2\"") != std::string::npos;
    return false;
  })) << Names(Records("grouping"));
}

// The network root keeps its DNS name when its name changes.
TEST_F(NetworkRoads, TheNetworkRootKeepsItsDNSName) {
  const TRecord root = Find("entries", "Network");
  ASSERT_GT(root.ID, 0) << Names(Records("entries"));
  ASSERT_TRUE(OpenProperties("entry", root.ID)) << probe->Output();
  QJsonObject window;
  ASSERT_TRUE(probe->Wait("window:ModelNodePropertiesForm", {}, &window)) << probe->Output();
  EXPECT_EQ(window[QStringLiteral("title")].toString(), QStringLiteral("Network Properties"));
  Type("edName", "Whole Network");
  EXPECT_EQ(probe->Send("click ModelNodePropertiesForm:btOk"), "ok");
  ASSERT_TRUE(probe->Process().WaitFor("result 1")) << probe->Output();
  EXPECT_TRUE(Eventually([&] { return Find("entries", "Whole Network").ID == root.ID; })) << Names(Records("entries"));
}

// The link goes on the server while its dialog is open: OK saves nothing
// and the request answers 0.
TEST_F(NetworkRoads, ALinkDeletedWhileItsDialogIsOpenSavesNothing) {
  const TRecord link = Find("browser", "PC11");
  // The selection tree shows when the probe's mirror of the browser changes.
  probe->Line("show SelectMachines");
  ASSERT_TRUE(probe->Wait("widget:ClientProbeHost:TreeList", {"rows~PC11"})) << Json(probe->State());
  ASSERT_TRUE(OpenProperties("link", link.ID)) << probe->Output();
  ASSERT_TRUE(probe->Wait("window:ModelNodePropertiesForm")) << probe->Output();
  Type("edMACAddress", "00-1A-2B-3C-4D-5E");
  fake->Send("call GetOperationsManager CMD_DeleteFromNB ay:" + HexInt(link.ID) + "\n");
  ASSERT_TRUE(Eventually([&] { return Find("browser", "PC11").ID == -1; })) << Names(Records("browser"));
  ASSERT_TRUE(probe->Wait("widget:ClientProbeHost:TreeList", {"rows~PC11"}, nullptr, true)) << Json(probe->State());
  ASSERT_TRUE(OkEnabled(true));
  EXPECT_EQ(probe->Send("click ModelNodePropertiesForm:btOk"), "ok");
  ASSERT_TRUE(probe->Process().WaitFor("result 0")) << probe->Output();
  for (const TRecord& record : Records("entries"))
    EXPECT_EQ(record.Line.find("5E"), std::string::npos) << record.Line;
}

// With the server stopped a request ends quietly: one entry in the client's
// log under the runnable's name, and the probe lives on.
TEST_F(NetworkRoads, ARequestWithoutTheServerIsLoggedUnderItsRunnable) {
  const int pc11 = Find("entries", "PC11").ID;
  fake->Finish();
  fake.reset();
  ASSERT_TRUE(Service("stop"));
  ASSERT_TRUE(probe->WaitServerState(0)) << probe->Output();
  probe->Line("run refresh " + std::to_string(pc11));
  ASSERT_TRUE(probe->Process().WaitFor("done")) << probe->Output();
  EXPECT_TRUE(Eventually([&] {
    return ClientLog().find(u"while performing 'Client Server Runnable: TRefreshRunnable'.") != std::u16string::npos;
  })) << QString::fromStdU16String(ClientLog()).toStdString();
  probe->Line("pref \"WOL Configuration\" UDPPort");
  EXPECT_TRUE(probe->Process().WaitFor("ok pref")) << probe->Output();
}

// Credentials set through the tree's editor reach the server's inventory:
// the password only stored in its own form, kept when only the user
// changes, nothing sent for an unchanged editor, and a cleared user name
// clearing both.
TEST_F(NetworkRoads, CredentialsSetInTheTreeReachTheServer) {
  ShowCredentials();
  ASSERT_EQ(CredentialsCell("PC11"), "");
  ASSERT_TRUE(OpenEditor("Network>WORKGROUP>PC11")) << Json(probe->State());
  EXPECT_EQ(probe->Text("widget:ClientProbeHost:lblLogonTo").toStdString(), "Log on to: PC11");
  Edit("edUserName", "WORKGROUP\\admin");
  Edit("edPassword", kTypedPassword);
  Edit("edConfirmPassword", kTypedPassword);
  ASSERT_TRUE(ApplyEditor()) << Json(probe->State());
  std::pair<std::string, std::string> stored;
  ASSERT_TRUE(Eventually([&] { return (stored = StoredCredentials("PC11")).first == "WORKGROUP\\admin"; }))
      << stored.first;
  const QByteArray typed(kTypedPassword);
  const QByteArray typedWide = QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(typed).utf16()), typed.size() * 2);
  EXPECT_FALSE(stored.second.empty());
  EXPECT_EQ(stored.second.find(typed.toHex().toUpper().toStdString()), std::string::npos) << stored.second;
  EXPECT_EQ(stored.second.find(typedWide.toHex().toUpper().toStdString()), std::string::npos) << stored.second;
  EXPECT_TRUE(Eventually([&] { return CredentialsCell("PC11") == "WORKGROUP\\admin"; })) << CredentialsCell("PC11");

  // Only the user name changes: the stored password stays byte for byte.
  ASSERT_TRUE(OpenEditor("Network>WORKGROUP>PC11"));
  EXPECT_TRUE(probe->Wait("widget:ClientProbeHost:pnlUserNameAndPasswordEditor/edUserName", {"text=WORKGROUP\\admin"}));
  Edit("edUserName", "admin2");
  ASSERT_TRUE(ApplyEditor());
  ASSERT_TRUE(Eventually([&] { return StoredCredentials("PC11").first == "admin2"; })) << StoredCredentials("PC11").first;
  EXPECT_EQ(StoredCredentials("PC11").second, stored.second);
  ASSERT_TRUE(Eventually([&] { return CredentialsCell("PC11") == "admin2"; })) << CredentialsCell("PC11");

  // OK on an unchanged editor sends nothing: PC12's change, sent after it,
  // lands while PC11's row stays as it was.
  const auto before = StoredCredentials("PC11");
  ASSERT_TRUE(OpenEditor("Network>WORKGROUP>PC11"));
  ASSERT_TRUE(ApplyEditor());
  ASSERT_TRUE(OpenEditor("Network>WORKGROUP>PC12"));
  Edit("edUserName", "pc12user");
  Edit("edPassword", "Other#2");
  Edit("edConfirmPassword", "Other#2");
  ASSERT_TRUE(ApplyEditor());
  ASSERT_TRUE(Eventually([&] { return StoredCredentials("PC12").first == "pc12user"; }));
  EXPECT_EQ(StoredCredentials("PC11"), before);

  // A confirmation that differs: the message, and the editor stays open.
  ASSERT_TRUE(OpenEditor("Network>WORKGROUP>PC11"));
  Edit("edPassword", "One#1");
  Edit("edConfirmPassword", "Two#2");
  EXPECT_EQ(probe->Send("click ClientProbeHost:pnlUserNameAndPasswordEditor/btnApply"), "ok");
  QJsonObject box;
  ASSERT_TRUE(probe->Wait("box", {"title=Cannot Apply Alternate Credentials"}, &box)) << Json(probe->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("The password was not retyped correctly.\n\r\n\rPlease specify your credentials adain and make "
                           "sure the password exactly matches its retyped confirmation."));
  EXPECT_EQ(probe->Send("answer OK"), "ok");
  ASSERT_TRUE(probe->Wait("box", {}, nullptr, true));
  EXPECT_TRUE(probe->Wait("widget:ClientProbeHost:CredentialsPopup", {"visible=true"}));

  // A cleared user name resets, whatever the password edits hold.
  Edit("edUserName", "");
  ASSERT_TRUE(ApplyEditor());
  ASSERT_TRUE(Eventually([&] { return StoredCredentials("PC11").first.empty(); })) << StoredCredentials("PC11").first;
  EXPECT_EQ(StoredCredentials("PC11").second, "");
  EXPECT_TRUE(Eventually([&] { return CredentialsCell("PC11") == ""; })) << CredentialsCell("PC11");
  // The typed passwords reach no log of the client.
  for (const auto& entry : fs::recursive_directory_iterator(net.Root("ADMIN") / "drives")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find(typedWide.toStdString()), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find(kTypedPassword), std::string::npos) << entry.path();
  }
}

}  // namespace
