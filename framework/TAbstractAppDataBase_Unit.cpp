/*
 * Opens the application database in a folder and brings it to a working state: it makes the
 * folder, ensures the info table and its GUID, reads each provider's stored version, refuses a
 * newer one, creates missing structures, upgrades old ones, then checks consistency and repairs or
 * recreates as permitted. Open is the entry point. It resets OpenLog and LastError, and on any
 * failure it records the message, appends the log to OpenDatabase.log in the folder and rethrows.
 * Initialize fills FProviders, which every later step walks. A StoredVersion of -1 marks a
 * provider with nothing stored.
 */
#include "TAbstractAppDataBase_Unit.h"

#include "Exception_Unit.h"
#include "StringUtils_Unit.h"

#include <QFile>

#include <filesystem>

namespace {

QString MessageOf(const std::exception& E) {
  // Open and engine failures give their own Message(); any other failure falls back to what() read
  // as UTF-8.
  if (auto* Open = dynamic_cast<const TDBOpenException*>(&E)) return Open->Message();
  if (auto* Engine = dynamic_cast<const db::EDBEngineError*>(&E)) return Engine->Message();
  return QString::fromUtf8(E.what());
}

// Adds a full stop when there is none, for the "Reason: %1" texts.
QString Reason(const std::exception& E) { return EnsureTrailingChar(MessageOf(E), QLatin1Char('.')); }

}  // namespace

// A fresh GUID that stands until InitDBInfo reads the stored one.
TAbstractAppDataBase::TAbstractAppDataBase() : GUID(CreateGUIDString()) {}

TAbstractAppDataBase::~TAbstractAppDataBase() = default;

void TAbstractAppDataBase::Initialize() { RegisterProviders(FProviders); }

void TAbstractAppDataBase::Close() { FDatabase.Close(); }

bool TAbstractAppDataBase::IsOpen() const { return FDatabase.Connected(); }

QString TAbstractAppDataBase::GetDatabaseName() const { return FDatabase.DatabaseName(); }

QString TAbstractAppDataBase::GetDirectory() const { return FDatabase.Directory(); }

QStringList TAbstractAppDataBase::GetAllTableNames() const {
  QStringList Names{DBInfoTableName};
  // The info table comes first, then each provider's tables for its current version.
  for (const auto& Provider : FProviders) Provider->GetTableNames(Names, Provider->GetVersion());
  return Names;
}

void TAbstractAppDataBase::Open(const QString& Name, const QString& Folder, bool ForceRepair) {
  OpenLog.clear();
  LastError.clear();
  Log(QStringLiteral("== Open Database. Name: '%1'. Location: '%2'. ==").arg(Name, Folder));
  try {
    // Closing first means a reopen with another name or folder drops the old connection.
    Close();
    FDatabase.SetDatabaseName(Name);
    FDatabase.SetDirectory(Folder);
    std::error_code Ec;
    std::filesystem::path Path = db::ResolveFolder(Folder);
    // The error goes into Ec rather than raising; a path that exists as a file fails the
    // is_directory test.
    std::filesystem::create_directories(Path, Ec);
    if (Ec || !std::filesystem::is_directory(Path))
      throw TDBOpenException(QStringLiteral("The database directory '%1' could not be accessed").arg(Folder));
    InitializeDatabase(ForceRepair);
    Log(QStringLiteral("== Database '%1' was opened successfully. Location: '%2'. ==").arg(Name, Folder));
  } catch (const std::exception& E) {
    LastError = MessageOf(E);
    Log(LastError);
    // AppendLogFile swallows its own failures, so the rethrow below carries the original one.
    AppendLogFile(Folder);
    throw;
  }
}

