/*
 * Builds a temporary tree of Count layout folders, each holding a Settings.ini that names the
 * layout plus nine identical part files. It then times ScanLayouts on a fresh TBaseLayoutManager
 * over that tree for each of Rounds rounds, and reports the median time in milliseconds with what
 * the last scan returned.
 */
#include "LayoutScanBench.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "StringUtils_Unit.h"
#include "TBaseLayoutManager_Unit.h"
#include "TestFolders.h"

namespace {

// Every layout folder gets one copy of each file named here, all with the same contents.
const char* const kPartFiles[] = {"DockManager.ini",          "ApplicationLog.ini",      "NavigationBars.ini",
                                  "ToolBars.ini",             "Scheduler.ini",           "MachineQueue.ini",
                                  "LastExecutionResults.ini", "AllExecutionResults.ini", "MachinesView.ini"};

void WriteText(const std::filesystem::path& File, const QByteArray& Text) {
  // Binary mode writes the bytes unchanged, so the CrLf breaks from Serialize are not translated.
  std::ofstream(File, std::ios::binary).write(Text.constData(), Text.size());
}

}  // namespace

TLayoutScanResult MeasureLayoutScan(int Count, int Rounds) {
  test::TempFolder root("dusklane-layout-scan");
  // A part file about the size a grid's column layout takes.
  QByteArray part;
  for (int column = 0; column < 24; ++column)
    part += QStringLiteral("[Column%1]\nIndex=%1\nWidth=120\nVisible=1\nSortOrder=0\nGroupIndex=-1\n\n").arg(column).toUtf8();
  TLayoutIni settings;
  TLayoutIni::Section& main = settings.Add(QStringLiteral("Main"));
  main.Set(QStringLiteral("LayoutName"), QString());
  main.Set(QStringLiteral("LayoutFormatVersion"), 1);
  TLayoutPaneSettings().Write(settings);
  for (int i = 0; i < Count; ++i) {
    const std::filesystem::path folder = root / CreateGUIDString().toStdString();
    std::filesystem::create_directories(folder);
    // Only LayoutName changes between folders, giving names such as "Layout 0", "Layout 1".
    settings.Find(QStringLiteral("Main"))->Set(QStringLiteral("LayoutName"), QStringLiteral("Layout %1").arg(i));
    WriteText(folder / "Settings.ini", settings.Serialize(TLayoutIni::TLineBreak::CrLf));
    for (const char* file : kPartFiles) WriteText(folder / file, part);
  }
  std::vector<double> times;
  TLayoutScanResult result;
  for (int round = 0; round < Rounds; ++round) {
    // A new manager each round means every scan starts from a freshly built manager.
    TBaseLayoutManager manager(nullptr, QString::fromStdString(root.path().string()));
    QElapsedTimer timer;
    timer.start();
    result.Found = manager.ScanLayouts();
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  // Median of the sorted times: with 4 rounds, index 2 is the third-smallest. With zero rounds the
  // time is 0.0 and Found keeps its default.
  result.Milliseconds = times.empty() ? 0.0 : times[times.size() / 2];
  return result;
}
