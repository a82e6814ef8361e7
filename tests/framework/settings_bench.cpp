// settings-bench: the time the settings reader takes for one key of many
// values. A benchmark, not a test: it prints one line and is run by hand.
//
//   settings-bench [VALUES]     (default 100000)
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  test::TempFolder folder("settings-bench");
  const QString file = QString::fromStdString((folder.path() / "settings.xml").string());
  {
    TApplicationRegistry tree;
    TAppRegistryKey* key = tree.OpenKey(QStringLiteral("Many"));
    for (int i = 0; i < count; ++i) key->WriteInteger(QStringLiteral("Value %1").arg(i), i);
    if (TXMLAppRegistryManager(&tree, file).Save() != 0) return 1;
  }
  TApplicationRegistry tree;
  const auto start = std::chrono::steady_clock::now();
  const std::uint32_t code = TXMLAppRegistryManager(&tree, file).Load();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int loaded = tree.FindKey(QStringLiteral("Many")) ? tree.FindKey(QStringLiteral("Many"))->GetValueCount() : 0;
  std::printf("settings load: %d values in one key in %.3f s (code 0x%08X)\n", loaded, seconds, code);
  return code == 0 && loaded == count ? 0 : 1;
}
