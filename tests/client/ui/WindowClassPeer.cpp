// The other process of the window-class tests: registers a form under the
// class given, makes a second window the active one, prints "ready", then
// "active" when the form is activated; ends when its input closes.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

#include "widgets/WindowClass.h"

namespace {

class TActivationWatch : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::WindowActivate) {
      std::printf("active\n");
      std::fflush(stdout);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  QWidget form;
  form.setWindowTitle(QStringLiteral("Peer form"));
  QWidget other;
  other.setWindowTitle(QStringLiteral("Other window"));
  if (!RegisterWindowClass(&form, QString::fromLocal8Bit(argv[1]))) return 1;
  form.show();
  other.show();
  other.activateWindow();
  TActivationWatch watch;
  // Ready once the other window is the active one.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!other.isActiveWindow()) return;
    poll.stop();
    form.installEventFilter(&watch);
    std::printf("ready\n");
    std::fflush(stdout);
  });
  poll.start(10);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  return app.exec();
}
