// Screenshots of the live update wizard's three pages (welcome with an
// update text, the download under way, the download complete) and of the
// major-update announcement, against the loopback update server, on the X
// display it is given (tests/client/screenshots.sh starts a virtual one).
//   client_update_screenshots <output folder>
#include <QApplication>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdio>

#include "ClientRegistrations_Unit.h"
#include "ScreenshotSupport.h"
#include "TApplicationUpdater_Unit.h"
#include "TCOMClient_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TUpdateWizards_Unit.h"
#include "TestFolders.h"
#include "UpdateServer.h"
#include "WizFinishUpdate_Frame.h"
#include "WizProgressUpdate_Frame.h"
#include "Wizard_Form.h"

namespace {

// Polls up to 600 times with 50 ms waits that run events, about 30 s in all. It returns the final
// Condition, so success on the last try counts.
bool WaitFor(const std::function<bool()>& Condition) {
  for (int i = 0; i < 600 && !Condition(); ++i) QTest::qWait(50);
  return Condition();
}

// The update text shown on the wizard's welcome page.
const char* const kText =
    "Version 5.0.0.2 of Quorlin Dusklane:\n"
    "- Wake-on-LAN packets go out on every adapter of the console.\n"
    "- The results pane keeps its sort order between runs.\n"
    "- Scheduled restarts honour the work week of the calendar.\n"
    "Release notes: https://quorlin.invalid/dusklane/notes/5.0.0.2";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: client_update_screenshots <output folder>\n");
    return 2;
  }
  // The output folder is made absolute from the argument given.
  QApplication application(argc, argv);
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  // Registrations and the type library are loaded before the application is created.
  RegisterClientClasses();
  COMClient()->LoadTypeLibrary(QStringLiteral(TARNHUB_EXE));
  bool ok = true;
  {
    test::ScopedMachineRoot machine;
    test::UpdateTestKeys keys;
    keys.PrepareMachine(machine.path());
    test::UpdateSet set;
    // update.json offers version 5 with two files, and major.json offers version 6 with none. Both
    // are signed with the test key that PrepareMachine set up.
    set.Publish("update.json", 5, QString::fromUtf8(kText),
                {{"Tarnhub.ex_", test::UpdateSet::RandomBytes(600000, 1)},
                 {"x64-Nimbrel.ex_", test::UpdateSet::RandomBytes(200000, 2)}},
                &keys.key);
    set.Publish("major.json", 6,
                QStringLiteral("Quorlin Dusklane 6 is available.\nIt brings #[#remote sessions#]# and a new console.\n"
                               "Download: https://quorlin.invalid/dusklane/6"),
                {}, &keys.key);
    // The --slow option on Tarnhub.ex_ keeps the download running long enough for the progress bar
    // to be caught at 30 or more.
    test::UpdateServer server(set, keys.certificates, {"--slow", "Tarnhub.ex_=150"});
    test::TempFolder downloads("dusklane-shot-downloads");

    auto* app = CreateApplication<TDusklaneApplication>();
    if (!app->Initialize()) return 1;
    TApplicationUpdater* updater = app->Updater.get();
    updater->UpdateInfoURL = QStringLiteral("https://update.test:%1/update.json").arg(server.port);
    updater->MajorUpdateInfoURL = QStringLiteral("https://update.test:%1/major.json").arg(server.port);
    // A major version of 5 against major.json's 6 gives the announcement something to show.
    updater->MajorVersion = 5;
    updater->Upgrader->SigningKey = keys.key.PublicBase64();
    updater->Upgrader->Proxy.AccessType = atDirect;
    updater->Upgrader->DownloadFolder = QString::fromStdString(downloads.path().string());
    {
      TUpdateWizardData data(updater);
      // Each step is written as X && ok, so every later step and screenshot still runs after one
      // fails, and the exit code reports any failure.
      ok = updater->CheckForUpdateAndWait(true) && ok;
      TWizardForm form(QStringLiteral("Live Update Wizard"), std::make_unique<TUpdateWizardController>(&data));
      form.show();
      ok = WaitFor([&] { return form.CurrentPage != nullptr; }) && ok;
      ok = shots::ShootScreen(&form, folder + QStringLiteral("/client-update-welcome.png")) && ok;
      // Next starts the download. If the page is not the progress frame, progress is null and the
      // && skips the wait.
      form.btnNext->click();
      auto* progress = dynamic_cast<TWizProgressUpdateFrame*>(form.CurrentPage);
      ok = progress && WaitFor([&] { return progress->pbFile->value() >= 30; }) && ok;
      ok = shots::ShootScreen(&form, folder + QStringLiteral("/client-update-download.png")) && ok;
      ok = WaitFor([&] { return dynamic_cast<TWizFinishUpdateFrame*>(form.CurrentPage) != nullptr; }) && ok;
      ok = shots::ShootScreen(&form, folder + QStringLiteral("/client-update-complete.png")) && ok;
      // Finish closes the wizard before the form goes out of scope.
      form.btnFinish->click();
    }
    {
      ok = updater->CheckForMajorUpdate() && ok;
      TWizardForm form(QStringLiteral("Major Update"), std::make_unique<TMajorUpdateWizardController>(updater));
      form.show();
      ok = WaitFor([&] { return form.CurrentPage != nullptr; }) && ok;
      ok = shots::ShootScreen(&form, folder + QStringLiteral("/client-major-update.png")) && ok;
      form.btnFinish->click();
    }
    // The application is freed while the update server, the downloads folder and the machine root
    // still exist.
    FreeApplication();
  }
  return ok ? 0 : 1;
}
