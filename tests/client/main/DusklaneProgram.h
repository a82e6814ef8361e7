// A suite that runs Dusklane.exe from the program folder on ADMIN, with
// Tarnhub.exe as ADMIN's service, on one simulated network for the whole
// suite. Every case starts without stored settings.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AdminService.h"
#include "DusklaneClient.h"
#include "TestFolders.h"

namespace e2e {

template <const char* Network>
class TDusklaneProgram : public test::TAdminServiceSuite<Network> {
  using Suite = test::TAdminServiceSuite<Network>;

 protected:
  void SetUp() override {
    if (const fs::path file = Settings(); !file.empty()) fs::remove(file);
  }

  std::unique_ptr<TClient> Start(const std::vector<std::string>& Arguments = {},
                                 const std::vector<std::string>& Environment = {}, const fs::path& Directory = "/") {
    return std::make_unique<TClient>(Suite::folder / "Dusklane.exe", Suite::net->Root("ADMIN"), automation.path(),
                                     Arguments, Environment, Directory);
  }
  // Closes the main window; the program ends with 0.
  static void Close(std::unique_ptr<TClient>& Client) {
    ASSERT_EQ(Client->Send("close ShutdownMainForm5"), "ok");
    ASSERT_EQ(Client->WaitExit(), 0);
    Client.reset();
  }
  // The user's data folder on ADMIN.
  static fs::path UserData() {
    const passwd* user = getpwuid(geteuid());
    return Suite::net->Root("ADMIN") / "drives" / "C" / "Users" / (user ? user->pw_name : "") / "AppData" /
           "Roaming" / "Quorlin" / "Dusklane" / "v5";
  }
  // ClientAppRegistry.xml in the user's data folder; empty when there is none.
  static fs::path Settings() {
    const fs::path users = Suite::net->Root("ADMIN") / "drives" / "C" / "Users";
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(users, error); it != fs::recursive_directory_iterator(); ++it)
      if (it->path().filename() == "ClientAppRegistry.xml") return it->path();
    return {};
  }

  test::TempFolder automation{"dusklane-ui"};
};

}  // namespace e2e
