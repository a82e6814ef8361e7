// access-test-client: asks the access test server's version once.
//
//   access-test-client [--as UID:GID[,GID...]]
//
// --as (root only) runs the call under that account and groups. Prints
// "version 0x<hr> <value>".
#include <QCoreApplication>

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AccessTest.h"
#include "com/ComRuntime.h"

int main(int argc, char** argv) {
  // Dropping privileges comes before anything else runs.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "--as") continue;
    const std::string ids = argv[i + 1];
    const auto colon = ids.find(':');
    const auto uid = static_cast<uid_t>(std::stoul(ids.substr(0, colon)));
    std::vector<gid_t> groups;
    for (std::size_t at = colon + 1; at <= ids.size();) {
      const auto comma = std::min(ids.find(',', at), ids.size());
      groups.push_back(static_cast<gid_t>(std::stoul(ids.substr(at, comma - at))));
      at = comma + 1;
    }
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups.front()) != 0 || ::setuid(uid) != 0) {
      std::printf("setuid failed\n");
      return 2;
    }
  }
  QCoreApplication app(argc, argv);
  RegisterAccessTest();
  ComUnknownPtr unknown;
  HRESULT hr = GetActiveObject(CLSID_AccessProbe, nullptr, &unknown);
  ComPtr<IAccessProbe> probe;
  if (SUCCEEDED(hr)) hr = unknown.As(probe);
  LONG version = 0;
  if (SUCCEEDED(hr)) hr = probe->get_Version(&version);
  std::printf("version 0x%08X %d\n", static_cast<unsigned>(hr), static_cast<int>(version));
  return 0;
}
