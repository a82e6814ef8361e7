// client-probe PROGRAM_FOLDER: the client without its main window, for
// end-to-end tests. It starts as the client does (COM security, the server's
// type library from PROGRAM_FOLDER, the application object with its
// managers, the preferences dialog) on the machine of DUSKLANE_MACHINE_ROOT,
// shows a plain host window as its main window and serves the automation
// channel. It reads one line at a time from its standard input; lines run
// on the main thread in order, also while a dialog is open:
//   connect               queues the command that finds the control server
//                         (offering to start it) and connects
//   disconnect            queues the command that disconnects
//   preferences [GROUP]   shows the preferences dialog; "result N" once it
//                         closes (1 OK, 2 Cancel)
//   open-database, create-database
//                         the select-database dialog in its mode over the
//                         host window; on OK "name NAME path PATH" and the
//                         server is asked to open that database, as the
//                         main window does; "result N" once it closes
//   pref GROUP PARAM      "value TEXT", the parameter's current value (a
//                         scrambled one is never shown)
//   show ApplicationLog   the application-log pane in the host window, with
//                         the server's and the client's log sources handed
//                         over as the main window does; the client's system
//                         database is opened first when it is not open
//   show TaskManagement   the progress panel of running operations in the
//                         host window, on the client's progress manager (its
//                         "Server" scope shows the server's work)
//   show TaskExecutionResults  the results pane in the host window, a view
//                         of the results display controller
//   display-task ID CAPTION  the task with server id ID becomes the one the
//                         results display controller shows
//   summary ID            "summary COUNT LASTSTART MACHINES ERRORS WARNINGS
//                         CANCEL": the task's runs in the result cache
//   show AlternateCredentials
//                         the alternate-credentials tree in the host window,
//                         bound to the mirror of the network entries as the
//                         main window binds it, writable
//   show SelectMachines   the machine selection tree of the wizards over the
//                         network browser in the host window
//   run clear NB|CG, run delete NB|CG LINKID..., run cleanup ENTRYID...,
//   run refresh ENTRYID...
//                         the request's runnable started through the threads
//                         manager, as the main window's commands start it
//                         (NB the network browser, CG the custom grouping);
//                         "done" once it has ended
//   properties link|entry ID
//                         the properties dialog of that link (of either
//                         tree) or network entry through its runnable;
//                         "result 1" when it saved, else "result 0"
//   show NetworkTrees     the network browser ("NetworkBrowser") and the
//                         custom grouping ("CustomGrouping") over the
//                         client's mirrors in the host window
//   show EnumerationWizard, show ScanNetworkWizard, show AddMachinesWizard,
//   show AddToCustomGrouping
//                         the wizard as the main window starts it, with the
//                         nodes selected in the network browser tree and the
//                         custom grouping tree's names (when the trees show)
// The host window is the client's main window for the tray icon too.
// Each line is answered "ok VERB" or "error VERB TEXT"; "ready" comes once
// the host window shows. The end of the input ends the probe. Its state
// holds the client's part ("client": {"server": ...}) and, as the main
// window's does, "connectedNotices", the notices of completed connections.
#include <QApplication>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSplitter>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AlternateCredentials_Frame.h"
#include "ClientRegistrations_Unit.h"
#include "ClientStartup_Unit.h"
#include "CustomGroupingWizard_Unit.h"
#include "Exception_Unit.h"
#include "Images_DataModule.h"
#include "ModelViews_Unit.h"
#include "NetworkWizards_Unit.h"
#include "Preferences_Form.h"
#include "SelectDataBase_Form.h"
#include "TAppLogTreeListDataSource_Unit.h"
#include "TApplicationLog_Frame.h"
#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TClientPreferencesManager_Unit.h"
#include "TClientTrayManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TEncryptedPrefParameter_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"
#include "TNetworkNodeRunnables_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TProgressManager_Unit.h"
#include "TServerDataSources_Unit.h"
#include "TServerDisconnectCommand_Unit.h"
#include "TServerModelContainers_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TServerStartAndConnectCommand_Unit.h"
#include "TShowNetworkNodePropertiesRunnable_Unit.h"
#include "TTaskExecutionResults_Frame.h"
#include "TThreadsManager_Unit.h"
#include "WindowUtils_Unit.h"
#include "com/ComRuntime.h"
#include "widgets/VirtualTreeList.h"
#include "widgets/UiAutomation.h"
#include "win/KnownFolders.h"
#include "win/Processes.h"

