// The base of the client's decorated modal dialogs: the header on top, the
// dialog's own controls in pnlClient, OK and Cancel at the bottom. Esc
// cancels, Enter confirms while OK is enabled, F1 opens the help. The
// dialog's validation manager reports to the header and enables OK only
// while no error remains.
#pragma once

#include <QDialog>

#include <memory>

#include "widgets/ModalResult.h"

class QLineEdit;
class TBottomPanel;
class TDialogDecorator;
class TAbstractObjectValidator;
class TValidationManager;

class TBaseDecoratedDialogForm : public QDialog {
  Q_OBJECT

 public:
  explicit TBaseDecoratedDialogForm(QWidget* Parent = nullptr);
  ~TBaseDecoratedDialogForm() override;

  TDialogDecorator* DialogDecorator;
  QWidget* pnlClient;
  TBottomPanel* BottomPanel;

  // Runs the validators, those of Sender first, and enables OK exactly when
  // no error remains. Dialogs call it from their controls' change events.
  void ValidateControls(QWidget* Sender);
  void AddValidator(std::unique_ptr<TAbstractObjectValidator> Validator);
  TValidationManager* ValidationManager() const { return FValidationManager.get(); }

 protected:
  // OK and Cancel end the dialog with mrOk and mrCancel; a dialog overrides
  // DoOk to check or store its input first.
  virtual void DoOk();
  virtual void DoCancel();
  virtual void GetDialogDescription(QString& Text) = 0;
  virtual void GetDialogTitle(QString& Text) = 0;
  // A picture name, usually one of size 48.
  virtual void GetDialogLogo(QString& ResName) = 0;
  // The field the dialog opens on (a dialog that asks for a name: its name
  // field), its text selected so that what is typed at once replaces it;
  // null leaves the focus where the Tab order puts it.
  virtual QLineEdit* OpeningField() { return nullptr; }

  // Fills the header from the three getters; runs once, before the dialog
  // is first shown, when the derived dialog is complete.
  void FormCreate();

  bool event(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void btOkClick();
  void btCancelClick();

  bool FCreated = false;
  std::unique_ptr<TValidationManager> FValidationManager;
};
