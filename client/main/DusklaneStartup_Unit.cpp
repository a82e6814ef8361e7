#include "DusklaneStartup_Unit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QWindow>

#include <filesystem>
#include <memory>

#include "ClientStartup_Unit.h"
#include "TClientTrayManager_Unit.h"
#include "AppAbout_Form.h"
#include "CmdLineUsage_Form.h"
#include "ComLib_Unit.h"
#include "Exception_Unit.h"
#include "Images_DataModule.h"
#include "MessageBox_Form.h"
#include "MirrorAutomation_Unit.h"
#include "Preferences_Form.h"
#include "SplashScreen_Form.h"
#include "StringUtils_Unit.h"
#include "TCOMClient_Unit.h"
#include "ScheduleRecurrenceEditor_Form.h"
#include "SelectDatabaseLocation_Form.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TFormStateSerializer_Unit.h"
#include "TMainWindowLayouts_Unit.h"
#include "TScreenTips_DataMod.h"
#include "ShutdownMain_Form.h"
#include "WindowUtils_Unit.h"
#include "com/ComRuntime.h"
#include "widgets/UiAutomation.h"
#include "win/KnownFolders.h"
#include "win/Semaphores.h"
#include "win/ShowCommand.h"
#include "win/WinError.h"

namespace {

const QString kInstanceKey = QStringLiteral("Quorlin Dusklane5");
const QString kMainFormClass = QStringLiteral("TShutdownMainForm5");
HANDLE g_instance = nullptr;

// What a driving test reads of the client: the core's "client" object with
// "mirrors", each mirror's node count, "connectedNotices", the notices the
// main window had of completed connections, "databaseChecks", the checks for
// an open server database that followed them (each has run to its end), and
// "waitCursor", true while the program shows the wait cursor (as a task's
// machine queue loads).
void PublishDusklaneState(QJsonObject& State) {
  PublishClientState(State);
  QJsonObject client = State[QStringLiteral("client")].toObject();
  client[QStringLiteral("mirrors")] = MirrorCounts();
  const auto* mainForm = qobject_cast<const TShutdownMainForm5*>(GetMainForm());
  client[QStringLiteral("connectedNotices")] = mainForm ? mainForm->ConnectedNotices() : 0;
  client[QStringLiteral("databaseChecks")] = mainForm ? mainForm->DatabaseChecks() : 0;
  const QCursor* cursor = QApplication::overrideCursor();
  client[QStringLiteral("waitCursor")] = cursor && cursor->shape() == Qt::WaitCursor;
  State[QStringLiteral("client")] = client;
}

// "syscommand minimize|maximize|restore": the main window's system menu,
// for a driving test. Restore takes back what minimize hid, a maximized
// window staying maximized.
QString SysCommand(const QStringList& Arguments, std::function<void()>* Effect) {
  const QString command = Arguments.value(0);
  if (Arguments.size() != 1 || (command != QLatin1String("minimize") && command != QLatin1String("maximize") &&
                                command != QLatin1String("restore")))
    return QStringLiteral("error bad command");
  QWidget* form = GetMainForm();
  if (!form || !form->isVisible()) return QStringLiteral("error no window");
  *Effect = [form = QPointer<QWidget>(form), command] {
    if (!form) return;
    if (command == QLatin1String("minimize")) {
      if (auto* main = qobject_cast<TShutdownMainForm5*>(form.data()))
        main->SystemMinimize();
      else
        form->setWindowState(form->windowState() | Qt::WindowMinimized);
    } else if (command == QLatin1String("maximize")) {
      form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    } else {
      form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
      form->activateWindow();
    }
  };
  return QStringLiteral("ok");
}

// "wm minimize|restore": the window manager minimizes the main window (its
// title bar button, the task bar) or restores it to the state it had before
// (a task-bar click), which the window hears as the system's change.
QString WindowManagerCommand(const QStringList& Arguments, std::function<void()>* Effect) {
  const QString command = Arguments.value(0);
  if (Arguments.size() != 1 || (command != QLatin1String("minimize") && command != QLatin1String("restore")))
    return QStringLiteral("error bad command");
  QWidget* form = GetMainForm();
  if (!form || !form->isVisible() || !form->windowHandle()) return QStringLiteral("error no window");
  *Effect = [form = QPointer<QWidget>(form), minimize = command == QLatin1String("minimize")] {
    if (!form || !form->windowHandle()) return;
    // A minimized widget keeps the maximized state it goes back to.
    form->windowHandle()->setWindowStates(minimize ? Qt::WindowStates(Qt::WindowMinimized)
                                                   : form->windowState() & ~(Qt::WindowMinimized | Qt::WindowActive));
  };
  return QStringLiteral("ok");
}

// "tray click|doubleclick|context": what the person does to the
// notification-area icon, also where the system shows none.
QString TrayCommand(const QStringList& Arguments, std::function<void()>* Effect) {
  const QString command = Arguments.value(0);
  TClientTrayManager* tray = TClientTrayManager::Instance();
  if (Arguments.size() != 1) return QStringLiteral("error bad command");
  if (!tray || !tray->GetTrayIcon()) return QStringLiteral("error no tray icon");
  if (command == QLatin1String("click"))
    *Effect = [] {
      if (TClientTrayManager* manager = TClientTrayManager::Instance()) manager->IconClicked();
    };
  else if (command == QLatin1String("doubleclick"))
    *Effect = [] {
      if (TClientTrayManager* manager = TClientTrayManager::Instance()) manager->IconDoubleClicked();
    };
  else if (command == QLatin1String("context"))
    *Effect = [] {
      if (TClientTrayManager* manager = TClientTrayManager::Instance()) manager->IconContextRequested();
    };
  else
    return QStringLiteral("error bad command");
  return QStringLiteral("ok");
}

// Minimized start: the window comes up minimized and, when it was (or is
// to be) maximized, restores to maximized.
void ShowMinimized(QWidget* Form, WORD ShowCommand) {
  Qt::WindowStates states = Qt::WindowMinimized;
  if ((Form->windowState() & Qt::WindowMaximized) || ShowCommand == SW_SHOWMAXIMIZED) states |= Qt::WindowMaximized;
  Form->setWindowState(states);
  Form->show();
}

}  // namespace

