// The frame of the preference group "Calendar Work Week": the working days and hours, the first day of the week and the
// week numbering rule. The day boxes start at the chosen first day; "WorkDays" keeps Sunday as bit 0.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QComboBox;
class QWidget;

class TPrefGroupCalendarWorkWeekUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupCalendarWorkWeekUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void SaveValues() override;
  // The working days with the first box as bit 0, and back ("WorkDays" has
  // Sunday as bit 0).
  static int RotateWorkDays(int Mask, int FirstDay);
  static int UnrotateWorkDays(int Value, int FirstDay);

 private:
  // From the defaults with Defaults, else from the current values.
  void Load(bool Defaults) override;
  void DayChanged();
  void WorkDaysChanged();
  void TimeChanged();
  void SaveTime(QComboBox* List, const QString& Parameter);

  QWidget* cgWorkDays = nullptr;
  QCheckBox* WorkDayBoxes[7] = {};
  QComboBox* cbFirstWeekDay = nullptr;
  QComboBox* cbStartWorkTime = nullptr;
  QComboBox* cbEndWorkTime = nullptr;
  QComboBox* cbFirstYearWeek = nullptr;
  int LocaleFirstDay = 0;
  int WorkDaysMask = 0;
  int FirstDay = 0;
  bool Updating = false;
};
