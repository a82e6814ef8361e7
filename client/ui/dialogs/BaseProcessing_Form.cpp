/*
 * Runs a processing dialog. Prepare fills in the caption, the text, the visibility of Terminate
 * and the animation frames, then starts a 100 ms animation; the first showEvent hands a new
 * runnable to TThreadsManager. The runnable's BeforeExecute and AfterExecute call WorkStarted and
 * WorkDone on the main thread, and these toggle the Close and Terminate actions. The buttons
 * follow the actions through their changed signal. The Close button, the close box and Esc all end
 * the dialog only while aiClose is enabled.
 */
#include "BaseProcessing_Form.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "GraphicUtils_Unit.h"
#include "TThreadsManager_Unit.h"
#include "WindowUtils_Unit.h"

TBaseProcessingForm::TBaseProcessingForm(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("BaseProcessingForm");
  setModal(true);

  imgLogo = new QLabel(this);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setFixedSize(32, 32);
  lblText = new QLabel(this);
  lblText->setObjectName("lblText");
  lblText->setWordWrap(true);
  lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblText->setTextFormat(Qt::PlainText);

  aiClose = new QAction(QStringLiteral("Close"), this);
  aiClose->setObjectName("aiClose");
  // Close starts disabled and is enabled only by WorkDone.
  aiClose->setEnabled(false);
  connect(aiClose, &QAction::triggered, this, [this] {
    if (aiClose->isEnabled()) accept();
  });
  aiTerminate = new QAction(QStringLiteral("Terminate"), this);
  aiTerminate->setObjectName("aiTerminate");
  connect(aiTerminate, &QAction::triggered, this, [this] {
    if (aiTerminate->isEnabled()) Terminate();
  });

  btClose = new QPushButton(aiClose->text(), this);
  btClose->setObjectName("btClose");
  btTerminate = new QPushButton(aiTerminate->text(), this);
  btTerminate->setObjectName("btTerminate");
  btTerminate->hide();
  btClose->setDefault(true);
  // Each button mirrors its action: a click triggers the action, and every change to the action's
  // enabled state is copied to the button.
  for (auto [button, action] : {std::pair{btClose, aiClose}, std::pair{btTerminate, aiTerminate}}) {
    button->setAutoDefault(true);
    button->setEnabled(action->isEnabled());
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
  }

  // The picture at the left, the text from 48 pixels, the buttons in the
  // right 90 pixels.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);
  row->addWidget(imgLogo, 0, Qt::AlignTop);
  row->addWidget(lblText, 1);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(6);
  buttons->addWidget(btClose);
  buttons->addWidget(btTerminate);
  buttons->addStretch();
  row->addLayout(buttons);
  btClose->setFixedWidth(75);
  btTerminate->setFixedWidth(75);
  setFixedWidth(399);
  setMinimumHeight(120);

  AnimationTimer = new QTimer(this);
  AnimationTimer->setObjectName("AnimationTimer");
  AnimationTimer->setInterval(100);
  connect(AnimationTimer, &QTimer::timeout, this, &TBaseProcessingForm::AnimationTick);
}

void TBaseProcessingForm::Prepare() {
  QString text;
  GetCaption(text);
  setWindowTitle(text);
  text.clear();
  GetText(text);
  lblText->setText(text);
  btTerminate->setVisible(CanTerminate());
  // The subclass fills ImageList, and the frames start again at 0.
  LoadAnimation(ImageList);
  FrameIndex = 0;
  AnimationTimer->start();
  // adjustSize lets the dialog grow to fit a wrapped text above the 120-pixel minimum.
  adjustSize();
}

bool TBaseProcessingForm::IsAnimating() const { return AnimationTimer->isActive(); }

void TBaseProcessingForm::AnimationTick() {
  // With no frames, the logo keeps whatever picture it already shows.
  if (ImageList.Count() == 0) return;
  // Wraps to the first frame, so 8 frames play as 0 to 7, then 0 again.
  if (FrameIndex >= ImageList.Count()) FrameIndex = 0;
  ImageListToImage(imgLogo, &ImageList, FrameIndex);
  setProperty("animationFrame", FrameIndex);
  ++FrameIndex;
}

void TBaseProcessingForm::SetImage(const QString& ResourceName) {
  // A fixed picture stops the timer, so the next tick cannot paint a frame over it.
  AnimationTimer->stop();
  LoadImageFromResource(imgLogo, ResourceName);
}

void TBaseProcessingForm::SetText(const QString& Text) { lblText->setText(Text); }

void TBaseProcessingForm::WorkStarted() {
  AnimationTimer->start();
  aiClose->setEnabled(false);
  // Terminate is enabled only when Prepare showed its button, that is, when CanTerminate returned
  // true.
  aiTerminate->setEnabled(!btTerminate->isHidden());
}

void TBaseProcessingForm::WorkDone() {
  AnimationTimer->stop();
  aiClose->setEnabled(true);
  aiTerminate->setEnabled(false);
  btClose->setFocus();
}

void TBaseProcessingForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  CenterOnMainForm(this);
  // The work starts on the first show only; later shows just centre the dialog again.
  if (Started) return;
  Started = true;
  // The form keeps no pointer to the runnable, which frees itself in AfterExecute.
  TThreadsManager::Instance()->Execute(CreateRunnable(), false);
}

void TBaseProcessingForm::closeEvent(QCloseEvent* Event) {
  // The close box and Alt+F4 wait for the work like the Close button.
  if (!aiClose->isEnabled()) {
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TBaseProcessingForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    // Esc only asks aiClose, which accepts only once the work is done. The key is consumed even
    // with Alt, so QDialog never handles it here.
    if (!(Event->modifiers() & Qt::AltModifier)) aiClose->trigger();
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

// --- TAbstractProcessingRunnable ---

void TAbstractProcessingRunnable::OnMainThread(const std::function<void()>& Step) {
  // Adapts the step to the callback shape Synchronize takes: the pointer argument is ignored and
  // the result is always 0.
  Synchronize(
      [&Step](void*) -> DWORD {
        Step();
        return 0;
      },
      nullptr);
}

void TAbstractProcessingRunnable::BeforeExecute() {
  OnMainThread([this] { Form->WorkStarted(); });
}

void TAbstractProcessingRunnable::AfterExecute() {
  try {
    OnMainThread([this] { Form->WorkDone(); });
  } catch (...) {
    // The runnable is freed on both paths; if WorkDone throws, the exception is passed on after
    // the runnable is freed.
    delete this;
    throw;
  }
  delete this;
}

void TAbstractProcessingRunnable::SetImage(const QString& ResourceName) {
  OnMainThread([this, &ResourceName] { Form->SetImage(ResourceName); });
}

void TAbstractProcessingRunnable::SetText(const QString& Text) {
  OnMainThread([this, &Text] { Form->SetText(Text); });
}
