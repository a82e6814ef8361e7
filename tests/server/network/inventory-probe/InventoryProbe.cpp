// inventory-probe [--data DIR] [--no-com]: see InventoryProbe.h. The data
// database lives in DIR (default: probe-data in the machine root), the
// system database in its folder "System": the server holds no data database
// in the system database's own folder.
#include "InventoryProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>

#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "Exception_Unit.h"
#include "TAbstractProgressMonitor_Unit.h"
#include "TClientConnectionsManager_Unit.h"
#include "TDusklaneServerApplication_Unit.h"
#include "TLinksNetworkModel_Unit.h"
#include "TLogTreeModel_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TPrefParameter_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TServerLogManager_Unit.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TAutoClearLog_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TUITimer_Unit.h"
#include "TarnhubRegistrations_Unit.h"
#include "com/ComRuntime.h"
#include "db/DBEngine.h"
#include "win/Processes.h"

namespace probe {

namespace {

// Serializes Print across the reader thread, the main thread and extra threads such as the
// lock-after thread, so output lines never interleave.
std::mutex OutputLock;

struct TLineFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Function-local static, so lines defined in any source file can register during static
// initialization whatever order the files initialize in. Sorted by verb, which gives help its
// order.
std::map<QString, TProbeLine>& Table() {
  static std::map<QString, TProbeLine> Lines;
  return Lines;
}

// Set once in main before any line runs; the system database lives in its "System" subfolder.
QString g_DataFolder;
QString SystemFolder() { return QDir(g_DataFolder).absoluteFilePath(QStringLiteral("System")); }
// True only when main created the database manager itself, and only then does main free it.
bool g_OwnDatabaseManager = false;

// Prints every progress text with its percentage.
class TPrintingMonitor : public TAbstractProgressMonitor {
 public:
  // Prints "progress VALUE TEXT" before handing the update to the base class.
  void UpdateProgress(const QString& Text, TAbstractProgressMonitor* Source, double Value) override {
    Print(QStringLiteral("progress %1 %2").arg(Value).arg(Text));
    TAbstractProgressMonitor::UpdateProgress(Text, Source, Value);
  }
};

// Splits on whitespace outside double quotes; quotes only group and are dropped. Any marks that a
// word has begun, so 'set "" x' yields set, an empty word and x, and 'a"b c"d' yields the one word
// "ab cd". A quote cannot be escaped.
QStringList Words(const QString& Line) {
  QStringList Result;
  QString Current;
  bool Quoted = false, Any = false;
  for (QChar C : Line) {
    if (C == QLatin1Char('"')) {
      Quoted = !Quoted;
      Any = true;
    } else if (C.isSpace() && !Quoted) {
      if (Any) Result << Current;
      Current.clear();
      Any = false;
    } else {
      Current += C;
      Any = true;
    }
  }
  if (Any) Result << Current;
  return Result;
}

db::TDBDatabase& SystemDb() { return Databases()->GetSystemDatabase()->Database(); }
db::TDBDatabase& DataDb() { return Databases()->GetDataDatabase()->Database(); }

void LoadModels() {
  TPrintingMonitor Monitor;
  // Text set first so progress lines printed during loading carry "Opening".
  Monitor.SetProgress(QStringLiteral("Opening"), 5);
  Network()->LoadModels(DataDb().DatabaseName(), DataDb().SessionName(), &Monitor);
}

void UnloadModels() {
  TPrintingMonitor Monitor;
  Monitor.SetProgress(QStringLiteral("Closing"), 5);
  Network()->UnloadModels(&Monitor);
}

TServerLogManager* ServerLog() {
  TServerLogManager* Log = GetServerLogManager();
  if (!Log) Fail(QStringLiteral("no server log manager"));
  return Log;
}

// Recursive; each level indents two more spaces before the ID, so a grandchild gets four.
void PrintLogNode(TBaseModelTreeNode* Node, int Depth) {
  auto* Entry = static_cast<TLogModelNode*>(Node);
  Print(QStringLiteral("applog %1%2 %3 %4 %5")
            .arg(QString(Depth * 2, QLatin1Char(' ')))
            .arg(Entry->GetID())
            .arg(Quote(Entry->GetName()))
            .arg(Entry->GetMessageType())
            .arg(Quote(Entry->GetMessage())));
  for (TBaseTreeNode* Child : Node->GetChildren()) PrintLogNode(static_cast<TBaseModelTreeNode*>(Child), Depth + 1);
}

void PrintRows(const QString& SQL) {
  // Queries that mention application_log go to the system database, all others to the data
  // database.
  db::TDBDatabase& Db = SQL.contains(QLatin1String("application_log")) ? SystemDb() : DataDb();
  for (const QSqlRecord& Row : Db.Select(SQL)) {
    QStringList Fields;
    for (int i = 0; i < Row.count(); ++i) {
      const QVariant V = Row.value(i);
      // NULL is printed bare and values quoted, so a null differs from the text "NULL".
      Fields << (V.isNull() ? QStringLiteral("NULL") : Quote(V.toString()));
    }
    Print(QStringLiteral("row ") + Fields.join(QLatin1Char(' ')));
  }
}

QDateTime ParseClock(const QString& Text) {
  const QDateTime Value = QDateTime::fromString(Text, Qt::ISODate);
  // Only ISO 8601 date and time text is accepted; anything else fails the line.
  if (!Value.isValid()) Fail(QStringLiteral("not a date and time: ") + Text);
  return Value;
}

const TProbeLines CoreLines({
    {"help", "", 0, TRunOn::Main,
     [](const QStringList&) {
       // Lists every registered verb in sorted order; trimmed removes the trailing space when the
       // usage is empty.
       for (const auto& [Verb, Line] : Table()) Print(QStringLiteral("usage %1 %2").arg(Verb, Line.Usage).trimmed());
     }},
    {"echo", "TEXT...", 0, TRunOn::Main, [](const QStringList& Args) { Print(Args.join(QLatin1Char(' '))); }},
    {"sleep", "MS", 1, TRunOn::Worker,
     [](const QStringList& Args) { std::this_thread::sleep_for(std::chrono::milliseconds(ToInt(Args[0]))); }},
    {"open", "[system|data]", 0, TRunOn::Main,
     [](const QStringList& Args) {
       const QString What = Args.value(0);
       // Without an argument both are opened, system first, so the log manager is attached before
       // the data models load; the System folder is created before opening.
       if (What.isEmpty() || What == QLatin1String("system")) {
         QDir().mkpath(SystemFolder());
         Databases()->OpenSystemDatabase(SystemFolder(), false);
         ServerLog()->AttachDatabase(SystemDb().DatabaseName(), SystemDb().SessionName());
       }
       if (What.isEmpty() || What == QLatin1String("data")) {
         Databases()->OpenDataDatabase(QStringLiteral("Default"), g_DataFolder, false);
         LoadModels();
       }
     }},
    {"close", "[system|data]", 0, TRunOn::Main,
     [](const QStringList& Args) {
       const QString What = Args.value(0);
       // Closes in reverse: models unloaded before the data database closes, the log detached
       // before the system database closes.
       if (What.isEmpty() || What == QLatin1String("data")) {
         UnloadModels();
         Databases()->CloseDataDatabase();
       }
       if (What.isEmpty() || What == QLatin1String("system")) {
         ServerLog()->DetachDatabase();
         Databases()->CloseSystemDatabase();
       }
     }},
    {"load", "", 0, TRunOn::Main, [](const QStringList&) { LoadModels(); }},
    {"unload", "", 0, TRunOn::Main, [](const QStringList&) { UnloadModels(); }},
    {"attach", "", 0, TRunOn::Main,
     [](const QStringList&) { ServerLog()->AttachDatabase(SystemDb().DatabaseName(), SystemDb().SessionName()); }},
    {"detach", "", 0, TRunOn::Main, [](const QStringList&) { ServerLog()->DetachDatabase(); }},
    {"tick", "[COUNT]", 0, TRunOn::Main,
     [](const QStringList& Args) {
       TUITimer* Timer = App()->GetRefreshTimer();
       if (!Timer) Fail(QStringLiteral("no refresh timer"));
       // main stops the timer's own ticking, so its work runs only through this line; the count
       // defaults to 1.
       for (int i = 0, n = Args.isEmpty() ? 1 : ToInt(Args[0]); i < n; ++i) Timer->Tick();
     }},
    {"log", "OPERATION MESSAGE KIND [PARENT]", 3, TRunOn::Worker,
     [](const QStringList& Args) {
       // Parent defaults to -1 when not given; the returned ID is printed.
       const int ID = ServerLog()->Log(Args[0], Args[1], static_cast<TCmdResultCode>(ToInt(Args[2])),
                                       Args.size() > 3 ? ToInt(Args[3]) : -1);
       Print(QStringLiteral("log %1").arg(ID));
     }},
    {"applog", "", 0, TRunOn::Main,
     [](const QStringList&) {
       TLogTreeModel* Model = ServerLog()->GetLogModel();
       // Unlocked on both paths; the catch rethrows so RunLine reports the error.
       Model->Lock();
       try {
         for (TBaseTreeNode* Node : Model->GetRoot()->GetChildren()) PrintLogNode(static_cast<TBaseModelTreeNode*>(Node), 0);
       } catch (...) {
         Model->Unlock();
         throw;
       }
       Model->Unlock();
     }},
    {"clock", "YYYY-MM-DDTHH:MM[:SS]|system", 1, TRunOn::Main,
     [](const QStringList& Args) {
       if (Args[0] == QLatin1String("system")) {
         // A null clock returns the log to system time; otherwise every log time is the one parsed
         // value.
         SetLogClock(nullptr);
         return;
       }
       const QDateTime Now = ParseClock(Args[0]);
       SetLogClock([Now] { return Now; });
     }},
    {"clean-up-wait", "MS", 1, TRunOn::Main,
     [](const QStringList& Args) { TAutoClearLogThread::WaitInterval = ToInt(Args[0]); }},
    {"preference", "GROUP NAME INTEGER", 3, TRunOn::Main,
     [](const QStringList& Args) {
       TPreferencesManager::GetInstance()->GetGroup(Args[0])->GetParameter(Args[1])->SetAsInteger(ToInt(Args[2]));
     }},
    {"rows", "entries|links|log", 1, TRunOn::Main,
     [](const QStringList& Args) {
       // Fixed queries by name, ordered by id so outputs compare line by line; unknown names fail.
       static const std::map<QString, QString> Selects{
           {QStringLiteral("entries"),
            QStringLiteral("SELECT id, parent_id, name, dns_name, object_guid, type, links_count, user_name, password, "
                           "mac_address, ip_address FROM network_entries ORDER BY id")},
           {QStringLiteral("links"),
            QStringLiteral("SELECT id, parent_id, network_entry_id, name, link_view FROM network_entry_links ORDER BY id")},
           {QStringLiteral("log"),
            QStringLiteral("SELECT id, parent_id, operation, message_type, message FROM application_log ORDER BY id")},
       };
       const auto It = Selects.find(Args[0]);
       if (It == Selects.end()) Fail(QStringLiteral("no such table: ") + Args[0]);
       PrintRows(It->second);
     }},
    {"connections", "", 0, TRunOn::Main,
     [](const QStringList&) {
       TClientConnectionsManager* Manager = GetClientConnectionsManager();
       if (!Manager) Fail(QStringLiteral("no connections manager"));
       QStringList Ids;
       // IDs copied while the list is locked; the lock is released before printing.
       for (TClientConnection* Connection : Manager->LockConnections()) Ids << QString::number(Connection->Id);
       Manager->UnlockConnections();
       Print(QStringLiteral("connections ") + Ids.join(QLatin1Char(' ')));
     }},
    {"wait-connections", "COUNT [timeout=MS]", 1, TRunOn::Worker,
     [](const QStringList& Args) {
       const int Count = ToInt(Args[0]);
       // Time-out defaults to 20000 ms. Polls every 20 ms, counts a missing manager as 0
       // connections and fails with the count reached once the time is up.
       const auto End = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(ToInt(Option(Args, QStringLiteral("timeout"), QStringLiteral("20000"))));
       for (;;) {
         TClientConnectionsManager* Manager = GetClientConnectionsManager();
         const int Open = Manager ? static_cast<int>(Manager->LockConnections().size()) : 0;
         if (Manager) Manager->UnlockConnections();
         if (Open >= Count) return;
         if (std::chrono::steady_clock::now() > End) Fail(QStringLiteral("%1 connections after the time-out").arg(Open));
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
       }
     }},
});

// Runs one line; false after "quit".
bool RunLine(const QString& Text) {
  const QStringList W = Words(Text);
  // Empty lines and lines whose first word starts with '#' print nothing, not even "ok".
  if (W.isEmpty() || W[0].startsWith(QLatin1Char('#'))) return true;
  const QString Verb = W[0];
  // "quit" is not in the table: it answers at once and stops the reader loop.
  if (Verb == QLatin1String("quit")) {
    Print(QStringLiteral("ok quit"));
    return false;
  }
  const QStringList Args = W.mid(1);
  const auto It = Table().find(Verb);
  if (It == Table().end()) {
    Print(QStringLiteral("error %1 unknown line").arg(Verb));
    return true;
  }
  const TProbeLine& Line = It->second;
  QString Error;
  // Every exception becomes the error text, so one failing line never ends the probe; the argument
  // minimum counts only positional words.
  auto Body = [&] {
    try {
      if (Positional(Args).size() < Line.MinArgs) Fail(QStringLiteral("usage: %1 %2").arg(Verb, Line.Usage));
      Line.Run(Args);
    } catch (...) {
      Error = CurrentExceptionMessage();
      if (Error.isEmpty()) Error = QStringLiteral("failed");
    }
  };
  if (Line.On == TRunOn::Main) {
    // Main lines run on the Qt main thread while the reader thread blocks until they finish; this
    // needs the caller to be a thread other than the main one, as the reader thread is.
    QMetaObject::invokeMethod(QCoreApplication::instance(), Body, Qt::BlockingQueuedConnection);
  } else {
    // Worker lines run on the reader thread itself, registered with the threads manager for the
    // line's duration when one exists.
    TThreadsManager* Threads = TThreadsManager::Instance();
    if (Threads) Threads->RegisterThread();
    Body();
    if (Threads) Threads->UnregisterThread();
  }
  // The line's events have reached the clients (they go out on each
  // connection's own thread) before its answer.
  TCallbackQueue::WaitForThreads(20000);
  // Every table line ends with exactly one answer, "ok VERB" or "error VERB MESSAGE".
  Print(Error.isEmpty() ? QStringLiteral("ok ") + Verb : QStringLiteral("error %1 %2").arg(Verb, Error));
  return true;
}

// Closes only what is open, data before system, swallowing errors so the rest of shutdown still
// runs.
void CloseEverything() {
  TServerDatabaseManager* Manager = GetServerDatabaseManager();
  if (Manager && Manager->GetDataDatabase() && Manager->GetDataDatabase()->IsOpen()) {
    try {
      if (TNetworkManager* Net = GetNetworkManager()) Net->UnloadModels(nullptr);
      Manager->CloseDataDatabase();
    } catch (...) {
    }
  }
  if (Manager && Manager->GetSystemDatabase() && Manager->GetSystemDatabase()->IsOpen()) {
    try {
      if (TServerLogManager* Log = GetServerLogManager()) Log->DetachDatabase();
      Manager->CloseSystemDatabase();
    } catch (...) {
    }
  }
}

}  // namespace

// Verb is copied before Line is moved into the map; a duplicate verb prints to stderr and aborts
// during static initialization.
TProbeLines::TProbeLines(std::vector<TProbeLine> Lines) {
  for (TProbeLine& Line : Lines) {
    const QString Verb = Line.Verb;
    if (!Table().emplace(Verb, std::move(Line)).second) {
      std::fprintf(stderr, "inventory-probe: the line %s is defined twice\n", Verb.toUtf8().constData());
      std::abort();
    }
  }
}

// Flushed per line so a reading process sees each answer at once.
void Print(const QString& Line) {
  std::lock_guard Guard(OutputLock);
  std::fprintf(stdout, "%s\n", Line.toUtf8().constData());
  std::fflush(stdout);
}

void Fail(const QString& Text) { throw Exception(Text); }

// Any word containing '=' is an option and everything else is positional, including bare flags
// such as "update".
QStringList Positional(const QStringList& Args) {
  QStringList Result;
  for (const QString& A : Args)
    if (!A.contains(QLatin1Char('='))) Result << A;
  return Result;
}

// The first "NAME=" prefix wins; "dns=" gives an empty string, not Default, and the '=' keeps
// "dns" from matching "dnsx=1".
QString Option(const QStringList& Args, const QString& Name, const QString& Default) {
  for (const QString& A : Args)
    if (A.startsWith(Name + QLatin1Char('='))) return A.mid(Name.size() + 1);
  return Default;
}

// True for the bare word or for NAME=VALUE.
bool HasOption(const QStringList& Args, const QString& Name) {
  for (const QString& A : Args)
    if (A == Name || A.startsWith(Name + QLatin1Char('='))) return true;
  return false;
}

int ToInt(const QString& Text) {
  bool Ok = false;
  // Base 0 follows C prefixes: "0x10" is 16 and "010" is 8.
  const int Value = Text.toInt(&Ok, 0);
  if (!Ok) Fail(QStringLiteral("not a number: ") + Text);
  return Value;
}

// No escaping: a quote inside Text is copied as it is.
QString Quote(const QString& Text) { return QLatin1Char('"') + Text + QLatin1Char('"'); }

TDusklaneServerApplication* App() { return GetServerApplication(); }

TServerDatabaseManager* Databases() {
  TServerDatabaseManager* Manager = GetServerDatabaseManager();
  if (!Manager) Fail(QStringLiteral("no database manager"));
  return Manager;
}

TNetworkManager* Network() {
  TNetworkManager* Manager = GetNetworkManager();
  if (!Manager) Fail(QStringLiteral("no network manager"));
  return Manager;
}

}  // namespace probe

