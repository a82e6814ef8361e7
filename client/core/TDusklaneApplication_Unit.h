// The client's application object: its settings file, its managers in
// their fixed order, the controller of the control-server connection, the
// uniform report of failed server calls and the moving of downloaded
// update files into place.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "TBaseUIApplication_Unit.h"
#include "TCOMOstrik_Unit.h"

class TDusklaneApplication : public TBaseUIApplication {
 public:
  TDusklaneApplication();
  // Disconnects and frees the controller, closes the system database.
  ~TDusklaneApplication() override;

  // Shows the usage window and answers False for "-h"/"/?" (any case)
  // unless the program was started after an update.
  bool ProcessCommandLine() override;
  // The connection ends before the operations stop.
  void BeforeClose() override;

  // Moves the files an update downloaded into their places in Folder (the
  // program folder); a file that was not downloaded leaves the installed
  // one as it is.
  static void InstallDownloadedFiles(const QString& Folder);
  // Whether a switch ('-' or '/' and Name, any case) is among Arguments
  // (the program name first).
  static bool FindCmdLineSwitch(const QStringList& Arguments, const QString& Name);

  // The database manager opens the client's system database and the log
  // loads from it; a failure is shown ("Open System Database") and answers
  // False. Without a database manager there is nothing to open.
  bool OpenSystemDatabase();
  // Unloads the log and closes the system database when open; never raises.
  void CloseSystemDatabase();
  // The server's main interface; raises "Get Server Interface failed" with
  // the code. Connection: set to the identity of the connection that
  // handed it out.
  ComPtr<IDusklaneServer> GetServerInterface(quint64* Connection = nullptr);
  // Logs a failed call of Operation as a server error or a lost connection
  // (then dropped, with the reconnection offer). Connection: the identity
  // of the connection the call was made on, when known (see
  // ReportServerCallError). Any thread.
  void HandleServerCallError(const QString& Operation, std::exception_ptr Failure,
                             std::optional<quint64> Connection = std::nullopt);

  // Set by the usage window's start: shows it (the start-up sets it).
  std::function<void()> ShowUsage;
  // Set when the start-up was after an update ("/afterupgrade" first).
  bool AfterUpgrade = false;

  std::unique_ptr<TCOMOstrik> Controller;

 protected:
  static bool HasLogPresentationGroup();
  void CreateManagers() override;
  void DestroyManagers() override;
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override;
};

TDusklaneApplication* DusklaneApplication();
