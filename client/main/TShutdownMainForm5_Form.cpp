/*
 * Builds a minimal main window whose status label follows the controller's connection state. The
 * constructor registers the window and the preferences manager as state listeners and sets the
 * reconnect handler, and the destructor undoes all three. The first show queues the application
 * initialization command. A close goes ahead only when the application allows it, and the window
 * stores its state before closing. State notices may arrive on any thread and are moved to the
 * window's thread with a queued call.
 */
#include "TShutdownMainForm5_Form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QStatusBar>

#include "TClientPreferencesManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TFormStateSerializer_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TServerStartAndConnectCommand_Unit.h"
#include "WindowUtils_Unit.h"
#include "widgets/UiAutomation.h"

namespace {

QString StateText(int State) {
  switch (State) {
    case SERVER_STATE_CONNECTING:
      return QStringLiteral("Connecting...");
    case SERVER_STATE_CONNECTED:
      return QStringLiteral("Connected");
    case SERVER_STATE_DISCONNECTING:
      return QStringLiteral("Disconnecting...");
    default:
      return QStringLiteral("Disconnected");
  }
}

// Without an operations manager the command is deleted here, so the caller's new is not left
// dangling; otherwise the command goes to the manager.
void QueueCommand(TAbstractCommand* Command) {
  if (TOperationsManager* operations = TOperationsManager::Instance())
    operations->ExecuteOperation(Command, false);
  else
    delete Command;
}

}  // namespace

TShutdownMainForm5::TShutdownMainForm5(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName(QStringLiteral("ShutdownMainForm5"));
  setWindowTitle(QStringLiteral("Quorlin Dusklane"));
  resize(1000, 700);
  FStatus = new QLabel(StateText(SERVER_STATE_DISCONNECTED), this);
  FStatus->setObjectName(QStringLiteral("lblServerState"));
  statusBar()->addWidget(FStatus);
  setCentralWidget(new QWidget(this));
  SetMainForm(this);
  if (TDusklaneApplication* app = DusklaneApplication()) {
    if (app->Controller) {
      app->Controller->AddStateListener(this);
      if (TClientPreferencesManager* preferences = ClientPreferencesManager())
        app->Controller->AddStateListener(preferences);
      // Yes to the reconnection question looks for the server again.
      app->Controller->OnReconnect = [] { QueueCommand(new TServerStartAndConnectCommand); };
    }
  }
}

TShutdownMainForm5::~TShutdownMainForm5() {
  if (TDusklaneApplication* app = DusklaneApplication()) {
    if (app->Controller) {
      app->Controller->RemoveStateListener(this);
      if (TClientPreferencesManager* preferences = ClientPreferencesManager())
        app->Controller->RemoveStateListener(preferences);
      // The reconnect handler is cleared along with the listeners, so nothing the constructor set
      // outlives the window.
      app->Controller->OnReconnect = nullptr;
    }
  }
}

void TShutdownMainForm5::ServerStateChanged(BYTE State) {
  // The lambda copies State and runs from this object's event loop, so ShowState touches the label
  // only on the window's thread.
  QMetaObject::invokeMethod(
      this, [this, State] { ShowState(State); }, Qt::QueuedConnection);
}

void TShutdownMainForm5::ShowState(int State) {
  FStatus->setText(StateText(State));
  // A driving test sees the new state at once, not at the next round.
  PublishUiAutomationState();
}

void TShutdownMainForm5::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // FShown limits initialization to the first show, so hiding and showing the window again queues
  // nothing.
  if (FShown) return;
  FShown = true;
  QueueCommand(new TApplicationInitializationCommand);
}

void TShutdownMainForm5::ServerConnectedNotice() {
  ++FConnectedNotices;
  PublishUiAutomationState();
}

void TShutdownMainForm5::closeEvent(QCloseEvent* Event) {
  TDusklaneApplication* app = DusklaneApplication();
  // While the application forbids closing, the event is ignored and the application's own close
  // path is started instead. The window state is stored only when the close goes ahead.
  if (app && !app->CloseAllowed()) {
    Event->ignore();
    app->CloseApplication(false);
    return;
  }
  TFormStateSerializer::StoreState(this);
  QMainWindow::closeEvent(Event);
}