namespace {

// The plain main window: it only counts the connection notices.
class TProbeHostWindow : public QMainWindow {
  Q_OBJECT

 public:
  Q_INVOKABLE void ServerConnectedNotice() {
    ++Notices;
    PublishUiAutomationState();
  }
  int Notices = 0;
};

TProbeHostWindow* g_host = nullptr;

void PublishProbeState(QJsonObject& State) {
  PublishClientState(State);
  QJsonObject client = State[QStringLiteral("client")].toObject();
  client[QStringLiteral("connectedNotices")] = g_host ? g_host->Notices : 0;
  State[QStringLiteral("client")] = client;
}

std::mutex g_outputLock;

// The pane and the two sources it shows, made by "show ApplicationLog".
struct TShownLog {
  std::unique_ptr<TAppLogTreeListDataSource> ClientSource;
  std::unique_ptr<TServerLogTreeDataSource> ServerSource;
  QPointer<TApplicationLogFrame> Frame;  // the host's (gone when replaced)
};
TShownLog g_log;

void Print(const QString& Line) {
  std::lock_guard lock(g_outputLock);
  std::fputs((Line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

QString ValueText(const TPrefParameter* Parameter) {
  if (dynamic_cast<const TEncryptedPrefParameter*>(Parameter)) return QStringLiteral("(hidden)");
  const TPrefValue& value = Parameter->GetCurrent();
  switch (value.GetValueType()) {
    case pvtInteger:
      return QString::number(value.AsInteger());
    case pvtInt64:
      return QString::number(value.AsInt64());
    case pvtBoolean:
      return value.AsBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case pvtFloat:
      return QString::number(value.AsFloat(), 'g', 17);
    default:
      return value.AsString();
  }
}

// Runs the command as the main window's commands run, without waiting.
void QueueCommand(TAbstractCommand* Command) {
  TOperationsManager* operations = TOperationsManager::Instance();
  if (!operations) {
    delete Command;
    throw Exception(QStringLiteral("The operations manager does not exist."));
  }
  operations->ExecuteOperation(Command, false);
}

void ShowApplicationLog() {
  if (g_log.Frame) return;
  TDusklaneApplication* app = DusklaneApplication();
  TClientDatabaseManager* databases = ClientDatabaseManager();
  if (databases && !databases->GetSystemDatabase()->IsOpen() && !app->OpenSystemDatabase())
    throw Exception(QStringLiteral("the system database did not open"));
  TClientLogManager* log = ClientLogManager();
  if (!log) throw Exception(QStringLiteral("no log manager"));
  g_log.ClientSource = std::make_unique<TAppLogTreeListDataSource>(log->GetLogModel());
  g_log.ServerSource = std::make_unique<TServerLogTreeDataSource>(log->GetServerLogSink());
  g_log.Frame = new TApplicationLogFrame(g_host);
  g_log.Frame->SetServerLogDataSource(g_log.ServerSource.get());
  g_log.Frame->SetClientLogDataSource(g_log.ClientSource.get());
  g_host->setCentralWidget(g_log.Frame);
}

QPointer<TOperationsProgressFrame> g_progress;  // the host's (gone when replaced)

void ShowTaskManagement() {
  if (g_progress) return;
  TProgressManager* progress = TProgressManager::Instance();
  if (!progress) throw Exception(QStringLiteral("no progress manager"));
  g_progress = new TOperationsProgressFrame(g_host);
  g_progress->setObjectName(QStringLiteral("TaskManagement"));
  g_progress->AttachProgressProvider(progress);
  g_host->setCentralWidget(g_progress);
}

// The frame leaves the progress provider as it goes.
void FreeTaskManagement() {
  delete g_progress;
  g_progress = nullptr;
}

QPointer<TTaskExecutionResultsFrame> g_results;  // the host's (gone when replaced)

void ShowTaskExecutionResults() {
  if (g_results) return;
  TClientExecutionResultsManager* results = TClientExecutionResultsManager::Instance();
  if (!results) throw Exception(QStringLiteral("no results manager"));
  g_results = new TTaskExecutionResultsFrame(g_host, results->GetDisplayController(), results);
  g_host->setCentralWidget(g_results);
}

void FreeTaskExecutionResults() {
  delete g_results;
  g_results = nullptr;
}

QPointer<TAlternateCredentialsFrame> g_credentials;  // the host's

void ShowAlternateCredentials() {
  if (g_credentials) return;
  TClientNetworkManager* network = TClientNetworkManager::Instance();
  if (!network) throw Exception(QStringLiteral("no network manager"));
  g_credentials = new TAlternateCredentialsFrame(g_host);
  g_credentials->BindSink(network->EntriesSink());
  g_credentials->SetReadOnly(false);
  g_host->setCentralWidget(g_credentials);
}

void FreeAlternateCredentials() {
  delete g_credentials;
  g_credentials = nullptr;
}

QPointer<TBaseSelectModelNetEntriesVisualizator> g_selection;  // the host's

void ShowSelectMachines() {
  if (g_selection) return;
  TClientNetworkManager* network = TClientNetworkManager::Instance();
  if (!network) throw Exception(QStringLiteral("no network manager"));
  g_selection = new TBaseSelectModelNetEntriesVisualizator(g_host);
  g_selection->setObjectName(QStringLiteral("SelectMachines"));
  g_selection->Setup(QStringLiteral("Select machines:"), network->NetworkBrowserSink(), nullptr);
  g_host->setCentralWidget(g_selection);
}

void FreeSelectMachines() {
  delete g_selection;
  g_selection = nullptr;
}

// Starts the runnable through the threads manager as the main window does
// and says "done" once it has ended, from a thread that waits for it.
void StartAndReport(TAbstractRunnable* Runnable) {
  std::thread([Runnable] {
    TThreadsManager::Instance()->Execute(Runnable, true);
    Print(QStringLiteral("done"));
  }).detach();
}

TServerLinkModelNode* FindLink(TAbstractServerNetworkModelSink* Sink, int ID) {
  return Sink ? static_cast<TServerLinkModelNode*>(Sink->GetContainer()->FindByID(ID)) : nullptr;
}

TAbstractServerNetworkModelSink* TreeSink(const QString& Tree) {
  TClientNetworkManager* network = TClientNetworkManager::Instance();
  if (!network) throw Exception(QStringLiteral("no network manager"));
  if (Tree == QLatin1String("NB")) return network->NetworkBrowserSink();
  if (Tree == QLatin1String("CG")) return network->CustomGroupingSink();
  throw Exception(QStringLiteral("NB or CG"));
}

std::vector<int> IDsFrom(const QStringList& Words, int First) {
  std::vector<int> ids;
  for (int i = First; i < Words.size(); ++i) {
    bool ok = false;
    ids.push_back(Words[i].toInt(&ok));
    if (!ok) throw Exception(QStringLiteral("not an id: ") + Words[i]);
  }
  return ids;
}

void RunRequest(const QStringList& Words) {
  const QString what = Words.value(1);
  TAbstractRunnable* runnable = nullptr;
  if (what == QLatin1String("clear") && Words.size() == 3) {
    const bool browser = TreeSink(Words[2]) == TClientNetworkManager::Instance()->NetworkBrowserSink();
    runnable = new TClearNetworkRunnable(browser, !browser);
  } else if (what == QLatin1String("delete") && Words.size() > 3) {
    TAbstractServerNetworkModelSink* sink = TreeSink(Words[2]);
    std::vector<TServerLinkModelNode*> links;
    for (int id : IDsFrom(Words, 3)) {
      TServerLinkModelNode* link = FindLink(sink, id);
      if (!link) throw Exception(QStringLiteral("no link %1").arg(id));
      links.push_back(link);
    }
    runnable = new TDeleteNetworkLinksRunnable(links, sink == TClientNetworkManager::Instance()->NetworkBrowserSink());
  } else if (what == QLatin1String("cleanup") && Words.size() > 2) {
    runnable = new TCleanUpRunnable(IDsFrom(Words, 2));
  } else if (what == QLatin1String("refresh") && Words.size() > 2) {
    runnable = new TRefreshRunnable(IDsFrom(Words, 2));
  } else {
    throw Exception(QStringLiteral("unknown request"));
  }
  StartAndReport(runnable);
}

void ShowProperties(const QStringList& Words) {
  TClientNetworkManager* network = TClientNetworkManager::Instance();
  if (!network) throw Exception(QStringLiteral("no network manager"));
  const int id = IDsFrom(Words, 2).at(0);
  TBaseServerModelNode* node = nullptr;
  if (Words[1] == QLatin1String("link")) {
    node = FindLink(network->NetworkBrowserSink(), id);
    if (!node) node = FindLink(network->CustomGroupingSink(), id);
  } else if (Words[1] == QLatin1String("entry")) {
    node = network->EntriesSink()->GetContainer()->FindByID(id);
  }
  if (!node) throw Exception(QStringLiteral("no such node"));
  auto* runnable = new TShowNetworkNodePropertiesRunnable(node);
  runnable->OnDone = [](bool Result) { Print(QStringLiteral("result %1").arg(Result ? 1 : 0)); };
  TThreadsManager::Instance()->Execute(runnable, false);
}

// The two network trees of the host window, made by "show NetworkTrees".
struct TShownTrees {
  QPointer<QSplitter> Splitter;  // the host's, with the trees
  TcxVirtualTreeList* Browser = nullptr;
  TcxVirtualTreeList* Grouping = nullptr;
  std::unique_ptr<TServerTreeLinksDataSource> BrowserSource;
  std::unique_ptr<TServerTreeLinksDataSource> GroupingSource;
  std::unique_ptr<TNetworkBrowserModelView> BrowserView;
  std::unique_ptr<TCustomGroupingModelView> GroupingView;
};
TShownTrees g_trees;

TcxVirtualTreeList* NetworkTree(const QString& Name, TServerTreeLinksDataSource* Source, QWidget* Parent) {
  auto* tree = new TcxVirtualTreeList(Parent);
  tree->setObjectName(Name);
  tree->CreateColumn(QStringLiteral("Name"), QStringLiteral("Name"));
  tree->SetMultiSelect(true);
  tree->SetDataSource(Source);
  tree->FullExpand();
  return tree;
}

void ShowNetworkTrees() {
  if (g_trees.Splitter) return;
  TClientNetworkManager* network = TClientNetworkManager::Instance();
  if (!network) throw Exception(QStringLiteral("no network manager"));
  g_trees.BrowserSource = std::make_unique<TServerTreeLinksDataSource>(network->NetworkBrowserSink());
  g_trees.GroupingSource = std::make_unique<TServerTreeLinksDataSource>(network->CustomGroupingSink());
  g_trees.Splitter = new QSplitter(g_host);
  g_trees.Browser = NetworkTree(QStringLiteral("NetworkBrowser"), g_trees.BrowserSource.get(), g_trees.Splitter);
  g_trees.Grouping = NetworkTree(QStringLiteral("CustomGrouping"), g_trees.GroupingSource.get(), g_trees.Splitter);
  g_trees.BrowserView = std::make_unique<TNetworkBrowserModelView>(QStringLiteral("Network Browser"), g_trees.Browser,
                                                                   network->NetworkBrowserSink());
  g_trees.GroupingView = std::make_unique<TCustomGroupingModelView>(QStringLiteral("Custom Grouping"),
                                                                    g_trees.Grouping, network->CustomGroupingSink());
  g_host->setCentralWidget(g_trees.Splitter);
}

void FreeNetworkTrees() {
  g_trees.GroupingView.reset();
  g_trees.BrowserView.reset();
  delete g_trees.Splitter;
  g_trees.Splitter = nullptr;
  g_trees.GroupingSource.reset();
  g_trees.BrowserSource.reset();
}

QList<TBaseServerModelNode*> SelectedBrowserNodes() {
  QList<TBaseServerModelNode*> nodes;
  if (g_trees.Splitter && g_trees.BrowserView) g_trees.BrowserView->GetSelectedNodes(nodes, true, false);
  return nodes;
}

void FreeShownLog() {
  delete g_log.Frame;
  g_log.Frame = nullptr;
  g_log.ServerSource.reset();
  g_log.ClientSource.reset();
}

void Run(const QStringList& Words) {
  const QString verb = Words.value(0);
  if (verb == QLatin1String("connect")) {
    QueueCommand(new TServerStartAndConnectCommand);
  } else if (verb == QLatin1String("disconnect")) {
    QueueCommand(new TServerDisconnectCommand);
  } else if (verb == QLatin1String("preferences")) {
    const QString group = Words.value(1);
    QMetaObject::invokeMethod(
        qApp, [group] { Print(QStringLiteral("result %1").arg(ShowPreferences(group))); }, Qt::QueuedConnection);
  } else if (verb == QLatin1String("open-database") || verb == QLatin1String("create-database")) {
    const bool create = verb == QLatin1String("create-database");
    QMetaObject::invokeMethod(
        qApp,
        [create] {
          QString name, path;
          const int result =
              create ? SelectDatabaseToCreate(g_host, name, path) : SelectDatabaseToOpen(g_host, name, path);
          if (result == mrOk) {
            Print(QStringLiteral("name %1 path %2").arg(name, path));
            if (TClientDatabaseManager* databases = ClientDatabaseManager())
              databases->OpenServerDataDatabase(name, path);
          }
          Print(QStringLiteral("result %1").arg(result));
        },
        Qt::QueuedConnection);
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("ApplicationLog")) {
    ShowApplicationLog();
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("TaskManagement")) {
    ShowTaskManagement();
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("TaskExecutionResults")) {
    ShowTaskExecutionResults();
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("AlternateCredentials")) {
    ShowAlternateCredentials();
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("SelectMachines")) {
    ShowSelectMachines();
  } else if (verb == QLatin1String("run")) {
    RunRequest(Words);
  } else if (verb == QLatin1String("properties") && Words.size() == 3) {
    ShowProperties(Words);
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("NetworkTrees")) {
    ShowNetworkTrees();
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("EnumerationWizard")) {
    ShowEnumerationWizard();
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("ScanNetworkWizard")) {
    ShowScanNetworkWizard(SelectedBrowserNodes());
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("AddMachinesWizard")) {
    ShowAddMachinesWizard(SelectedBrowserNodes());
  } else if (verb == QLatin1String("show") && Words.value(1) == QLatin1String("AddToCustomGrouping")) {
    ShowAddToCustomGroupingWizard(SelectedBrowserNodes(), g_trees.Splitter ? g_trees.GroupingView.get() : nullptr);
  } else if (verb == QLatin1String("display-task") && Words.size() == 3) {
    TClientExecutionResultsManager* results = TClientExecutionResultsManager::Instance();
    if (!results) throw Exception(QStringLiteral("no results manager"));
    TDisplayedEventData task;
    task.ServerID = Words[1].toInt();
    task.Caption = Words[2];
    results->GetDisplayController()->SetDisplayedEvent(&task);
  } else if (verb == QLatin1String("summary") && Words.size() == 2) {
    TClientExecutionResultsManager* results = TClientExecutionResultsManager::Instance();
    if (!results) throw Exception(QStringLiteral("no results manager"));
    const TTaskResultsSummary s = results->GetTaskResultsSummary(Words[1].toInt());
    Print(QStringLiteral("summary %1 %2 %3 %4 %5 %6")
              .arg(s.Count)
              .arg(s.LastStartDate, 0, 'f', 6)
              .arg(s.MachinesCount)
              .arg(s.ErrorsCount)
              .arg(s.WarningsCount)
              .arg(s.CancelCount));
  } else if (verb == QLatin1String("pref") && Words.size() == 3) {
    Print(QStringLiteral("value ") + ValueText(TPreferencesManager::GetInstance()->GetParameter(Words[1], Words[2])));
  } else {
    throw Exception(QStringLiteral("unknown line"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InstallUiAutomation();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  RegisterClientClasses();
  if (argc < 2) {
    std::fputs("usage: client-probe PROGRAM_FOLDER\n", stderr);
    return 2;
  }
  if (!InitializeClientSecurity() || !LoadServerTypeLibrary(argv[1])) ExitProcess(1);
  int exitCode = 1;
  TDusklaneApplication* app = CreateClientApplication(false, nullptr, exitCode);
  if (!app) ExitProcess(static_cast<UINT>(exitCode));
  // The probe plays the client in the program folder, where Ostrik.dll is.
  const QString folder = QString::fromStdU16String(HostPathToDisplay(std::filesystem::absolute(argv[1])));
  app->ApplicationFolder = folder + (folder.startsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\'));
  SetExtras(PublishProbeState);

  auto* host = g_host = new TProbeHostWindow;
  host->setObjectName(QStringLiteral("ClientProbeHost"));
  host->setWindowTitle(QStringLiteral("client-probe"));
  host->resize(640, 480);
  SetMainForm(host);
  TClientPreferencesManager* preferences = ClientPreferencesManager();
  if (preferences) app->Controller->AddStateListener(preferences);
  CreatePreferencesForm();
  CreateImagesDM();
  TClientTrayManager* tray = TClientTrayManager::Instance();
  if (tray) tray->CreateTrayIcon(QStringLiteral("PRODUCT_LOGO_16"), nullptr);
  host->show();
  Print(QStringLiteral("ready"));

  std::thread reader([] {
    std::string raw;
    while (std::getline(std::cin, raw)) {
      const QStringList words = QProcess::splitCommand(QString::fromUtf8(raw.c_str()));
      if (words.isEmpty()) continue;
      QMetaObject::invokeMethod(
          qApp,
          [words] {
            try {
              Run(words);
              Print(QStringLiteral("ok ") + words[0]);
            } catch (...) {
              Print(QStringLiteral("error %1 %2").arg(words[0], CurrentExceptionMessage()));
            }
          },
          Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  const int code = application.exec();
  reader.join();
  if (tray) tray->RemoveTrayIcon();
  FreeTaskManagement();
  FreeTaskExecutionResults();
  FreeSelectMachines();
  FreeAlternateCredentials();
  FreeNetworkTrees();
  FreeShownLog();
  FreePreferencesForm();
  if (preferences) app->Controller->RemoveStateListener(preferences);
  g_host = nullptr;
  delete host;
  FreeImagesDM();
  FreeApplication();
  // Worker threads may still wait on the bus: end without unwinding them.
  ExitProcess(static_cast<UINT>(code));
}

#include "ClientProbe.moc"
