/*
 * Connects to the server step by step from inside a progress pop-up. The steps are connect, check
 * the system database, connect the interfaces, initialize the sinks and load preferences. The
 * progress reaches 20, 50, 70, 80 and 90 as the steps start. COM calls on the database manager and
 * the dialogs are handed to the main thread through RunOnMainThread and Synchronize. Any failure
 * stores its message and code, disconnects the controller and ends the command with an error
 * result. BeforeFinish then reads the stored code to offer a retry, which queues a fresh command.
 */
#include "TServerConnectCommand_Unit.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cxxabi.h>

#include "Exception_Unit.h"
#include "MessageBox_Form.h"
#include "SelectDatabaseLocation_Form.h"
#include "StringUtils_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientPreferencesManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsManager_Unit.h"
#include "WindowUtils_Unit.h"
#include "com/ComErrors.h"

namespace {

const QString kProduct = QStringLiteral("Dusklane");

QString CouldNotConnect() { return QStringLiteral("Could not connect to the %1 server.").arg(kProduct); }

// Raises instead of returning null. DoPopupExecute's catch then sees its controller still null and
// skips Disconnect.
TCOMOstrik& Controller() {
  TDusklaneApplication* app = DusklaneApplication();
  if (!app || !app->Controller) throw Exception(QStringLiteral("The application does not exist."));
  return *app->Controller;
}

}  // namespace

