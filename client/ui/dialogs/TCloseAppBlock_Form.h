// "Exiting Application": shown while operations keep the client from
// closing. It closes by itself (OK) when they end; "&Cancel" stops the
// close; "&Force" cancels them and closes at the latest ForceLimit seconds
// later, even when an operation does not react.
#pragma once

#include <QDateTime>
#include <QDialog>

#include "TOperationsManager_Unit.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;
class TOperationsProgressFrame;

class TCloseAppBlockForm : public QDialog, public IOperationsStateListener {
  Q_OBJECT
 public:
  explicit TCloseAppBlockForm(bool ForceOnShow, QWidget* Parent = nullptr);
  ~TCloseAppBlockForm() override;

  // Seconds from the force to the close.
  static int ForceLimit;

  // Any thread: the window looks again at the operations on its own thread.
  void OperationsStateChanged(bool Busy) override;
  // Any thread: runs the force action on the window's thread.
  void RequestForce();

  // The panel that holds the operations frame, which shows the running
  // operations of the "Default" scope.
  QWidget* OperationsPanel() const { return FOperationsPanel; }
  TOperationsProgressFrame* OperationsFrame() const { return FOperationsFrame; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void CheckOperations();
  void ForceClose();
  void ForceTimerTick();

  bool FForceOnShow;
  bool FShown = false;
  QLabel* FDescription;
  QWidget* FOperationsPanel;
  TOperationsProgressFrame* FOperationsFrame;
  QPushButton* FForce;
  QProgressBar* FForceProgress;
  QPushButton* FCancel;
  QTimer* FForceTimer;
  QDateTime FForceStart;
};