QString InstanceSemaphoreName(const QString& Key) {
  return QStringLiteral("RUNONCE_") + QString(Key.left(268)).replace(QLatin1Char('\\'), QLatin1Char('.'));
}

bool IsInstanceRunning(const QString& Key, bool CloseWhenRunning) {
  const std::u16string name = InstanceSemaphoreName(Key).toStdU16String();
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, name.c_str());
  const bool running = GetLastError() == ERROR_ALREADY_EXISTS;
  if (running && CloseWhenRunning && semaphore) CloseHandle(semaphore);
  if (!running) g_instance = semaphore;
  return running;
}

void RunTolerantStartupStep(const QString& Operation, const QString& Message, const std::function<void()>& Step) {
  try {
    Step();
  } catch (...) {
    if (TBaseLogManager* log = LogManager()) log->LogError(Operation, Message.arg(CurrentExceptionMessage()));
  }
}

void ReleaseInstance() {
  if (g_instance) CloseHandle(g_instance);
  g_instance = nullptr;
}

namespace {

// The automation channel's state, verbs and server log mirror, and the
// recurrence editor the schedule opens.
void InstallAutomation() {
  SetExtras(PublishDusklaneState);
  InstallScheduleRecurrenceEditor();
  AddVerb(QStringLiteral("syscommand"), SysCommand);
  AddVerb(QStringLiteral("wm"), WindowManagerCommand);
  AddVerb(QStringLiteral("tray"), TrayCommand);
  AddVerb(QStringLiteral("mirror"), MirrorVerb);
  SetServerLogMirrorProvider([]() -> TAbstractServerNetworkModelSink* {
    TClientLogManager* log = ClientLogManager();
    return log ? log->GetServerLogSink() : nullptr;
  });
}

// The main window in its stored place, minimized when the start asks so.
void ShowMainForm(TShutdownMainForm5* MainForm) {
  // Its position; at the first start it fits the screen.
  if (!TFormStateSerializer().HasState(MainForm)) FitToScreen(MainForm);
  TFormStateSerializer::RestoreState(MainForm);
  // A start asked to be minimized.
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  bool minimized = startup.wShowWindow == SW_SHOWMINNOACTIVE;
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
    minimized = minimized || preferences->GetBooleanPreference(QStringLiteral("Startup Minimize"),
                                                               QStringLiteral("MinimizeStartup"));
  if (minimized) {
    ShowMinimized(MainForm, startup.wShowWindow);
    // With the icon shown and "HideMainWindow" on, only the icon stays.
    if (TClientTrayManager* tray = TClientTrayManager::Instance()) tray->HideMinimizedWindow();
  } else {
    MainForm->show();
  }
}

}  // namespace

