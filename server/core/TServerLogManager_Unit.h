// The control server's application log. While the system database is
// attached the entries go to the log model over its table; otherwise, and
// whenever the model refuses because it was just unloaded, to the Windows
// event log. An entry the database refuses (its file cannot be written)
// goes to the event log too; the first refusal of a period also writes
// there, once, that the log cannot be written. The period ends with the
// next entry the database takes, or with an attach.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "TBaseApplication_Unit.h"

class TLogTreeModel;
class TAutoClearLogThread;

class TServerLogManager : public TBaseLogManager {
 public:
  TServerLogManager();
  ~TServerLogManager() override;

  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override;

  // Loads the log from the system database, runs the clean-up once and
  // starts the daily clean-up thread.
  void AttachDatabase(const QString& DatabaseName, const QString& SessionName);
  // Stops the clean-up thread, then unloads the log.
  void DetachDatabase();
  void ClearLog();
  bool DeleteEntriesBefore(double Date);
  // Hands the clean-up that "AutoRemoveEvents" asks for to the operations
  // manager (none for 4); true when a command was handed over.
  bool AutoClearLog();

  TLogTreeModel* GetLogModel() const { return LogModel.get(); }
  bool IsModelLoaded() const;
  // The clean-up thread while the database is attached, else none.
  TAutoClearLogThread* GetClearThread();

 private:
  std::unique_ptr<TLogTreeModel> LogModel;
  std::mutex ThreadLock;
  std::unique_ptr<TAutoClearLogThread> ClearThread;
  // Whether the refusal of the current period was told.
  std::atomic<bool> WriteRefused{false};
};

// The application's log manager as the server's.
TServerLogManager* GetServerLogManager();
