/*
 * Shows a running command's progress in a small non-modal window of fixed size. The constructor
 * builds the bar and the label, reads the first progress at once and then registers with the
 * timer, whose ticks call Refresh. closeEvent refuses every close until ClosePopup sets FClosing,
 * and keyPressEvent and reject swallow Esc and Alt+F4, so ClosePopup is the only way the window
 * goes.
 */
#include "PopupProgressCommand_Form.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

#include "TAbstractCommand_Unit.h"

TPopupProgressCommandForm::TPopupProgressCommandForm(TAbstractCommand* Command, TUITimer* Timer, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FCommand(Command), FTimer(Timer) {
  setObjectName(QStringLiteral("PopupProgressCommandForm"));
  setModal(false);
  setFixedSize(570, 59);
  pbConnectProgress = new QProgressBar(this);
  pbConnectProgress->setObjectName(QStringLiteral("pbConnectProgress"));
  pbConnectProgress->setRange(0, 100);
  pbConnectProgress->setTextVisible(false);
  pbConnectProgress->setGeometry(16, 10, 538, 17);
  lblConnectProgress = new QLabel(QStringLiteral("Connecting..."), this);
  lblConnectProgress->setObjectName(QStringLiteral("lblConnectProgress"));
  lblConnectProgress->setTextFormat(Qt::PlainText);
  lblConnectProgress->setGeometry(16, 33, 538, 17);
  setWindowTitle(Command->Name);
  Refresh();
  // Registered only after the widgets exist and the first Refresh has run, so no tick reaches a
  // half-built form; the destructor unregisters so the timer never calls a freed form.
  if (FTimer) FTimer->AddListener(this);
}

TPopupProgressCommandForm::~TPopupProgressCommandForm() {
  if (FTimer) FTimer->RemoveListener(this);
}

void TPopupProgressCommandForm::Refresh() {
  TProgressData data;
  FCommand->GetProgressMonitor()->GetProgressData(data);
  // Out-of-range percentages are clamped and then rounded: 99.6 shows as 100, -3 as 0 and 150 as
  // 100.
  pbConnectProgress->setValue(static_cast<int>(std::lround(std::clamp(data.Percent, 0.0, 100.0))));
  lblConnectProgress->setText(data.Text);
  // repaint draws the new text at once rather than through a queued update.
  lblConnectProgress->repaint();
}

void TPopupProgressCommandForm::ClosePopup() {
  // Must be set before close(), because closeEvent checks it and would otherwise refuse.
  FClosing = true;
  // Read before closing, since closing the form changes which window is active.
  const bool wasActive = isActiveWindow();
  close();
  // The form it stood in front of takes the focus back, as an owned
  // window's owner does.
  if (QWidget* owner = parentWidget(); wasActive && owner && owner->isVisible()) owner->activateWindow();
}

void TPopupProgressCommandForm::closeEvent(QCloseEvent* Event) {
  if (!FClosing) {
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TPopupProgressCommandForm::keyPressEvent(QKeyEvent* Event) {
  // Alt+F4 and Esc are swallowed; the window manager's Alt+F4 arrives as a
  // close request, which closeEvent refuses.
  if (Event->key() == Qt::Key_Escape || (Event->key() == Qt::Key_F4 && (Event->modifiers() & Qt::AltModifier))) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}
