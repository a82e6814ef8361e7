/*
 * Keeps the client's application log and the calls that reach the server's log. Log writes each
 * entry as a row of the log model while that model is loaded, and otherwise as a line of the log
 * file through LogToFile. LogToFile, GetLogFileHandle, CloseLogFile, GetFileLineCount and
 * ClearLogFile share FileLines and FileHandle under FileLock, so the file side can be used from
 * any thread. The filter preferences become a set of kinds and an earliest date through
 * TranslateFilter, and PreferencesChanged gives the same filter to the server-log sink and to the
 * model.
 */
#include "TClientLogManager_Unit.h"

#include <QDateTime>
#include <QFile>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Exception_Unit.h"
#include "FileUtils_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "db/DBEngine.h"

namespace {

// Stays 0 until RegisterClientLogManager runs, so SessionStart and the "this session" filter
// answer 0 before then.
double g_sessionStart = 0;

// A kind without a name is written as its number, e.g. "7".
QString KindName(TCmdResultCode Kind) {
  switch (Kind) {
    case crcSuccess: return QStringLiteral("Success");
    case crcWarning: return QStringLiteral("Warning");
    case crcError: return QStringLiteral("Error");
    case crcCanceled: return QStringLiteral("Cancel");
    default: return QString::number(static_cast<int>(Kind));
  }
}

// Reads the exception in flight, so call it only from inside a catch handler. Without an
// application object nothing is reported.
void ReportFailure(const QString& Operation) {
  if (TDusklaneApplication* App = DusklaneApplication()) App->HandleServerCallError(Operation, std::current_exception());
}

}  // namespace

// Goes through the timestamp text, so milliseconds are the finest unit, and the value is local
// time because the format has no offset.
double OleDateOf(const QDateTime& Value) {
  return db::TimestampToOleDate(Value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}

QDateTime DateTimeOfOleDate(double Days) {
  const double whole = std::floor(Days);
  const auto msecs = static_cast<int>(std::llround((Days - whole) * 86400000.0));
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
  // A fraction that rounds to a full 86400000 ms, as 0.9999999999 does, becomes midnight of the
  // next day, because fromMSecsSinceStartOfDay would reject it.
  return msecs >= 86400000 ? QDateTime(date.addDays(1), QTime(0, 0))
                           : QDateTime(date, QTime::fromMSecsSinceStartOfDay(msecs));
}

double SessionStart() { return g_sessionStart; }

TClientLogManager::TClientLogManager()
    : ServerLogSink(NewInterfacedObject<TServerLogModelSink>()), LogModel(CreateModel<TClientLogTreeModel>()) {}

// The file is closed before the model and the sink are released.
TClientLogManager::~TClientLogManager() {
  CloseLogFile();
  LogModel.reset();
  ServerLogSink.Reset();
}

// Each step runs only when the one before it succeeded, so the first failing HRESULT is the
// answer.
HRESULT TClientLogManager::ConnectToServer(IUnknown* LogManager, TCOMOstrik* Controller) {
  if (!LogManager || !Controller) return E_POINTER;
  ComPtr<ISrvLogManager> manager;
  HRESULT hr = LogManager->QueryInterface(ISrvLogManager::Iid, reinterpret_cast<void**>(&manager));
  ComPtr<ISrvLogModelController> model;
  if (SUCCEEDED(hr)) hr = manager->GetLogModel(&model);
  if (SUCCEEDED(hr)) hr = Controller->AdviseSink(ServerLogSink.Get(), model.Get());
  return hr;
}

QString TClientLogManager::GetLogFileName() const {
  const TBaseApplication* App = Application();
  // Without an application object the path is just a backslash and the file name.
  return (App ? App->UserDataFolder : QString()) + QLatin1Char('\\') + ClientLogFileName;
}

int TClientLogManager::Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) {
  if (LogModel->IsLoaded()) {
    try {
      // Held until the id is read: a detach on another thread frees the entry.
      TTreeModelLock Guard(*LogModel);
      // The lock is held from AddEntry until GetID has returned.
      return LogModel->AddEntry(ParentID, Operation, OleDateOf(QDateTime::currentDateTime()), Message,
                                static_cast<int>(Kind))
          ->GetID();
    } catch (...) {
      // Comes first in the handler, before the load state is checked.
      PassForcedUnwind();
      // Unloaded between the look and the write: the entry goes to the file.
      if (LogModel->IsLoaded()) throw;
    }
  }
  // This is also reached after a failed write when the model was unloaded meanwhile, so the entry
  // is still kept.
  return LogToFile(Operation, Message, Kind, ParentID);
}

