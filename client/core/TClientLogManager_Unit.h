// The client's application log. While the client's system database is open
// the entries are rows of its table "application_log" (through a log model
// that the log view reads with its filter); before it opens and after it
// closes they are lines of "ClientLog.txt" in the user data folder. The
// manager also writes into and clears the server's log for the views.
#pragma once

#include <QDateTime>
#include <QMutex>
#include <QStringList>

#include <memory>

#include "TBaseApplication_Unit.h"
#include "TBasePreferenceGroup_Unit.h"
#include "TClientLogTreeModel_Unit.h"
#include "TServerModelSinks_Unit.h"

class TCOMOstrik;

inline const QString ClientLogFileName = QStringLiteral("ClientLog.txt");
inline const QString AppLogPresentationGroupName = QStringLiteral("Application Log Presentation");

class TClientLogManager : public TBaseLogManager, public IPreferencesListener {
 public:
  TClientLogManager();
  ~TClientLogManager() override;

  // The new entry's id: the row's id while the model is loaded, else the
  // file line's number (1 for the first line of this run). Any thread.
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override;

  void LoadLog(const QString& DatabaseName, const QString& SessionName);
  void UnloadLog();
  // Deletes the model's entries, and the file with its line count when the
  // file is there.
  void ClearLogFile();

  // An entry in the server's log: its id, or -1 after a failure (which goes
  // to the server-call report).
  int LogToServer(const QString& Operation, const QString& Message, int ParentID, TCmdResultCode Kind);
  void ClearServerLog();
  // Advises the server-log mirror on the log model of the server's log
  // manager (LogManager: its ISrvLogManager).
  HRESULT ConnectToServer(IUnknown* LogManager, TCOMOstrik* Controller);
  // The mirror of the server's log, filtered like the client's own.
  TServerLogModelSink* GetServerLogSink() const { return ServerLogSink.Get(); }

  // The filter preferences of the log view.
  void PreferencesChanged(TBasePreferenceGroup* Group) override;
  // The kinds and the earliest date the two filter preferences stand for.
  static void TranslateFilter(int LogType, int LogDate, TLogKinds& Kinds, double& MinDate);

  TClientLogTreeModel* GetLogModel() const { return LogModel.get(); }
  QString GetLogFileName() const;
  int GetFileLineCount();

 private:
  int LogToFile(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID);
  // The file descriptor, opening the file at first use (-1 when it cannot be
  // opened). Call with FileLock held.
  int GetLogFileHandle();
  void CloseLogFile();

  ComPtr<TServerLogModelSink> ServerLogSink;
  std::unique_ptr<TClientLogTreeModel> LogModel;
  QStringList FileLines;
  int FileHandle = -1;
  QMutex FileLock;
};

// Makes TClientLogManager the program's log-manager class and fixes the
// session's start.
void RegisterClientLogManager();
TClientLogManager* ClientLogManager();
// When this client session started (local time, days since 1899-12-30).
double SessionStart();
// Local time as days since 1899-12-30, and back.
double OleDateOf(const QDateTime& Value);
QDateTime DateTimeOfOleDate(double Days);
