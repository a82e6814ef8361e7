// The client's main window, as a shell until the real one comes: it
// follows the controller's state and has the preferences follow it, keeps
// its position in the settings tree, queues the application's
// initialization (finding and connecting to the control server) once it is
// first shown, counts the notices of completed connections, and turns the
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

  // A connection is complete (the connect command's queued notice).
  Q_INVOKABLE void ServerConnectedNotice();
  int ConnectedNotices() const { return FConnectedNotices; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void ShowState(int State);

  bool FShown = false;
  int FConnectedNotices = 0;
  QLabel* FStatus;
};
