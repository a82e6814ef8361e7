// The recurrence dialog of a scheduler event: its pattern (daily, weekly,
// monthly or yearly), the range of its series (no end, a number of
// occurrences or an end date) and its start time. Every value the controls
// can take is one that TSchedulerRecurrenceInfo::Validate accepts.
//
// An event without a rule starts as a weekly series, every week on the day
// of its start, with no end; the other patterns' fields start from that day.
#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "scheduler/SchedulerRecurrence.h"
#include "widgets/ModalResult.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QVBoxLayout;
class TcxSchedulerEvent;

class TSchedulerRecurrenceEditor : public QDialog {
  Q_OBJECT

 public:
  // The dialog edits Event in place when it ends: on OK the event takes the
  // rule and the start (keeping its duration) and becomes a recurring one;
  // on "Remove Recurrence" it becomes a simple event. HasExceptions tells
  // that the series has deleted or changed occurrences, which OK drops: OK
  // asks before it goes on.
  TSchedulerRecurrenceEditor(TcxSchedulerEvent& Event, bool HasExceptions, QWidget* Parent = nullptr);
  ~TSchedulerRecurrenceEditor() override;

  // Runs the dialog modally: mrOk, mrAbort (the recurrence was removed) or
  // mrCancel.
  TModalResult Execute();
  // Whether the dialog changed the event: OK with a rule or start other
  // than the event had, or the recurrence of a recurring event removed.
  bool GetModified() const { return FModified; }

  // What the controls give now.
  TSchedulerRecurrenceInfo GetRecurrenceInfo() const;
  double GetStart() const;

  // The question asked on OK when the series has exceptions.
  static QString ExceptionsLossQuestion();

 protected:
  // Asked on OK when the series has exceptions; true lets OK go on.
  virtual bool ConfirmExceptionsLoss();

  // The dialog's column: the time, pattern and range groups and the button
  // row, under anything a variant inserts on top at index 0.
  QVBoxLayout* MainLayout() const { return FMainLayout; }
  QGroupBox* TimeGroup() const { return gbTime; }

 private:
  void BuildControls();
  void LoadDefaults(const QDate& Start);
  void LoadRule(const TSchedulerRecurrenceInfo& Info);
  void UpdateControls();
  void OkClick();
  void RemoveClick();

  TcxSchedulerEvent& FEvent;
  const bool FHasExceptions;
  std::optional<TSchedulerRecurrenceInfo> FOriginal;
  double FOriginalStart;
  double FDuration;
  bool FModified = false;
  // A loaded end date before the start, which the end's edit keeps allowing.
  QDate FEarliestEnd;

  QVBoxLayout* FMainLayout;
  QGroupBox* gbTime;
  QTimeEdit* teStart;
  QRadioButton* rbDaily;
  QRadioButton* rbWeekly;
  QRadioButton* rbMonthly;
  QRadioButton* rbYearly;
  QStackedWidget* pnlPattern;
  // Daily.
  QRadioButton* rbDailyEvery;
  QSpinBox* seDailyPeriodicity;
  QRadioButton* rbDailyWeekday;
  // Weekly: the day boxes by the rule's numbering, Sunday first.
  QSpinBox* seWeeklyPeriodicity;
  QCheckBox* cbWeekDays[7];
  // Monthly.
  QRadioButton* rbMonthlyDay;
  QSpinBox* seMonthlyDay;
  QSpinBox* seMonthlyDayPeriodicity;
  QRadioButton* rbMonthlyThe;
  QComboBox* cbMonthlyIndex;
  QComboBox* cbMonthlyDayType;
  QSpinBox* seMonthlyThePeriodicity;
  // Yearly.
  QRadioButton* rbYearlyEvery;
  QComboBox* cbYearlyMonth;
  QSpinBox* seYearlyDay;
  QRadioButton* rbYearlyThe;
  QComboBox* cbYearlyIndex;
  QComboBox* cbYearlyDayType;
  QComboBox* cbYearlyTheMonth;
  // Range.
  QDateEdit* deStart;
  QRadioButton* rbNoEnd;
  QRadioButton* rbEndAfter;
  QSpinBox* seCount;
  QRadioButton* rbEndBy;
  QDateEdit* deEnd;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* btnRemove;
};

// The class of every recurrence dialog: a maker of the dialog for
// ShowRecurrenceEditor. A program installs its own variant at start-up.
using TRecurrenceEditorFactory = std::function<std::unique_ptr<TSchedulerRecurrenceEditor>(
    TcxSchedulerEvent& Event, bool HasExceptions, QWidget* Parent)>;
// An empty factory restores the plain dialog.
void SetRecurrenceEditorFactory(TRecurrenceEditorFactory Factory);

// Shows the recurrence dialog of the installed class for Event and frees
// it: mrOk, mrAbort (recurrence removed) or mrCancel. Modified tells
// whether the event was changed (see GetModified).
//   TModalResult ShowRecurrenceEditor(TcxSchedulerEvent& Event, bool HasExceptions, bool& Modified,
//                                     QWidget* Parent = nullptr);
TModalResult ShowRecurrenceEditor(TcxSchedulerEvent& Event, bool HasExceptions, bool& Modified,
                                  QWidget* Parent = nullptr);
