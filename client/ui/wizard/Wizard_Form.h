// The one form of every wizard: the controller's pages in pnlClient, and
// "< Back", "Next >", "Finish" and "Cancel" in a strip at the bottom. Each
// page decides whether the buttons act on it and which page follows.
#pragma once

#include <QDialog>

#include <memory>

#include "WizardTypes_Unit.h"

class QAction;
class QFrame;
class QPushButton;

class TWizardForm : public QDialog, public IWizardForm {
  Q_OBJECT

 public:
  // Owned by the application's main form; makes the controller's pages.
  TWizardForm(const QString& Caption, std::unique_ptr<TBaseWizardController> Controller);
  ~TWizardForm() override;

  void Next() override;
  void Previous() override;
  void Finish() override;
  void Cancel() override;
  // With a current page: Back, Next and Cancel as it answers, Finish when it
  // and every page after it along GetNextPage can finish. The default
  // button, which Return presses from a control that is not a button, is
  // Next while Next is on, else Finish; in the OK styles OK.
  void UpdateButtons() override;
  QWidget* GetClientPanel() override { return pnlClient; }

  // Makes Page the current one, activates it and gives the focus to its
  // first control that takes input; nothing when it already is current.
  void ShowPage(TWizBaseFrame* Page);

  TBaseWizardController* Controller() const { return FController.get(); }
  TWizBaseFrame* FirstPage = nullptr;
  TWizBaseFrame* CurrentPage = nullptr;

  QWidget* pnlClient;
  QFrame* pnlBottom;
  QPushButton* btnBack;
  QPushButton* btnNext;
  QPushButton* btnFinish;
  QPushButton* btnCancel;
  QAction* aiPrevious;
  QAction* aiNext;
  QAction* aiFinish;
  QAction* aiCancel;

  // Any end other than OK (the close box, Alt+F4, Esc, Cancel) runs the
  // Cancel action first.
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  // The focus of a page just shown: its first control that takes input (a
  // line's text selected); without one Next, else Finish, when enabled; else
  // the page itself.
  void FocusPage(TWizBaseFrame* Page);
  // Names FDefaultButton the dialog's default unless a push button has the
  // focus, which is the default meanwhile.
  void ApplyDefaultButton();
  void DoNext();
  void DoPrevious();
  void DoFinish();
  // The pages along GetNextPage from the first get WizardCancelled or
  // WizardFinished, then the form ends with Cancel or OK.
  void CloseWizard(bool Cancelled);

  std::unique_ptr<TBaseWizardController> FController;
  bool FStandard = true;
  QPushButton* FDefaultButton = nullptr;
  QPushButton* FNamedDefault = nullptr;
  QMetaObject::Connection FFocusWatch;
  bool FCancelling = false;
  bool FEnded = false;
};