int TClientLogManager::LogToFile(const QString& Operation, const QString& Message, TCmdResultCode Kind,
                                 int ParentID) {
  QMutexLocker Locker(&FileLock);
  // Example: "dd.MM.yyyy hh:mm:ss (3:-1) -  Warning  -  Operation: X  -  Message: Y\r\n" for the
  // third line of this run, with no parent.
  const QString Line = QStringLiteral("%1 (%2:%3) -  %4  -  Operation: %5  -  Message: %6\r\n")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")))
                           .arg(FileLines.size() + 1)
                           .arg(ParentID)
                           .arg(KindName(Kind), Operation, Message);
  if (const int Handle = GetLogFileHandle(); Handle >= 0) {
    // The bytes are the string's UTF-16 code units as they lie in memory, two bytes per unit.
    const QByteArray Bytes(reinterpret_cast<const char*>(Line.constData()), Line.size() * 2);
    qsizetype Done = 0;
    // A partial write goes on from Done. EINTR retries, and any other error or a zero-byte write
    // stops the loop with the rest unwritten.
    while (Done < Bytes.size()) {
      const ssize_t Written = ::write(Handle, Bytes.constData() + Done, static_cast<size_t>(Bytes.size() - Done));
      if (Written < 0 && errno == EINTR) continue;
      if (Written <= 0) break;
      Done += Written;
    }
  }
  // The line is counted even when the file could not be opened or the write stopped, so the
  // numbers of this run keep going up.
  FileLines << Line;
  return static_cast<int>(FileLines.size());
}

int TClientLogManager::GetLogFileHandle() {
  // The descriptor is cached. After a failed open it stays -1, so the next call tries again.
  if (FileHandle >= 0) return FileHandle;
  const std::filesystem::path Path = HostPath(GetLogFileName());
  // Each line reaches the kernel with its write, so a crash of the program
  // loses none; a disk flush per line would cost a millisecond each.
  FileHandle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  return FileHandle;
}

// Setting -1 makes the next LogToFile open the file again.
void TClientLogManager::CloseLogFile() {
  QMutexLocker Locker(&FileLock);
  if (FileHandle >= 0) ::close(FileHandle);
  FileHandle = -1;
}

// Counts the lines of this run, not the lines of the file on disk.
int TClientLogManager::GetFileLineCount() {
  QMutexLocker Locker(&FileLock);
  return static_cast<int>(FileLines.size());
}

void TClientLogManager::ClearLogFile() {
  // The model is cleared outside FileLock.
  if (LogModel->IsLoaded()) LogModel->DeleteAll();
  const QString FileName = GetLogFileName();
  // When there is no file, FileLines keeps its lines and their numbering.
  if (!FileExists(FileName)) return;
  QMutexLocker Locker(&FileLock);
  FileLines.clear();
  // The descriptor is closed before the removal. The next line creates a new file, and its number
  // restarts at 1.
  if (FileHandle >= 0) ::close(FileHandle);
  FileHandle = -1;
  std::error_code Ec;
  // A failed removal is ignored through Ec.
  std::filesystem::remove(HostPath(FileName), Ec);
}

