// A database of the system: a folder opened through one object that holds
// its schema providers, creates what is missing, refuses newer databases,
// upgrades older ones and repairs or recreates damaged ones after asking.
#pragma once

#include "TAbstractDBProvider_Unit.h"
#include "db/DBEngine.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// Every failure of opening, creating, upgrading or repairing a database.
class TDBOpenException : public std::runtime_error {
 public:
  explicit TDBOpenException(const QString& Message) : std::runtime_error(Message.toStdString()), FMessage(Message) {}
  QString Message() const { return FMessage; }

 private:
  QString FMessage;
};

enum class TDBAction { daRepair = 0, daUpgrade = 1, daRecreate = 2 };

class TAbstractAppDataBase;
using TDBAllowActionEvent = std::function<void(TAbstractAppDataBase& Sender, TDBAction Action, bool& Allow)>;

class TAbstractAppDataBase {
 public:
  TAbstractAppDataBase();
  TAbstractAppDataBase(const TAbstractAppDataBase&) = delete;
  TAbstractAppDataBase& operator=(const TAbstractAppDataBase&) = delete;
  virtual ~TAbstractAppDataBase();

  // Opens the database Name in Folder; raises TDBOpenException (or the
  // engine's error) on failure, after appending the open log to
  // "OpenDatabase.log" in the folder.
  void Open(const QString& Name, const QString& Folder, bool ForceRepair);
  void Close();
  bool IsOpen() const;
  QString GetDatabaseName() const;
  QString GetDirectory() const;

  QString GUID;
  QStringList OpenLog;
  QString LastError;
  TDBAllowActionEvent OnAllowAction;

  db::TDBDatabase& Database() { return FDatabase; }
  const std::vector<std::unique_ptr<TAbstractDBProvider>>& Providers() const { return FProviders; }
  QStringList GetAllTableNames() const;

 protected:
  // The concrete database adds its providers, in the order in which they are
  // created, upgraded and listed. Call from the concrete constructor.
  virtual void RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) = 0;
  virtual bool CanRecreate() const = 0;
  // Fills the providers list; the concrete constructor calls it.
  void Initialize();

 private:
  void Log(const QString& Line) { OpenLog << Line; }
  void InitializeDatabase(bool ForceRepair);
  void InitDBInfo();
  void CheckVersionsSupported();
  void CreateMissingStructures();
  void CheckForUpgrade();
  void UpgradeProviders(const std::vector<TAbstractDBProvider*>& Providers);
  bool CheckConsistency(QString& Error);
  bool RepairTables(const QStringList& Tables, bool RaiseErrors);
  bool Recreate();
  bool AllowAction(TDBAction Action);
  void AppendLogFile(const QString& Folder);

  db::TDBDatabase FDatabase;
  std::vector<std::unique_ptr<TAbstractDBProvider>> FProviders;
};
