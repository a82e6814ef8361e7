/*
 * Keeps the client's exit waiting while operations run. The dialog accepts as soon as the
 * operations manager is idle or absent, and Cancel rejects it. Force cancels the monitors of the
 * "Default" progress scope and accepts once ForceLimit seconds have passed, whether or not those
 * monitors stopped. Checks of the operations are queued onto the dialog's thread, once after the
 * first show and again on each idle report.
 */
#include "TCloseAppBlock_Form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "GraphicUtils_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TProgressManager_Unit.h"

// Shared by every dialog of this kind; ForceTimerTick divides by it, so it must stay above 0.
int TCloseAppBlockForm::ForceLimit = 15;

TCloseAppBlockForm::TCloseAppBlockForm(bool ForceOnShow, QWidget* Parent) : QDialog(Parent), FForceOnShow(ForceOnShow) {
  setObjectName(QStringLiteral("CloseAppBlockForm"));
  setWindowTitle(QStringLiteral("Exiting Application"));
  auto* logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("imgLogo"));
  logo->setFixedSize(32, 32);
  LoadImageFromResource(logo, QStringLiteral("BASEAPP_Door_32"));
  FDescription = new QLabel(
      QStringLiteral(
          "The following tasks are preventing %1 from exiting. You can either wait for the tasks to complete, "
          "or cancel the tasks, or force exiting. It is also possible to cancel the application closing "
          "process. Please note that forcing the application to exit may lead to possible data loss.")
          .arg(QStringLiteral("Dusklane")),
      this);
  FDescription->setObjectName(QStringLiteral("lblDescription"));
  FDescription->setWordWrap(true);
  FDescription->setTextFormat(Qt::PlainText);
  FOperationsPanel = new QWidget(this);
  FOperationsPanel->setObjectName(QStringLiteral("pnlOperations"));
  FOperationsPanel->setMinimumHeight(150);
  FOperationsFrame = new TOperationsProgressFrame(FOperationsPanel);
  auto* panelLayout = new QVBoxLayout(FOperationsPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(FOperationsFrame);
  // Without a progress manager the frame gets no provider and shows nothing.
  if (TProgressManager* progress = TProgressManager::Instance())
    FOperationsFrame->AttachProgressProvider(progress->FindScope(QStringLiteral("Default")));
  FForce = new QPushButton(QStringLiteral("&Force"), this);
  FForce->setObjectName(QStringLiteral("btnForce"));
  FForceProgress = new QProgressBar(this);
  FForceProgress->setObjectName(QStringLiteral("pbForce"));
  FForceProgress->setRange(0, 100);
  FForceProgress->setTextVisible(false);
  FForceProgress->setVisible(false);
  FCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  FCancel->setObjectName(QStringLiteral("btnCancel"));
  // The window has no default button: Qt would make Force, its first
  // auto-default button, the default, and Return in the operations list
  // would force the exit. Return presses the focused button only.
  for (QPushButton* button : {FForce, FCancel}) button->setAutoDefault(false);
  FForceTimer = new QTimer(this);
  // One tick a second moves the force bar; the timer is started only in ForceClose.
  FForceTimer->setInterval(1000);

  auto* header = new QHBoxLayout;
  header->addWidget(logo, 0, Qt::AlignTop);
  header->addWidget(FDescription, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FForceProgress, 1);
  buttons->addStretch();
  buttons->addWidget(FForce);
  buttons->addWidget(FCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(header);
  layout->addWidget(FOperationsPanel, 1);
  layout->addLayout(buttons);
  resize(560, 380);

  connect(FForce, &QPushButton::clicked, this, &TCloseAppBlockForm::ForceClose);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FForceTimer, &QTimer::timeout, this, &TCloseAppBlockForm::ForceTimerTick);
}

TCloseAppBlockForm::~TCloseAppBlockForm() { FOperationsFrame->DetachProgressProvider(); }

void TCloseAppBlockForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() != Qt::Key_Return && Event->key() != Qt::Key_Enter) {
    QDialog::keyPressEvent(Event);
    return;
  }
  // A focused tool button takes its Return before the window sees it.
  if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) button->click();
  Event->accept();
}

void TCloseAppBlockForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Only the first show forces or queues a check; showing the dialog again does neither.
  if (FShown) return;
  FShown = true;
  if (FForceOnShow) ForceClose();
  // Queued so the show completes before a possible accept; with nothing busy the dialog closes at
  // once.
  QMetaObject::invokeMethod(this, &TCloseAppBlockForm::CheckOperations, Qt::QueuedConnection);
}

void TCloseAppBlockForm::OperationsStateChanged(bool Busy) {
  // Busy reports change nothing; queuing puts the check on the dialog's thread whichever thread
  // reported.
  if (!Busy) QMetaObject::invokeMethod(this, &TCloseAppBlockForm::CheckOperations, Qt::QueuedConnection);
}

void TCloseAppBlockForm::RequestForce() {
  QMetaObject::invokeMethod(this, &TCloseAppBlockForm::ForceClose, Qt::QueuedConnection);
}

void TCloseAppBlockForm::CheckOperations() {
  TOperationsManager* operations = TOperationsManager::Instance();
  // A missing operations manager counts as idle.
  if (!operations || !operations->IsBusy()) accept();
}

// What the operations frame's cancel-all does: the "Default" scope's
// provider cancels its monitors.
void TCloseAppBlockForm::ForceClose() {
  // The button stays disabled once forced, so a second call, from the button or from RequestForce,
  // does nothing.
  if (!FForce->isEnabled()) return;
  FForce->setEnabled(false);
  FForceProgress->setVisible(true);
  FForceProgress->setValue(0);
  if (TProgressManager* progress = TProgressManager::Instance())
    if (TProgressScope* scope = progress->FindScope(QStringLiteral("Default"))) scope->CancelAll();
  FForceStart = QDateTime::currentDateTimeUtc();
  FForceTimer->start();
}

void TCloseAppBlockForm::ForceTimerTick() {
  const qint64 seconds = FForceStart.secsTo(QDateTime::currentDateTimeUtc());
  // With ForceLimit 15, 6 elapsed seconds give lround(40.0) = 40 percent, and 15 seconds give 100
  // and the close.
  FForceProgress->setValue(static_cast<int>(std::lround(static_cast<double>(seconds) * 100.0 / ForceLimit)));
  // Uses >= so that a tick which comes late still closes the dialog.
  if (seconds >= ForceLimit) {
    FForceTimer->stop();
    accept();
  }
}
