// The three sinks that carry the events of the server's database manager
// to the client database manager: the data database (whose result cache
// the client keeps), the system database (which holds the server's log) and
// the questions the server asks before it repairs, upgrades or recreates a
// database. All callbacks come in on the main thread.
#pragma once

#include "TBaseCallbackSink_Unit.h"

class TClientDatabaseManager;

class TDataDatabaseSink : public TCallbackSink<ISrvDataDBEvents> {
 public:
  explicit TDataDatabaseSink(TClientDatabaseManager* Manager) : FManager(Manager) {}

  HRESULT OnBeforeDBOpen(const QString& ADBName, const QString& ADBPath) override;
  // An opened database opens its cache; a failed open shows the server's
  // error and open log.
  HRESULT OnAfterDBOpen(const QString& ADBName, const QString& ADBPath, const QString& ADBGuid,
                        LONG AOpenResult) override;
  // The cache closes before the server closes its database.
  HRESULT OnBeforeDBClose() override;
  HRESULT OnAfterDBClose() override;

 protected:
  // The cache follows the state the server has when the client connects.
  void DoInitialize() override;
  void DoFinalize() override;

 private:
  void ShowOpenError(const QString& Name);

  TClientDatabaseManager* FManager;
};

class TSystemDatabaseSink : public TCallbackSink<ISrvSystemDBEvents> {
 public:
  explicit TSystemDatabaseSink(TClientDatabaseManager* Manager) : FManager(Manager) {}

  HRESULT OnBeforeSystemDBOpen(const QString& ASystemDBPath) override;
  HRESULT OnAfterSystemDBOpen(const QString& ASystemDBPath, const QString& ADBGuid, LONG AOpenResult) override;
  HRESULT OnBeforeSystemDBClose() override;
  HRESULT OnAfterSystemDBClose() override;

 protected:
  void DoInitialize() override;
  void DoFinalize() override;

 private:
  TClientDatabaseManager* FManager;
};

class TPrepareDatabaseSink : public TCallbackSink<ISrvPrepareDBEvents> {
 public:
  explicit TPrepareDatabaseSink(TClientDatabaseManager* Manager) : FManager(Manager) {}

  // The administrator's answer: 1 allowed, 0 refused.
  HRESULT OnAllowAction(LONG AActionKind, LONG* AAllowAction) override;

 private:
  TClientDatabaseManager* FManager;
};
