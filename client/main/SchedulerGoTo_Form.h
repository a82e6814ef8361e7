// "Go To Date": the day and the view the calendar moves to. The date is
// offered with a button for today, the views by name with their numbers:
// 0 Day, 1 Work Week, 2 Week, 3 Month, 4 Time Line.
#pragma once

#include "TBaseDecoratedDialog_Form.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QToolButton;
class TSchedulerControl;

class TSchedulerGoToForm : public TBaseDecoratedDialogForm {
  Q_OBJECT

 public:
  // The date that stands for "no date": today is offered for it.
  static constexpr double NullDate = -700000;

  // Date is an OLE date (its day counts); View selects its item when the
  // list holds it. Scheduler may be null.
  TSchedulerGoToForm(const TSchedulerControl* Scheduler, double Date, int View, QWidget* Owner = nullptr);

  // Runs the dialog; on OK Date becomes the chosen day (at midnight) and
  // View the number of the chosen view (unchanged when none is chosen), and
  // the answer is true.
  static bool Execute(const TSchedulerControl* Scheduler, double& Date, int& View, QWidget* Owner = nullptr);

  double ChosenDate() const;
  // The chosen view's number; -1 when none is chosen.
  int ChosenView() const;

  QLabel* lblDate;
  QDateEdit* deDate;
  QToolButton* btnToday;
  QLabel* lblView;
  QComboBox* cbView;

 protected:
  void GetDialogDescription(QString& Text) override;
  void GetDialogTitle(QString& Text) override;
  void GetDialogLogo(QString& ResName) override;
};
