// The inventory in the server's own process, driven by inventory-probe on a
// machine bus of the test's own: the first open, entries and credentials
// through the probe's lines.
#include "BusTestSupport.h"

namespace {

using bus_test::Lines;
using ProbeTest = bus_test::BusTest;

TEST_F(ProbeTest, FirstOpenShowsItsProgressAndStoresTheNetworkRoot) {
  EXPECT_EQ(Probe->Ok("open"), (Lines{"progress 5 Opening", "progress 10 Loading Alternate Credentials model...",
                                      "progress 35 Loading Machine Tree model...",
                                      "progress 65 Loading Custom Grouping model...",
                                      "progress 75 Loading Machine Queue models..."}));
  EXPECT_EQ(Probe->Ok("rows entries"),
            (Lines{R"(row "1" "-1" "Network" NULL NULL "0" "1" NULL NULL NULL NULL)"}));
  EXPECT_EQ(Probe->Ok("rows links"), (Lines{R"(row "1" "-1" "1" NULL "0")"}));
  // Closed and opened again: nothing more.
  Probe->Ok("close data");
  Probe->Ok("tick");
  Probe->Ok("open data");
  EXPECT_EQ(Probe->Ok("rows entries").size(), 1u);
  EXPECT_EQ(Probe->Ok("rows links").size(), 1u);
}

TEST_F(ProbeTest, EntriesAndCredentialsThroughTheLines) {
  Probe->Ok("open");
  EXPECT_EQ(Probe->One("add group CORP Network dns=corp.test"), "entry 2");
  EXPECT_EQ(Probe->One("add ou Sales Network/CORP"), "entry 3");
  EXPECT_EQ(Probe->One("add machine PC12 Network/CORP/Sales dns=pc12.corp.test"), "entry 4");
  EXPECT_EQ(Probe->One("add group WORKGROUP Network"), "entry 5");
  EXPECT_EQ(Probe->One("add machine PC11 Network/WORKGROUP"), "entry 6");
  struct Case {
    std::string Line, Result;
  };
  const Case Cases[] = {
      {"add machine PC12 Network/CORP", "entry 4"},
      {"add machine pc12 Network/WORKGROUP", "entry 7"},
      {"add group child Network/CORP", "entry 8"},
      {"find group CHILD Network", "entry 8"},
      {"find machine PC13 Network", "entry none"},
      {"credentials Network/CORP admin secret", ""},
      {"find-credentials Network/CORP/Sales/PC12", R"(credentials "admin@corp.test" "secret")"},
      {"find-credentials Network/WORKGROUP/PC11", "credentials none"},
      {"machine #4 ip=127.0.0.12", ""},
      {"show #4",
       R"(entry 4 parent=3 type=3 name="PC12" dns="pc12.corp.test" guid="" user="" links=1 ip=201326719 mac="" )"
       R"x(display="pc12.corp.test (127.0.0.12)")x"},
  };
  for (const Case& C : Cases) {
    const Lines Out = Probe->Ok(C.Line);
    EXPECT_EQ(Out, C.Result.empty() ? Lines{} : Lines{C.Result}) << C.Line;
  }
  // The password is stored scrambled; the user name as given.
  EXPECT_EQ(Probe->Ok("rows entries")[1],
            R"(row "2" "1" "CORP" "corp.test" NULL "1" "1" "admin" "00E3005800210075000D00E5" NULL NULL)");
  // The application log reads back through its own rows.
  Probe->Ok("log Probe hello 0");
  const Lines Log = Probe->Ok("rows log");
  ASSERT_FALSE(Log.empty());
  EXPECT_EQ(Log.back(), R"(row "1" "-1" "Probe" "0" "hello")");
  // A line the probe does not know, and a reference to nothing.
  EXPECT_EQ(Probe->Run("frobnicate").back(), "error frobnicate unknown line");
  EXPECT_EQ(Probe->Run("show Network/NOWHERE").back(), "error show no such node: Network/NOWHERE");
}

TEST_F(ProbeTest, LogEntriesGoToTheSystemDatabaseWhileItIsOpen) {
  Probe->Ok("open system");
  EXPECT_EQ(Probe->One("log \"Probe\" \"first\" 0"), "log 1");
  EXPECT_EQ(Probe->One("log \"Probe\" \"child\" 2 1"), "log 2");
  EXPECT_EQ(Probe->Ok("applog"), (Lines{R"(applog 1 "Probe" 0 "first")", R"(applog   2 "Probe" 2 "child")"}));
  Probe->Ok("close system");
  EXPECT_EQ(Probe->One("log \"Probe\" \"closed\" 2"), "log -1");
}

}  // namespace
