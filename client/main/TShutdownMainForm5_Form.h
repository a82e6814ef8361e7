// The client's main window, as a shell until the real one comes: it
// follows the controller's state and has the preferences follow it, keeps
// its position in the settings tree, connects to the control server (and
// loads the server's preferences) once it is first shown, and turns the
// close box into a close request of the application.
#pragma once

#include <QMainWindow>

#include "TCOMOstrik_Unit.h"

class QLabel;

class TShutdownMainForm5 : public QMainWindow, public TInterface, public IServerStateListener {
  Q_OBJECT
 public:
  TINTERFACE_IMPLEMENTS(IServerStateListener)

  explicit TShutdownMainForm5(QWidget* Parent = nullptr);
  ~TShutdownMainForm5() override;

  // Any thread: the window shows the state from its own thread.
  void ServerStateChanged(BYTE State) override;

  // The connection step (ConnectClientToServer).
  void ConnectToServer();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void ShowState(int State);

  bool FShown = false;
  QLabel* FStatus;
};
