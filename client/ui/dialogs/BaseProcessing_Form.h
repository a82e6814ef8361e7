// A small modal dialog that runs one piece of work on a worker thread while
// it shows an animation and a text. It can be closed only once the work is
// done; a dialog that allows it offers Terminate to cut the work short.
#pragma once

#include <QDialog>

#include "TAbstractRunnable_Unit.h"
#include "widgets/ImageList.h"

class QAction;
class QLabel;
class QPushButton;
class QTimer;

class TBaseProcessingForm : public QDialog {
  Q_OBJECT

 public:
  explicit TBaseProcessingForm(QWidget* Owner = nullptr);

  // Makes the dialog from the subclass's caption, text and animation; call
  // once the subclass is complete, before showing.
  void Prepare();

  QAction* CloseAction() const { return aiClose; }
  QAction* TerminateAction() const { return aiTerminate; }
  bool IsAnimating() const;

  // Main thread only; the runnable's steps reach them through Synchronize.
  void SetImage(const QString& ResourceName);
  void SetText(const QString& Text);
  void WorkStarted();
  void WorkDone();

 protected:
  virtual void LoadAnimation(TImageList& ImageList) = 0;
  virtual void GetCaption(QString& Text) = 0;
  virtual void GetText(QString& Text) = 0;
  // A new runnable for the dialog; it frees itself when done.
  virtual TAbstractRunnable* CreateRunnable() = 0;
  virtual void Terminate() {}
  virtual bool CanTerminate() { return false; }

  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void AnimationTick();

  QLabel* imgLogo = nullptr;
  QLabel* lblText = nullptr;
  QPushButton* btClose = nullptr;
  QPushButton* btTerminate = nullptr;
  QAction* aiClose = nullptr;
  QAction* aiTerminate = nullptr;
  TImageList ImageList{32, 32};
  QTimer* AnimationTimer = nullptr;
  int FrameIndex = 0;
  bool Started = false;
};

// The work of a processing dialog: BeforeExecute and AfterExecute switch the
// dialog between running and done on the main thread, and Execute, written
// by a subclass, reports through SetImage and SetText.
class TAbstractProcessingRunnable : public TAbstractRunnable {
 public:
  explicit TAbstractProcessingRunnable(TBaseProcessingForm* Form) : Form(Form) {}

  void BeforeExecute() override;
  // Frees the runnable.
  void AfterExecute() override;

 protected:
  void SetImage(const QString& ResourceName);
  void SetText(const QString& Text);

  TBaseProcessingForm* Form;  // not owned

 private:
  void OnMainThread(const std::function<void()>& Step);
};