void PostServerConnected() {
  // Two queued hops: the outer lambda runs later from the application object's event loop, and
  // only then looks up the main form. If there is no form at that moment, the notice is dropped.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        if (QWidget* form = GetMainForm())
          QMetaObject::invokeMethod(form, "ServerConnectedNotice", Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

TServerConnectCommand::TServerConnectCommand() : TAbstractPopupProgressCommand(QStringLiteral("Connect To Server")) {
  VisibleProgress = true;
}

FORCED_UNWIND_PASSES TCMDResult* TServerConnectCommand::DoPopupExecute() {
  // This stays null until Controller() succeeds, and that decides below whether a Disconnect is
  // needed.
  TCOMOstrik* controller = nullptr;
  try {
    controller = &Controller();
    controller->SetState(SERVER_STATE_CONNECTING);
    SetProgress(QStringLiteral("Connecting to the %1 server...").arg(kProduct), 20);
    controller->Connect();
    SetProgress(QStringLiteral("Checking the %1 server state...").arg(kProduct), 50);
    OpenServerSystemDatabase();
    SetProgress(QStringLiteral("Connecting to the %1 server interfaces...").arg(kProduct), 70);
    controller->ConnectInterfaces();
    SetProgress(QStringLiteral("Performing client initialization..."), 80);
    controller->InitializeSinks();
    SetProgress(QStringLiteral("Loading preferences..."), 90);
    // Without a preferences manager the server groups are simply not loaded; with one, they load
    // on the main thread.
    if (TClientPreferencesManager* preferences = ClientPreferencesManager())
      RunOnMainThread([preferences] { preferences->LoadServerGroups(); });
    // The state becomes connected only after every step succeeded, and the main form is told after
    // that.
    controller->SetState(SERVER_STATE_CONNECTED);
    PostServerConnected();
    return CmdResultSuccess;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // The message is taken from whatever was thrown. The code starts as E_FAIL and the rethrow
    // inside a nested try picks out an EOleSysError's own code. For example, a plain Exception
    // leaves E_FAIL, which is nonzero, so BeforeFinish asks.
    FailureMessage = CurrentExceptionMessage();
    FailureCode = E_FAIL;
    try {
      throw;
    } catch (const EOleSysError& e) {
      FailureCode = e.ErrorCode;
    } catch (...) {
    }
  }
  if (controller) {
    try {
      // A failing Disconnect is ignored so the failure of the connection itself stays the one
      // reported.
      controller->Disconnect();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      // The failure to connect is the one told.
    }
  }
  return CreateCmdResult(crcError, CouldNotConnect() + QLatin1Char(' ') + FailureReason());
}

QString TServerConnectCommand::FailureReason() const {
  // The HRESULT is passed as its unsigned 32-bit pattern, so E_FAIL's negative value arrives as
  // its full hex code.
  return FormatErrorCode(FailureMessage, static_cast<std::uint32_t>(FailureCode));
}

void TServerConnectCommand::OpenServerSystemDatabase() {
  ComPtr<ISrvDataBaseManager> manager;
  // The proxy belongs to the main thread's apartment: it goes there too.
  struct TRelease {
    ComPtr<ISrvDataBaseManager>& Manager;
    ~TRelease() {
      try {
        RunOnMainThread([this] { Manager.Reset(); });
      } catch (...) {
      }
    }
  } release{manager};
  // Written by the main-thread lambdas and read here. The loop below keeps going until the server
  // reports its system database open.
  LONG opened = 0;
  RunOnMainThread([&] {
    ComPtr<IDusklaneServer> server = DusklaneApplication()->GetServerInterface();
    SafeCallCheck(server->GetDBManager(&manager));
    QString guid;
    SafeCallCheck(manager->GetSystemDBInfo(&DBInfo.Path, &guid, &opened));
  });
  while (opened == 0) {
    RunOnMainThread([&] {
      // The log is cleared each round so lines from an earlier failed attempt don't pile up. An
      // empty log variant gives a stream of size 0 and no lines.
      DBInfo.Log.clear();
      QVariant log;
      SafeCallCheck(manager->GetLastSystemDBError(&DBInfo.Error, &log));
      TOleSerializationStream stream;
      stream.LoadFromVariant(log);
      if (stream.GetSize() > 0) stream.ReadStrings(DBInfo.Log);
    });
    bool chosen = false;
    Synchronize(
        [&](void*) -> DWORD {
          // The dialog edits DBInfo.Path in place. A false result means the administrator
          // cancelled, and the raise below becomes the command's failure.
          chosen = TSelectDatabaseLocationForm::Execute(DBInfo.Error, DBInfo.Log, DBInfo.Path, true);
          return 0;
        },
        nullptr);
    if (!chosen) throw Exception(QStringLiteral("The server database could not be opened."));
    // "/repair" repairs the server's system database too, without a question.
    TClientDatabaseManager* databases = ClientDatabaseManager();
    // Repair is forced only when a client database manager exists and its ForceRepair is set;
    // otherwise 0 is passed.
    const LONG forceRepair = databases && databases->ForceRepair ? 1 : 0;
    RunOnMainThread([&] {
      SafeCallCheck(manager->OpenSystemDB(DBInfo.Path, forceRepair, 1));
      QString path, guid;
      // Only the opened flag is kept from this query; its path goes to a local, so the
      // administrator's edited path survives for the next round.
      SafeCallCheck(manager->GetSystemDBInfo(&path, &guid, &opened));
    });
  }
}

void TServerConnectCommand::BeforeFinish() {
  TAbstractPopupProgressCommand::BeforeFinish();
  // A code of 0 means the attempt succeeded, so there is nothing to ask.
  if (FailureCode == 0) return;
  bool retry = false;
  const QString question = QStringLiteral("%1\n\rReason: %2\n\r\n\rDo you want to try again?")
                               .arg(CouldNotConnect(), FailureReason());
  Synchronize(
      [&](void*) -> DWORD {
        retry = TMessageBoxForm::ShowMessageBox(question, QStringLiteral("Connection Failed"), 1, {mbYes, mbNo},
                                                QStringLiteral("SHUTDOWNAPP_ConnectionLost_32")) == mrYes;
        return 0;
      },
      nullptr);
  if (!retry) return;
  // Without an operations manager a Yes does nothing.
  if (TOperationsManager* operations = TOperationsManager::Instance())
    operations->ExecuteOperation(new TServerConnectCommand, false);
}