int RunDusklane() {
  // 1. Who may call the client's objects.
  if (!InitializeClientSecurity()) return 1;
  // 2. Once per machine: a second start brings the first one's window up.
  if (IsInstanceRunning(kInstanceKey, false)) {
    ActivateWindowByClass(kMainFormClass);
    return 0;
  }
  InstallAutomation();
  // 3. and 4.
  auto splash = std::make_unique<TSplashScreen>(QStringLiteral("SHUTDOWNAPP_SPLASHSCREEN"));
  QApplication::setApplicationDisplayName(QString());
  QCoreApplication::setApplicationName(QStringLiteral("Quorlin Dusklane"));
  const std::filesystem::path folder = ProgramFilePath().parent_path();
  const QStringList arguments = QCoreApplication::arguments();
  const bool afterUpgrade = arguments.size() > 1 && arguments[1] == QLatin1String("/afterupgrade");
  // 5. Files an update downloaded, in the program folder wherever the
  // program was started from.
  if (afterUpgrade) TDusklaneApplication::InstallDownloadedFiles(QString::fromStdString(folder.string()));
  // 6. The server's type library, from the program beside the client.
  if (!LoadServerTypeLibrary(folder)) {
    splash.reset();
    return 1;
  }
  // 7. The application object.
  int exitCode = 1;
  TDusklaneApplication* app = CreateClientApplication(
      afterUpgrade,
      [&splash] {
        splash.reset();
        TCmdLineUsageForm::ShowUsage(300, 200);
      },
      exitCode);
  if (!app) return exitCode;
  // 8. The client's system database.
  splash->show();
  splash->SetStatus(QStringLiteral("Performing Start Up Preperations..."));
  // A folder where a local database cannot open is offered for change.
  if (TClientDatabaseManager* databases = ClientDatabaseManager())
    databases->SelectLocation = [](const QString& Error, const QStringList& Log, QString& Path) {
      return TSelectDatabaseLocationForm::Execute(Error, Log, Path, false);
    };
  if (!app->OpenSystemDatabase()) {
    FreeApplication();
    return 1;
  }
  // 9. to 11.
  TShutdownMainForm5* mainForm =
      CreateConsoleForms([&splash](const QString& Status) { splash->SetStatus(Status); });
  // 12. and 13.
  ShowMainForm(mainForm);
  // 14.
  splash.reset();
  const int code = QApplication::exec();
  FreeConsoleForms(mainForm);
  // A restart is started by the updater's waiter once this process ends.
  FreeApplication();
  return code;
}

TShutdownMainForm5* CreateConsoleForms(const std::function<void(const QString&)>& Status) {
  // 9. The forms: the screen tips before the main window, whose ribbon
  // names them.
  CreateScreenTipsDM();
  auto* mainForm = new TShutdownMainForm5;
  RegisterWindowClass(mainForm, kMainFormClass);
  Status(QStringLiteral("Loading Application Preferences..."));
  CreatePreferencesForm();
  CreateAboutForm(mainForm);
  Status(QStringLiteral("Loading Graphics Shell Components..."));
  CreateImagesDM();
  Status(QStringLiteral("Loading Window Layouts..."));
  // 10. The stored layouts onto the main window.
  TMainWindowLayouts::Load(mainForm);
  // 11. The notification-area icon (its menu comes with the main window's).
  RunTolerantStartupStep(QStringLiteral("System Tray"),
                         QStringLiteral("The application failed to integrate into the system tray. %1."), [mainForm] {
                           if (TClientTrayManager* tray = TClientTrayManager::Instance())
                             tray->CreateTrayIcon(QStringLiteral("PRODUCT_LOGO_16"), mainForm->TrayPopupMenu());
                         });
  return mainForm;
}

void FreeConsoleForms(TShutdownMainForm5* MainForm) {
  if (TClientTrayManager* tray = TClientTrayManager::Instance()) tray->RemoveTrayIcon();
  FreePreferencesForm();
  FreeAboutForm();
  delete MainForm;
  FreeImagesDM();
  FreeScreenTipsDM();
}
