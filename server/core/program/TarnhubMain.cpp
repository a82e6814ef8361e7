// Tarnhub.exe: the control server, as a service of the machine's service
// control manager or, with the switch "UI", as a desktop process.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "TCOMServiceController_Unit.h"
#include "TControlServerUI_Unit.h"
#include "TDusklaneServerApplication_Unit.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TUIServerThread_Unit.h"
#include "TarnhubRegistrations_Unit.h"
#include "widgets/UiAutomation.h"
#include "win/Processes.h"

namespace {

const char kFailureText[] = "COM Server initialization failure. See event log for more details.";

int g_signalPipe[2] = {-1, -1};

void OnCloseSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT are the user's close request, handled on the main thread.
void WatchCloseSignals(QObject* Owner, std::function<void()> Close) {
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, Owner);
  QObject::connect(notifier, &QSocketNotifier::activated, Owner, [Close = std::move(Close)] {
    char buffer[16];
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    Close();
  });
  struct sigaction action {};
  action.sa_handler = &OnCloseSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

int RunDesktop() {
  // A close request that comes while the server is still starting is kept
  // and carried out as soon as the window or the failure message is up.
  bool closeRequested = false;
  std::function<void()> close = [&closeRequested] { closeRequested = true; };
  WatchCloseSignals(qApp, [&close] { close(); });
  const auto closeWhenShown = [&closeRequested](QWidget* Widget) {
    if (closeRequested) QMetaObject::invokeMethod(Widget, [Widget] { Widget->close(); }, Qt::QueuedConnection);
  };
  auto* thread = new TUIServerThread;
  SetUIServerThread(thread);
  while (thread->State() == ussStarting) {
    QCoreApplication::processEvents();
    Sleep(500);
  }
  if (thread->State() == ussRunning) {
    auto* form = new TControlServerUI;
    close = [form] { form->close(); };
    form->show();
    closeWhenShown(form);
    QApplication::exec();
    return 0;
  }
  std::fprintf(stderr, "%s\n", kFailureText);
  std::fflush(stderr);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Dusklane Control Server"), QString::fromLatin1(kFailureText));
  close = [&box] { box.close(); };
  closeWhenShown(&box);
  box.exec();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  std::unique_ptr<QCoreApplication> qt;
  if (HasUISwitch(arguments)) {
    qt = std::make_unique<QApplication>(argc, argv);
    InstallUiAutomation();
  } else {
    qt = std::make_unique<QCoreApplication>(argc, argv);
  }

  RegisterServerClasses();
  // The action factory lives as long as the process.
  CreateShutdownCommandFactory();
  auto* app = CreateApplication<TDusklaneServerApplication>();
  if (!app->Initialize()) ExitProcess(0);
  if (app->UIMode) ExitProcess(static_cast<UINT>(RunDesktop()));
  ServiceApplication()->Initialize();
  ServiceApplication()->CreateServiceController<TCOMServiceController>();
  // Threads abandoned by the stop may still run: the process ends here and
  // frees nothing.
  ExitProcess(ServiceApplication()->Run());
}
