// The date navigator: months side by side as the width allows, days that
// hold a task in bold, week numbers, and the choice of a day, a range (drag
// or Shift+click) or a week (a click on its number).
#pragma once

#include <QRect>
#include <QWidget>

#include <vector>

#include "scheduler/SchedulerStorage.h"
#include "widgets/SchedulerViewLayout.h"

class TSchedulerDateNavigator : public QWidget, private TSchedulerStorageListener {
  Q_OBJECT

 public:
  explicit TSchedulerDateNavigator(QWidget* Parent = nullptr);
  ~TSchedulerDateNavigator() override;

  void SetStorage(TcxSchedulerStorage* Storage);

  // The first month shown is the month of Day.
  void SetFirstDate(int Day);
  int FirstMonthDay() const { return FFirstMonth; }
  int MonthCount() const;
  // The first and last day of the months shown.
  int ShownFirstDay() const { return FFirstMonth; }
  int ShownLastDay() const;

  int GetFirstDayOfWeek() const { return FFirstDayOfWeek; }
  void SetFirstDayOfWeek(int Day);  // 0 Sunday .. 6 Saturday
  TFirstWeekOfYear GetFirstWeekOfYear() const { return FFirstWeekOfYear; }
  void SetFirstWeekOfYear(TFirstWeekOfYear Rule);
  bool GetShowWeekNumbers() const { return FShowWeekNumbers; }
  void SetShowWeekNumbers(bool Show);
  bool GetShowBoldDates() const { return FShowBoldDates; }
  void SetShowBoldDates(bool Show);

  // The chosen days; setting them tells no one and brings the month of
  // their middle into view.
  int SelectionFirst() const { return FSelFirst; }
  int SelectionLast() const { return FSelLast; }
  void SetSelection(int First, int Last);

  // Whether a shown day is drawn bold.
  bool IsBold(int Day) const;
  // The days from First to Last (one flag per day) that hold a task.
  static std::vector<bool> BoldDays(TcxSchedulerStorage& Storage, int First, int Last);

  // Geometry shared by painting, clicks and tests: where a day of a shown
  // month stands, the day at a point (-1: none), the first day of the week
  // whose number stands at a point (-1: none).
  QRect DayRect(int Day) const;
  int DayAt(const QPoint& Position) const;
  int WeekAt(const QPoint& Position) const;
  QRect PreviousButtonRect() const;
  QRect NextButtonRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // A choice made with the mouse: the first and last day.
  void SelectionChanged(int First, int Last);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void EventInserted(TcxSchedulerEvent*) override { InvalidateBold(); }
  void EventModified(TcxSchedulerEvent*) override { InvalidateBold(); }
  void EventDeleted(TcxSchedulerEvent*) override { InvalidateBold(); }
  void StorageChanged(TcxSchedulerStorage*) override { InvalidateBold(); }
  void InvalidateBold();
  void EnsureBold() const;
  int BlockWidth() const;
  int BlockHeight() const;
  // The month of block Index, as its first day.
  int MonthOf(int Index) const;
  // The first day of the grid of block Index (the week holding the 1st).
  int GridStart(int Index) const;

  TcxSchedulerStorage* FStorage = nullptr;
  int FFirstMonth = 0;
  int FFirstDayOfWeek = 0;
  TFirstWeekOfYear FFirstWeekOfYear = TFirstWeekOfYear::Jan1;
  bool FShowWeekNumbers = true;
  bool FShowBoldDates = true;
  int FSelFirst = 0;
  int FSelLast = 0;
  int FAnchor = 0;
  bool FDragging = false;
  mutable bool FBoldValid = false;
  mutable int FBoldFirst = 0;
  mutable std::vector<bool> FBold;
};
