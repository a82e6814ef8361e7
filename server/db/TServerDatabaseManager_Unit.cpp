#include "TServerDatabaseManager_Unit.h"

#include <filesystem>

#include "TApplicationSystemDBProvider_Unit.h"
#include "db/DBEngine.h"
#include "TBaseApplicationDBProvider_Unit.h"
#include "TDusklaneDBProvider_Unit.h"
#include "FileUtils_Unit.h"
#include "com/ComArguments.h"
#include "com/ComErrors.h"
#include "win/KnownFolders.h"

namespace {

bool IsSeparator(QChar C) { return C == QLatin1Char('\\') || C == QLatin1Char('/'); }

bool IsDrivePath(const QString& Folder) {
  return Folder.size() >= 3 && Folder[0].unicode() < 128 && Folder[0].isLetter() && Folder[1] == QLatin1Char(':') &&
         IsSeparator(Folder[2]);
}

bool HasControlCharacters(const QString& Text) {
  for (QChar C : Text)
    if (C.unicode() < 0x20 || C.unicode() == 0x7F) return true;
  return false;
}

QString FolderMessage(const QString& Folder) {
  return QStringLiteral("The database directory '%1' could not be accessed").arg(Folder);
}

// Refuses a folder before anything is created there: the open log and the
// last error say why, as a failed open would.
void CheckFolder(TAbstractAppDataBase& Database, const QString& Name, const QString& Folder) {
  if (IsAcceptableDatabaseFolder(Folder)) return;
  Database.Close();
  Database.Database().SetDatabaseName(Name);
  Database.Database().SetDirectory(Folder);
  const QString Message = FolderMessage(Folder);
  Database.OpenLog = QStringList{QStringLiteral("== Open Database. Name: '%1'. Location: '%2'. ==").arg(Name, Folder),
                                 Message};
  Database.LastError = Message;
  throw TDBOpenException(Message);
}

}  // namespace

bool IsAcceptableDatabaseFolder(const QString& Folder) {
  if (HasControlCharacters(Folder)) return false;
  return IsDrivePath(Folder) || Folder.startsWith(QLatin1Char('/'));
}

void CheckCallerDatabaseFolder(const QString& Folder) {
  CheckTextArgument(Folder, DatabaseFolderLength);
  // Judged as the open will resolve it: its separators and dots taken, it
  // must still lie on a drive of this machine.
  if (HasControlCharacters(Folder) || !IsDrivePath(Folder) || !HostPathToWin(db::ResolveFolder(Folder)))
    RefuseArgument(FolderMessage(Folder));
}

bool IsSameDatabaseFolder(const QString& A, const QString& B) {
  if (!IsAcceptableDatabaseFolder(A) || !IsAcceptableDatabaseFolder(B)) return false;
  std::error_code Ec;
  const std::filesystem::path First = std::filesystem::weakly_canonical(db::ResolveFolder(A), Ec);
  if (Ec) return false;
  const std::filesystem::path Second = std::filesystem::weakly_canonical(db::ResolveFolder(B), Ec);
  return !Ec && First == Second;
}

void TSystemAppDataBase::RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) {
  List.push_back(std::make_unique<TApplicationSystemDBProvider>());
}

void TDataAppDataBase::RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) {
  List.push_back(std::make_unique<TBaseApplicationDBProvider>());
  List.push_back(std::make_unique<TDusklaneDBProvider>());
}

void TServerDatabaseManager::CreateDatabases() {
  FSystemDatabase = std::make_unique<TSystemAppDataBase>();
  FDataDatabase = std::make_unique<TDataAppDataBase>();
}

void TServerDatabaseManager::OpenSystemDatabase(const QString& Path, bool ForceRepair) {
  const QString Folder = ExcludeTrailingPathDelimiter(Path);
  CheckFolder(*FSystemDatabase, SystemDatabaseCaption, Folder);
  FSystemDatabase->Open(SystemDatabaseCaption, Folder, ForceRepair);
  NotifySystemDBOpened();
}

void TServerDatabaseManager::CloseSystemDatabase() {
  FSystemDatabase->Close();
  NotifySystemDBClosed();
}

void TServerDatabaseManager::OpenDataDatabase(const QString& Name, const QString& Path, bool ForceRepair) {
  CheckFolder(*FDataDatabase, Name, Path);
  FDataDatabase->Open(Name, Path, ForceRepair);
  NotifyDataDBOpened();
}

void TServerDatabaseManager::CloseDataDatabase() {
  FDataDatabase->Close();
  NotifyDataDBClosed();
}

void TServerDatabaseManager::SetAllowActionHandler(TDBAllowActionEvent Handler) {
  FSystemDatabase->OnAllowAction = Handler;
  FDataDatabase->OnAllowAction = std::move(Handler);
}

void RegisterServerDatabaseManager() {
  SetDatabaseManagerClass([] { return std::make_unique<TServerDatabaseManager>(); });
}

TServerDatabaseManager* GetServerDatabaseManager() {
  return dynamic_cast<TServerDatabaseManager*>(DatabaseManager());
}
