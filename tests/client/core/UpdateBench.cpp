// bench_update: the update download and the layout scan, each line with its
// goal.
//   1. A 200 MB update set (four files) from the loopback update server:
//      the rate, and the growth of the peak resident size while the files
//      are fetched and verified (they are hashed as they stream, so the
//      growth stays far below their size).
//   2. 500 stored layout folders scanned by the layout manager.
// Exits 0 only when every goal holds and the download ended with every file
// in place.
//   bench_update
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "BenchProcess.h"
#include "LayoutScanBench.h"
#include "TauAutoUpgrader.h"
#include "TestFolders.h"
#include "UpdateServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 4;
constexpr qint64 kFileSize = 50LL * 1024 * 1024;

double StatusMB(const char* Field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(Field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  return 0.0;
}

// The peak resident size starts again from the current one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Writes Size random bytes to File a block at a time, and answers their
// SHA-256 as hex.
QString WriteRandomFile(const fs::path& File, qint64 Size, unsigned Seed) {
  std::mt19937_64 random(Seed);
  std::ofstream out(File, std::ios::binary);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::string block(1 << 20, '\0');
  for (qint64 done = 0; done < Size; done += static_cast<qint64>(block.size())) {
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
      const std::uint64_t value = random();
      std::memcpy(block.data() + i, &value, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    hash.addData(QByteArrayView(block.data(), static_cast<qsizetype>(block.size())));
  }
  return QString::fromLatin1(hash.result().toHex());
}

bool Report(const char* What, double Value, const char* Unit, double Goal, bool AtLeast) {
  const bool met = AtLeast ? Value >= Goal : Value <= Goal;
  std::printf("%-58s %8.1f %-5s goal %s %5.0f %-5s %s\n", What, Value, Unit, AtLeast ? ">=" : "<=", Goal, Unit,
              met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<QApplication> app = StartBenchProcess(argc, argv);
  if (!app) return 2;
  bool complete = true;
  bool met = true;
  {
    test::ScopedMachineRoot machine;
    test::UpdateTestKeys keys;
    keys.PrepareMachine(machine.path());
    test::UpdateSet set;
    const char* names[kFiles] = {"Tarnhub.ex_", "Pellmire.ex_", "x64-Nimbrel.ex_", "x86-Nimbrel.ex_"};
    QJsonArray list;
    for (int i = 0; i < kFiles; ++i)
      list.append(QJsonObject{{"name", QLatin1String(names[i])},
                              {"size", kFileSize},
                              {"sha256", WriteRandomFile(set.path() / names[i], kFileSize, 7 + i)}});
    set.PublishInfo("update.json",
                    QJsonDocument(QJsonObject{{"version", 5}, {"text", "benchmark"}, {"files", list}}).toJson(),
                    &keys.key);
    test::UpdateServer server(set, keys.certificates);
    test::TempFolder downloads("dusklane-bench-downloads");

    TauAutoUpgrader upgrader;
    upgrader.InfoFileURL = QStringLiteral("https://update.test:%1/update.json").arg(server.port);
    upgrader.VersionNumber = QStringLiteral("4");
    upgrader.SigningKey = keys.key.PublicBase64();
    upgrader.Proxy.AccessType = atDirect;
    upgrader.DownloadFolder = QString::fromStdString(downloads.path().string());
    bool ended = false;
    upgrader.OnEndUpgrade = [&ended](bool&) { ended = true; };

    ResetPeak();
    const double before = StatusMB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    upgrader.CheckUpdate(true);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double growth = StatusMB("VmHWM") - before;
    for (const char* name : names)
      complete = complete && fs::file_size(downloads / name) == static_cast<std::uintmax_t>(kFileSize);
    complete = complete && ended;
    if (!complete) std::fprintf(stderr, "the download did not end with every file in place\n");
    const double megabytes = kFiles * kFileSize / (1024.0 * 1024.0);
    met &= Report("download and verify 200 MB in 4 files over loopback", megabytes / seconds, "MB/s", 100, true);
    met &= Report("growth of the peak resident size meanwhile", growth, "MB", 32, false);
  }
  const TLayoutScanResult scan = MeasureLayoutScan(500);
  met &= Report("scan of 500 stored layouts", scan.Milliseconds, "ms", 500, false);
  if (scan.Found != 500) {
    std::fprintf(stderr, "the scan listed %d layouts of 500\n", scan.Found);
    complete = false;
  }
  return complete && met ? 0 : 1;
}