void TAbstractAppDataBase::AppendLogFile(const QString& Folder) {
  // Writing the log must never hide the failure of the open itself.
  try {
    std::filesystem::path FileName = db::ResolveFolder(Folder) / "OpenDatabase.log";
    db::CreatePrivateFile(FileName);
    QFile File(QString::fromStdString(FileName.string()));
    if (!File.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QByteArray Bytes;
    for (const QString& Line : OpenLog) {
      QString Text = Line + QStringLiteral("\r\n");
      for (QChar C : Text) {
        // Low byte then high byte: UTF-16LE lines ending in CRLF, with no byte order mark written
        // here.
        Bytes.append(static_cast<char>(C.unicode() & 0xFF));
        Bytes.append(static_cast<char>(C.unicode() >> 8));
      }
    }
    File.write(Bytes);
  } catch (...) {
    // Any other failure is dropped; a forced unwind goes on.
    PassForcedUnwind();
  }
}

void TAbstractAppDataBase::InitializeDatabase(bool ForceRepair) {
  Log(QStringLiteral("Initializing database"));
  try {
    InitDBInfo();
    // A failure here or in InitDBInfo is reported as "Unable to initialize database".
    for (auto& Provider : FProviders) Provider->ReadStoredVersion(FDatabase);
  } catch (const std::exception& E) {
    throw TDBOpenException(QStringLiteral("Unable to initialize database. Reason: %1").arg(Reason(E)));
  }
  // Versions are checked before anything is created or upgraded, so a newer database is left
  // untouched.
  CheckVersionsSupported();
  CreateMissingStructures();
  CheckForUpgrade();

  QString Error;
  if (ForceRepair) {
    // ForceRepair repairs every table without asking AllowAction, then demands consistency.
    if (!RepairTables(GetAllTableNames(), false))
      throw TDBOpenException(QStringLiteral("Unable to repair database tables"));
    if (!CheckConsistency(Error)) throw TDBOpenException(QStringLiteral("Database is damaged. Error: %1").arg(Error));
    return;
  }
  if (CheckConsistency(Error)) return;
  // Otherwise the steps escalate: check, then repair if allowed, then recreate if possible and
  // allowed; the message carries the Error of the latest check.
  if (!AllowAction(TDBAction::daRepair))
    throw TDBOpenException(QStringLiteral("Database is damaged. Error: %1").arg(Error));
  if (RepairTables(GetAllTableNames(), false) && CheckConsistency(Error)) return;
  if (CanRecreate() && AllowAction(TDBAction::daRecreate) && Recreate() && CheckConsistency(Error)) return;
  throw TDBOpenException(QStringLiteral("Database is damaged. Error: %1").arg(Error));
}

void TAbstractAppDataBase::InitDBInfo() {
  const QString Table = db::QuoteName(DBInfoTableName);
  db::TDBTransaction Transaction(FDatabase);
  FDatabase.ExecSQL(
      QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT)").arg(Table));
  // A result of 0 counts as no rows, and one row is inserted with a null ID that the database
  // numbers, so the table keeps a single row.
  if (FDatabase.ExecSQL(QStringLiteral("SELECT * FROM %1").arg(Table)) == 0)
    FDatabase.ExecSQL(QStringLiteral("INSERT INTO %1 (ID) VALUES (NULL)").arg(Table));
  if (!FDatabase.ColumnNames(DBInfoTableName).contains(QStringLiteral("GUID"))) {
    // A default cannot be bound: only a well-formed GUID goes into the text.
    QString NewGUID = CreateGUIDString();
    // The GUID is spliced into the SQL text as the column default, so only text that passes the
    // braced-GUID test goes in; the existing row takes that default.
    if (!db::IsBracedGUID(NewGUID)) throw TDBOpenException(QStringLiteral("Invalid GUID '%1'").arg(NewGUID));
    FDatabase.ExecSQL(
        QStringLiteral("ALTER TABLE %1 ADD COLUMN \"GUID\" VARCHAR(80) NOT NULL DEFAULT '%2'").arg(Table, NewGUID));
  }
  // The single row's GUID replaces the one set by the constructor.
  GUID = FDatabase.SelectValue(QStringLiteral("SELECT \"GUID\" FROM %1").arg(Table)).toString();
  Transaction.Commit();
}

void TAbstractAppDataBase::CheckVersionsSupported() {
  for (auto& Provider : FProviders)
    if (Provider->StoredVersion != -1 && Provider->StoredVersion > Provider->GetVersion())
      throw TDBOpenException(QStringLiteral(
          "The current application database was created by a newer version of the application and is not "
          "supported. Please choose another database to work with"));
}

void TAbstractAppDataBase::CreateMissingStructures() {
  try {
    bool Logged = false;
    for (auto& Provider : FProviders) {
      // Only providers with nothing stored create their structure, and "Creating Database" is
      // logged once.
      if (Provider->StoredVersion != -1) continue;
      if (!Logged) Log(QStringLiteral("Creating Database"));
      Logged = true;
      Provider->CreateStructure(FDatabase);
    }
  } catch (const std::exception& E) {
    throw TDBOpenException(QStringLiteral("Unable to create database tables. Reason: %1").arg(Reason(E)));
  }
}

void TAbstractAppDataBase::CheckForUpgrade() {
  try {
    Log(QStringLiteral("Checking for database upgrade"));
    std::vector<TAbstractDBProvider*> OutOfDate;
    for (auto& Provider : FProviders) {
      // Skips providers just created (-1) and those already current.
      if (Provider->StoredVersion == -1 || Provider->StoredVersion >= Provider->GetVersion()) continue;
      Log(QStringLiteral("Database provider '%1' is out of date. Stored version: %2. Database version required: %3")
              .arg(Provider->ClassName())
              .arg(Provider->StoredVersion)
              .arg(Provider->GetVersion()));
      OutOfDate.push_back(Provider.get());
    }
    if (OutOfDate.empty()) {
      Log(QStringLiteral("Database is up to date"));
      return;
    }
    // A declined upgrade raises inside the try and is wrapped: "Unable to upgrade database tables.
    // Reason: The application database is out of date....".
    if (!AllowAction(TDBAction::daUpgrade))
      throw TDBOpenException(QStringLiteral(
          "The application database is out of date. To work with this database you must upgrade it"));
    UpgradeProviders(OutOfDate);
  } catch (const std::exception& E) {
    throw TDBOpenException(QStringLiteral("Unable to upgrade database tables. Reason: %1").arg(Reason(E)));
  }
}

void TAbstractAppDataBase::UpgradeProviders(const std::vector<TAbstractDBProvider*>& Providers) {
  Log(QStringLiteral("Upgrading Database"));
  for (TAbstractDBProvider* Provider : Providers) {
    QStringList Names;
    Provider->GetTableNames(Names, Provider->StoredVersion);
    Names << DBInfoTableName;
    // The provider's tables for its stored version, plus the info table, are repaired with
    // RaiseErrors on, so engine failures propagate before UpgradeStructure runs.
    if (!RepairTables(Names, true))
      throw TDBOpenException(QStringLiteral("The application database could not be prepared for upgrade"));
    Provider->UpgradeStructure(FDatabase);
  }
}

bool TAbstractAppDataBase::CheckConsistency(QString& Error) {
  Log(QStringLiteral("-- Check Database consistency. --"));
  try {
    FDatabase.Open();
    for (const QString& Table : GetAllTableNames()) {
      QString Problem = FDatabase.CheckTable(Table);
      // An empty result means the table is sound; the first problem becomes an engine error, so
      // its text lands in Error.
      if (!Problem.isEmpty()) throw db::EDBEngineError(Problem);
    }
    return true;
  } catch (const std::exception& E) {
    Error = MessageOf(E);
    // A failed check leaves the connection closed.
    FDatabase.Close();
    Log(QStringLiteral("The application database is damaged. %1.").arg(Error));
    return false;
  }
}

bool TAbstractAppDataBase::RepairTables(const QStringList& Tables, bool RaiseErrors) {
  bool Result = true;
  Log(QStringLiteral("-- Repair Application Database --"));
  const bool WasConnected = FDatabase.Connected();
  // Repair runs on a closed connection, which is reopened afterwards only if it was open before.
  FDatabase.Close();
  try {
    auto Results = FDatabase.RepairTables(Tables, [this](const QString& Line) { Log(Line); });
    for (qsizetype I = 0; I < Tables.size(); ++I) {
      // Results are read by the index of Tables, one per table in its order.
      const auto& R = Results[static_cast<size_t>(I)];
      if (!R.Exists) {
        Result = false;
        Log(QStringLiteral("'%1' table is missing from the application database.").arg(Tables[I]));
      } else if (!R.Repaired) {
        Result = false;
        Log(QStringLiteral("'%1' could not be repaired. %2.").arg(Tables[I], R.Message));
      }
    }
  } catch (const std::exception& E) {
    // With RaiseErrors the failure propagates unchanged and the reopen below is skipped.
    if (RaiseErrors) throw;
    Log(MessageOf(E));
    Result = false;
  }
  if (WasConnected) {
    try {
      FDatabase.Open();
    } catch (const std::exception& E) {
      if (RaiseErrors) throw;
      Log(MessageOf(E));
    }
  }
  return Result;
}

bool TAbstractAppDataBase::Recreate() {
  Log(QStringLiteral("Recreating database"));
  // Without a directory nothing is deleted and false is returned.
  if (FDatabase.Directory().isEmpty()) return false;
  FDatabase.Close();
  const std::filesystem::path Folder = db::ResolveFolder(FDatabase.Directory());
  // Exactly the files of the named tables: the folder may hold anything else.
  for (const QString& Table : GetAllTableNames()) {
    const std::string Base = Table.toStdString() + db::TableDataExtension;
    for (const char* Suffix : {"", "-wal", "-shm"}) {
      std::error_code Ec;
      // Each table's data file and its -wal and -shm companions; errors, a missing file included,
      // are ignored.
      std::filesystem::remove(Folder / (Base + Suffix), Ec);
    }
  }
  // The info table is rebuilt with a new GUID, and every provider creates its structure whatever
  // its stored version.
  InitDBInfo();
  for (auto& Provider : FProviders) Provider->CreateStructure(FDatabase);
  return true;
}

bool TAbstractAppDataBase::AllowAction(TDBAction Action) {
  // By default every action except daRecreate is allowed; the handler gets Allow by reference and
  // may override it.
  bool Allow = Action != TDBAction::daRecreate;
  if (OnAllowAction) OnAllowAction(*this, Action, Allow);
  return Allow;
}