// The warnings go through Log, so they become rows when loading left the model loaded, and file
// lines otherwise, each with parent -1.
void TClientLogManager::LoadLog(const QString& DatabaseName, const QString& SessionName) {
  LogModel->LoadFromDatabase(DatabaseName, SessionName);
  // The log is a file of the user's profile: a damaged row is left out and
  // told, and the program goes on.
  for (const TLogTreeModel::TUnreadableEntry& Entry : LogModel->UnreadableEntries())
    Log(QStringLiteral("Load Client Log"),
        QStringLiteral("The client log entry %1 cannot be read and is left out. Reason: %2").arg(Entry.ID).arg(Entry.Reason),
        crcWarning, -1);
}

// After this, Log writes to the file.
void TClientLogManager::UnloadLog() {
  if (LogModel->IsLoaded()) LogModel->Unload();
}

int TClientLogManager::LogToServer(const QString& Operation, const QString& Message, int ParentID,
                                   TCmdResultCode Kind) {
  // A failure at any step, including getting the server interface, is reported as "Log Message"
  // and answers -1.
  try {
    ComPtr<ISrvLogManager> Server;
    SafeCallCheck(DusklaneApplication()->GetServerInterface()->GetLogManager(&Server));
    LONG ID = -1;
    SafeCallCheck(Server->Log(Operation, Message, static_cast<LONG>(Kind), ParentID, &ID));
    return ID;
  } catch (...) {
    PassForcedUnwind();
    ReportFailure(QStringLiteral("Log Message"));
    return -1;
  }
}

// A failure is reported as "Clear Log". Nothing is returned to the caller.
void TClientLogManager::ClearServerLog() {
  try {
    ComPtr<ISrvOperationsManager> Operations;
    SafeCallCheck(DusklaneApplication()->GetServerInterface()->GetOperationsManager(&Operations));
    SafeCallCheck(Operations->CMD_ClearLog());
  } catch (...) {
    ReportFailure(QStringLiteral("Clear Log"));
  }
}

void TClientLogManager::TranslateFilter(int LogType, int LogDate, TLogKinds& Kinds, double& MinDate) {
  // Each kind is a bit at its code's value. LogType 1 leaves out only successes, 2 keeps only
  // errors, and an unknown type keeps no kind.
  switch (LogType) {
    case 0: Kinds = AllLogKinds; break;
    case 1: Kinds = (1u << crcWarning) | (1u << crcError) | (1u << crcCanceled); break;
    case 2: Kinds = 1u << crcError; break;
    default: Kinds = 0; break;
  }
  const QDateTime Now = QDateTime::currentDateTime();
  // LogDate 1 is today's midnight, while 2 to 4 count back from the present moment. An unknown
  // value gives 0, which any date after 1899-12-30 passes.
  switch (LogDate) {
    case 0: MinDate = SessionStart(); break;
    case 1: MinDate = OleDateOf(Now.date().startOfDay()); break;
    case 2: MinDate = OleDateOf(Now.addDays(-7)); break;
    case 3: MinDate = OleDateOf(Now.addMonths(-1)); break;
    case 4: MinDate = OleDateOf(Now.addYears(-1)); break;
    default: MinDate = 0; break;
  }
}

void TClientLogManager::PreferencesChanged(TBasePreferenceGroup* Group) {
  // TranslateFilter sets both values in every case, so these starting values never reach the
  // filter.
  TLogKinds Kinds = AllLogKinds;
  double MinDate = 0;
  TranslateFilter(Group->GetParameter(QStringLiteral("FilterLogType"))->GetCurrent().AsInteger(),
                  Group->GetParameter(QStringLiteral("FilterLogDate"))->GetCurrent().AsInteger(), Kinds, MinDate);
  // The server's mirror and the client's model get the same filter, so the two views match.
  ServerLogSink->SetFilter(Kinds, MinDate);
  LogModel->SetFilter(Kinds, MinDate);
}

void RegisterClientLogManager() {
  // The session starts at registration, not at the first entry.
  g_sessionStart = OleDateOf(QDateTime::currentDateTime());
  RegisterLogManagerClass<TClientLogManager>();
}

// Null when the registered log manager is of another class.
TClientLogManager* ClientLogManager() { return dynamic_cast<TClientLogManager*>(LogManager()); }