int main(int argc, char** argv) {
  QCoreApplication Qt(argc, argv);
  using namespace probe;
  const QStringList Arguments = QCoreApplication::arguments();
  bool WithCOM = true;
  for (qsizetype i = 1; i < Arguments.size(); ++i) {
    // A "--data" with no value after it is ignored, as are unknown arguments.
    if (Arguments[i] == QLatin1String("--data") && i + 1 < Arguments.size())
      g_DataFolder = Arguments[++i];
    else if (Arguments[i] == QLatin1String("--no-com"))
      WithCOM = false;
  }
  // Default: probe-data under DUSKLANE_MACHINE_ROOT, or under the current directory when that
  // variable is unset.
  if (g_DataFolder.isEmpty()) {
    const char* Root = ::getenv("DUSKLANE_MACHINE_ROOT");
    g_DataFolder = QDir(QString::fromLocal8Bit(Root ? Root : ".")).absoluteFilePath(QStringLiteral("probe-data"));
  }
  QDir().mkpath(g_DataFolder);

  RegisterServerClasses();
  auto* Server = CreateApplication<TDusklaneServerApplication>();
  Server->UIMode = true;
  // A failed start prints an "error start" line instead of "ready", so a reader waiting for
  // "ready" sees the failure.
  if (!Server->Initialize()) {
    Print(QStringLiteral("error start the application object did not initialize"));
    return 1;
  }
  // Stopped so the timer runs only through the "tick" line.
  if (TUITimer* Timer = Server->GetRefreshTimer()) Timer->StopTicking();
  // Made here only when initialization did not make one, which g_OwnDatabaseManager records for
  // shutdown.
  if (!DatabaseManager()) {
    RegisterServerDatabaseManager();
    CreateDatabaseManager();
    g_OwnDatabaseManager = true;
  }
  // The action factory that run-now and abort-now requests go through,
  // made at the start as the program makes it.
  if (!ShutdownCommandProvider()) CreateShutdownCommandFactory();
  if (WithCOM) {
    // Multithreaded apartment for this thread before the COM server starts; a start failure prints
    // StartError as eight hex digits and exits 1.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!Server->StartCOMServer()) {
      Print(QStringLiteral("error start 0x%1").arg(static_cast<uint>(Server->StartError), 8, 16, QLatin1Char('0')));
      return 1;
    }
  }
  // Printed only after all setup, as the last start-up line.
  Print(QStringLiteral("ready"));

  // Lines are read and run on this thread while the main thread runs the Qt loop; at end of input
  // or "quit" it queues a quit to that loop.
  std::thread Reader([] {
    std::string Raw;
    while (std::getline(std::cin, Raw))
      if (!RunLine(QString::fromStdString(Raw))) break;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  Reader.join();

  // After the loop ends: databases closed, COM server stopped, the database manager freed only if
  // made here, then the application.
  CloseEverything();
  if (WithCOM) Server->StopCOMServer();
  if (g_OwnDatabaseManager) FreeDatabaseManager();
  FreeApplication();
  std::fflush(stdout);
  // Call-pool threads may still unwind: end without waiting for them.
  ExitProcess(0);
}
