// The first page of the task wizard: the task's name, comment, type,
// start or recurrence, and description.
#pragma once

#include <optional>

#include "TWizBaseEventEditPage_Frame.h"
#include "ShutdownConstants_Unit.h"
#include "scheduler/SchedulerRecurrence.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QWidget;
class TEventEditInfo;
class TcxSchedulerEvent;

class TWizEventInfoFrame : public TWizBaseEventEditPageFrame {
  Q_OBJECT

 public:
  // Makes the event a timed one of no length.
  TWizEventInfoFrame(IWizardForm* Wizard, TEventEditInfo* EditInfo);

  void InitPage() override;
  void Activate() override;
  void WizardFinished() override;
  // The settings page of the chosen type: linked page 1 for Unlock
  // Devices, 3 for Wake On LAN, 2 for Send Message, else 0. Raises for
  // Abort and for a value that names no action.
  TWizBaseFrame* GetNextPage() override;
  bool CanGoNext() override;
  bool CanFinish() override;

  // The recurrence button: the recurrence dialog on the event.
  void EditRecurrence();
  // Shows the start or the recurrence as the event and the edit stand.
  void UpdateTimeControls();

  TEventEditInfo* EventEditInfo() const;

  QLineEdit* edName;
  QLineEdit* edComment;
  QLabel* lblType;
  QComboBox* cbType;
  QWidget* pnStart;
  QLabel* imgStart;
  QDateEdit* deStartDate;
  QTimeEdit* teStartTime;
  QPushButton* btnRecurrence;
  QWidget* pnRecurrence;
  QLabel* imgRecurrence;
  QLabel* lblRecurrence;
  QPlainTextEdit* meDescription;

  std::optional<TSchedulerRecurrenceInfo> RecurrenceInfo;
  double PatternStart = 0;
  bool WarnExceptions = false;
  TActionType LoadedActionType = atShutdown;
  bool RecurrenceDialogShown = false;

 protected:
  void LoadData() override;
  void SaveData() override;

 private:
  void ConnectControls();
  // The recurring task behind the edited event: its pattern, or the stored
  // recurring task of which the event is the working copy; null for none.
  TcxSchedulerEvent* RecurringTask() const;
  // The date and time of the two edits as an OLE date.
  double EditedStart() const;
  void ShowStart(double Start);
  void Changed(QWidget* Control);

  bool FNameChanged = false;
  bool FCommentChanged = false;
  bool FDescriptionChanged = false;
  bool FLoading = false;
};

// The event's custom "ActionType" is one of the offered types (Abort is
// not); the type box's values in their order.
const QList<int>& TaskTypeBoxValues();
