// Takes screenshots of the start-up's windows on the X display it is given
// (tests/client/screenshots.sh starts a virtual one): the splash screen with
// its status, the command-line usage window, the "Initialization Error" box,
// the "Connection Lost" question, "Exiting Application", the connect
// pop-up, the install offer, the database location dialog with its log and
// the create-database dialog.
//   client_main_screenshots <output folder>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QImageWriter>
#include <QTest>

#include <atomic>
#include <cstdio>

#include "ClientRegistrations_Unit.h"
#include "CmdLineUsage_Form.h"
#include "MessageBox_Form.h"
#include "PopupProgressCommand_Form.h"
#include "RunningTask.h"
#include "ScreenshotSupport.h"
#include "SelectDataBase_Form.h"
#include "SelectDatabaseLocation_Form.h"
#include "SplashScreen_Form.h"
#include "TAbstractCommand_Unit.h"
#include "TCloseAppBlock_Form.h"
#include "TOperationsManager_Unit.h"
#include "TThreadsManager_Unit.h"

namespace {

// A command as the pop-up shows it, between two of its steps.
class TConnectStep : public TAbstractCommand {
 public:
  TConnectStep() : TAbstractCommand(QStringLiteral("Connect To Server")) {}
  // The command only has to exist for its progress monitor and name, so it uses no limited
  // executer and DoExecute does no work and reports success at once.
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override { return CmdResultSuccess; }
};

}  // namespace

// Returns 2 on a wrong argument count, 1 if any screenshot failed and 0 when every one was
// written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: client_main_screenshots <output folder>\n");
    return 2;
  }
  // The application object has to exist before any widget below is built.
  QApplication application(argc, argv);
  // The folder is made absolute once, so each shot's path is simply the folder plus "/name.png".
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  // Each shot is written as "Shoot(...) && ok", not "ok && Shoot(...)", so a failed shot does not
  // short-circuit the later ones; ok only ever falls from true to false.
  bool ok = true;

  TSplashScreen splash(QStringLiteral("SHUTDOWNAPP_SPLASHSCREEN"));
  splash.show();
  splash.SetStatus(QStringLiteral("Performing Start Up Preperations..."));
  // ShootExposed is used for widgets that are shown without blocking; the splash's status is set
  // first so the text is in the picture.
  ok = shots::ShootExposed(&splash, folder + QStringLiteral("/client-splash.png")) && ok;
  splash.close();

  // Dialogs that block inside a call are passed as a lambda to ShootModal, which runs it and saves
  // the shot to the given path.
  ok = shots::ShootModal([] { TCmdLineUsageForm::ShowUsage(300, 200); }, folder + QStringLiteral("/client-usage.png")) && ok;
  ok = shots::ShootModal(
           [] {
             TMessageBoxForm::ShowTypedMessageBox(
                 QStringLiteral("The application could not be initialized. Failed to load the type library. Error "
                                "loading type library/DLL. Error Code: 0x80029C4A. The application installation seems "
                                "to be broken \u2013 try to repair the installation."),
                 QStringLiteral("Initialization Error"), 1, {mbOK}, mbtError);
           },
           folder + QStringLiteral("/client-initialization-error.png")) &&
       ok;
  ok = shots::ShootModal(
           [] {
             TMessageBoxForm::ShowMessageBox(
                 QStringLiteral("The connection to the Dusklane server was interrupted. Do you want to reconnect?"),
                 QStringLiteral("Connection Lost"), 1, {mbYes, mbNo}, QStringLiteral("SHUTDOWNAPP_ConnectionLost_32"));
           },
           folder + QStringLiteral("/client-connection-lost.png")) &&
       ok;
  ok = shots::ShootModal(
           [] {
             TMessageBoxForm::ShowMessageBox(
                 QStringLiteral("The Dusklane Server is not installed.\n\r\n\rDo you want to install it now?"),
                 QStringLiteral("Connect To Server"), 1, {mbYes, mbNo}, QStringLiteral("SHUTDOWNAPP_ServiceInstall_32"));
           },
           folder + QStringLiteral("/client-install-question.png")) &&
       ok;
  ok = shots::ShootModal(
           [] {
             TSelectDatabaseLocationForm form;
             form.Prepare(QStringLiteral("The current application database was created by a newer version of the "
                                         "application and is not supported. Please choose another database to work "
                                         "with"),
                          {QStringLiteral("== Open Database. Name: 'System Database'. Location: "
                                          "'C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data'. =="),
                           QStringLiteral("Checking the database version..."),
                           QStringLiteral("The database version 4 is newer than 3.")},
                          QStringLiteral("C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data"));
             // The log is made visible so the three lines passed to Prepare appear in the picture.
             form.SetLogVisible(true);
             form.exec();
           },
           folder + QStringLiteral("/client-database-location.png")) &&
       ok;
  ok = shots::ShootModal(
           [] {
             // smCreate with one folder in the list gives the create-database form.
             TSelectDatabaseForm form(TSelectDatabaseForm::smCreate, {QStringLiteral("C:\\Data\\Main")});
             // edDBName is a combo box, so setEditText fills its text field with a sample name
             // before the dialog opens.
             form.edDBName->setEditText(QStringLiteral("Archive"));
             form.exec();
           },
           folder + QStringLiteral("/client-create-database.png")) &&
       ok;
  {
    // The pop-up gets a sized, shown main window of its own to be placed against.
    QWidget mainForm;
    mainForm.resize(900, 600);
    mainForm.show();
    TConnectStep command;
    // The progress text and the amount 20 are set on the command's monitor before the pop-up that
    // shows them is built.
    command.GetProgressMonitor()->SetProgress(QStringLiteral("Connecting to the Dusklane server..."), 20);
    TPopupProgressCommandForm popup(&command, nullptr, &mainForm);
    popup.show();
    ok = shots::ShootExposed(&popup, folder + QStringLiteral("/client-connect-popup.png")) && ok;
    // The pop-up is closed inside this block, before mainForm and command are destroyed at its
    // end.
    popup.ClosePopup();
  }
  // The classes are registered and both managers are created, threads manager first, before the
  // exiting form is shot.
  RegisterClientClasses();
  TThreadsManager::CreateThreadsManager();
  TOperationsManager* operations = TOperationsManager::CreateInstance();
  std::atomic<bool> release{false};
  // The running task does not end until release becomes true, which keeps the operations manager
  // busy.
  operations->ExecuteOperation(new test::TRunningTask(release), false);
  while (!operations->IsBusy()) QTest::qWait(10);
  // The exiting-application form is built only once the manager reports busy, so it is shot while
  // an operation is still running.
  ok = shots::ShootModal(
           [] {
             TCloseAppBlockForm form(false);
             form.exec();
           },
           folder + QStringLiteral("/client-exiting-application.png")) &&
       ok;
  // Setting release lets the task end; the loop waits for the manager to go idle, then it and the
  // threads manager are freed in the reverse order of creation.
  release = true;
  while (operations->IsBusy()) QTest::qWait(10);
  TOperationsManager::DestroyInstance();
  TThreadsManager::FreeThreadsManager();
  return ok ? 0 : 1;
}
