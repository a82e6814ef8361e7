// The base of the task wizard pages that edit an action's buffer: a page
// loads the buffer when the wizard adds it and writes it back when the
// wizard finishes, for a new task always, else only when it was changed.
#pragma once

#include <QSet>

#include "WizBasePage_Frame.h"

class QLabel;
class QPlainTextEdit;
class TShutdownTaskEditInfo;

class TWizBaseEventEditPageFrame : public TWizBasePageFrame {
  Q_OBJECT

 public:
  // EditInfo (not owned) lives as long as the wizard.
  TWizBaseEventEditPageFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo);

  void InitPage() override;
  void WizardFinished() override;

  TShutdownTaskEditInfo* const EditInfo;
  bool PageModified = false;
  bool Initialized = false;

 protected:
  virtual void LoadData() = 0;
  virtual void SaveData() = 0;
  // Counts once the page has loaded: filling the controls is no change.
  void MarkModified();
  // A control's change: remembered for SaveData, the page modified, its
  // controls updated and revalidated.
  void ControlChanged(QWidget* Control);
  // The user changed the control since the page loaded.
  bool UserChanged(QWidget* Control) const { return FChanged.contains(Control); }

 private:
  QSet<QWidget*> FChanged;
};

// A plain-text memo that keeps at most MaxLength characters.
QPlainTextEdit* CreateMemo(QWidget* Parent, const char* Name, int MaxLength);
// A picture of the program's resources in a square label of Size pixels,
// loaded later.
QLabel* CreatePagePicture(QWidget* Parent, const char* Name, int Size);
