#include "TSrvInitializationRunnable_Unit.h"

#include <algorithm>

#include "RegistryUtils_Unit.h"
#include "win/WinError.h"
#include "TBaseApplication_Unit.h"
#include "TAbstractProgressMonitor_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TSrvDBCommands_Unit.h"
#include "TThreadsManager_Unit.h"
#include "Exception_Unit.h"

bool TakeForceOpenDB(QString& Path) {
  const TBaseApplication* app = Application();
  const int major = app ? app->FileVersion.Major : 5;
  const QString keyPath = QStringLiteral("SOFTWARE\\%1\\%2\\v%3").arg(QStringLiteral("Quorlin"), ShortTitle).arg(major);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.toStdU16String().c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  bool taken = false;
  QString value;
  if (RegQueryValueExW(key, u"ForceOpenDB", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS && type == REG_SZ &&
      RegReadString(key, QStringLiteral("ForceOpenDB"), value) == ERROR_SUCCESS) {
    Path = value;
    RegDeleteValueW(key, u"ForceOpenDB");
    taken = true;
  }
  RegCloseKey(key);
  return taken;
}

namespace {

// The monitor of the server's last closing steps: no command, no visualizer,
// only its caption.
class TVirtualProgressMonitor : public TAbstractProgressMonitor {
 public:
  void GetProgressData(TProgressData& Data) override {
    TAbstractProgressMonitor::GetProgressData(Data);
    Data.Caption = QStringLiteral("Virtual");
  }
};

TServerDatabaseManager* OpenableDatabases() { return GetServerDatabaseManager(); }

// The last part of a folder path, either separator.
QString FolderName(const QString& Path) {
  const QString folder = ExcludeTrailingPathDelimiter(Path);
  const qsizetype at = std::max(folder.lastIndexOf(QLatin1Char('\\')), folder.lastIndexOf(QLatin1Char('/')));
  return folder.mid(at + 1);
}

// Tells, in the server log, of a folder of the server's own that it opens
// although it is no drive path: an absolute folder of the host, held from
// before a console had to name a drive path. The server opens it as ever.
void TellHostFolder(const QString& Which, const QString& Path) {
  const QString folder = ExcludeTrailingPathDelimiter(Path);
  if (!IsAcceptableDatabaseFolder(folder) || !folder.startsWith(QLatin1Char('/'))) return;
  if (TBaseLogManager* log = LogManager())
    log->Log(QStringLiteral("Application Database"),
             QStringLiteral("The %1 folder '%2' is not a drive path. The server opens it as before, but a folder "
                            "given from a console must be a drive path, such as C:\\Data.")
                 .arg(Which, folder),
             crcWarning, -1);
}

}  // namespace

void TSrvInitializationRunnable::Execute() {
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance()) {
    SystemDBPath = preferences->GetStringPreference(QStringLiteral("Application Database"), QStringLiteral("SystemDBPath"));
    DataDBPath = preferences->GetStringPreference(QStringLiteral("Application Database"), QStringLiteral("DataDBPath"));
  }
  TakeForceOpenDB(DataDBPath);
  TServerDatabaseManager* databases = OpenableDatabases();
  if (!databases) return;
  // Each step reports its own failures; the server runs on without the
  // database that did not open, and without the data database when the
  // system database did not.
  if (TThreadsManager* threads = TThreadsManager::Instance())
    threads->ExecuteInCurrentThread(new TSrvOpenSystemDBRunnable(SystemDBPath, false));
  TellHostFolder(QStringLiteral("system database"), SystemDBPath);
  TellHostFolder(QStringLiteral("data database"), DataDBPath);
  if (!databases->GetSystemDatabase()->IsOpen()) return;
  if (TOperationsManager* operations = TOperationsManager::Instance())
    operations->ExecuteSynchronously(new TSrvReopenDBCommand(FolderName(DataDBPath), false, DataDBPath));
}

FORCED_UNWIND_PASSES void TSrvFinalizationRunnable::Execute() {
  TServerDatabaseManager* databases = OpenableDatabases();
  if (!databases) return;
  if (databases->GetDataDatabase()->IsOpen()) {
    TVirtualProgressMonitor monitor;
    try {
      CloseDataDatabaseSteps(&monitor);
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
    }
  }
  if (databases->GetSystemDatabase()->IsOpen()) DetachAndCloseSystemDatabase();
}
