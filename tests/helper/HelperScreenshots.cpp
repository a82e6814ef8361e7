// Takes screenshots of the countdown and the message window on the X
// display it is given (screenshots.sh starts a virtual one): each window is
// started, grabbed once visible, then closed through its abort event.
//   helper_screenshots <output folder>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

#include "HelperHarness.h"

namespace {

bool Shoot(test::HelperHarness& harness, HANDLE event, const std::vector<std::string>& args,
           const std::filesystem::path& file) {
  auto run = harness.Start(args);
  if (harness.WaitVisible(run->pid()).isEmpty()) {
    std::fprintf(stderr, "%s: the window never became visible\n", args[0].c_str());
    return false;
  }
  // Let the first paint reach the screen.
  QThread::msleep(500);
  QCoreApplication::processEvents();
  QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  bool saved = screen.save(QString::fromStdString(file.string()), "PNG");
  SetEvent(event);
  test::Outcome outcome = run->Wait(std::chrono::seconds(5));
  ResetEvent(event);
  if (!saved || outcome.code != 100u) {
    std::fprintf(stderr, "%s: saved %d, exit code %u\n", args[0].c_str(), saved ? 1 : 0,
                 outcome.code.value_or(0xFFFFFFFFu));
    return false;
  }
  std::printf("%s\n", file.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: helper_screenshots <output folder>\n");
    return 2;
  }
  QGuiApplication application(argc, argv);
  std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  test::HelperHarness harness;
  // The helper draws on the same display as this program.
  harness.SetEnv("QT_QPA_PLATFORM", std::nullopt);
  HANDLE event = harness.CreateAbortEvent("S");
  bool ok = Shoot(harness, event,
                  {"-showWaitDlg", "-id", "S", "-a", "-m", "Please save your documents before 18:00.", "-t", "30",
                   "-c", "128"},
                  folder / "nimbrel-countdown.png") &&
            Shoot(harness, event,
                  {"-showMsg", "-id", "S", "-s", "admin", "-m", "The network will be down for maintenance tonight.",
                   "-t", "30"},
                  folder / "nimbrel-message.png");
  CloseHandle(event);
  return ok ? 0 : 1;
}
