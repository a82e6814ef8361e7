// The small window in front of the main form while a blocking command runs:
// the command's name as caption, a progress bar and the status text. It has
// no close box and refuses every close but its own, so the administrator
// cannot take it away while the command works. The refresh timer updates it
// from the command's progress.
#pragma once

#include <QDialog>

#include "TInterface_Unit.h"
#include "TUITimer_Unit.h"

class QLabel;
class QProgressBar;
class TAbstractCommand;

class TPopupProgressCommandForm : public QDialog, public TInterface, public ITimerListener {
  Q_OBJECT

 public:
  // Shows Command's progress (the command is not owned). With a Timer the
  // form refreshes on its every tick until it is freed; Parent is the form
  // it stays in front of, usually the main form.
  TPopupProgressCommandForm(TAbstractCommand* Command, TUITimer* Timer, QWidget* Parent = nullptr);
  ~TPopupProgressCommandForm() override;

  // The command's current percentage and text, read under the progress lock.
  void Refresh();
  void OnTimer() override { Refresh(); }

  // Closes the form; the only close it accepts.
  void ClosePopup();

  QProgressBar* pbConnectProgress;
  QLabel* lblConnectProgress;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  // Esc would hide the form through reject.
  void reject() override {}

 private:
  TAbstractCommand* FCommand;
  TUITimer* FTimer;
  bool FClosing = false;
};
