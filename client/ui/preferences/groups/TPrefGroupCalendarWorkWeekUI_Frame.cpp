/*
 * Holds the "Calendar Work Week" page: seven day boxes, first-day and year-week lists, and
 * half-hour start and end lists. Load reads the group's values with Updating set, so box and time
 * handlers stay quiet, then DayChanged labels and checks the boxes. WorkDaysMask and FirstDay keep
 * the Sunday-based values between edits. RotateWorkDays and UnrotateWorkDays convert between that
 * mask and the box order. SaveValues writes those two fields, the year-week index and, through
 * SaveTime, each selected time as a fraction of a day.
 */
#include "TPrefGroupCalendarWorkWeekUI_Frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <utility>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"
#include "TPrefGroupCalendarWorkWeek_Unit.h"

namespace {

// Indexed 0 Sunday to 6 Saturday, the order of LocaleFirstDayOfWeek and of the "WorkDays" bits,
// and always read modulo 7 from a first day.
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The time of day of a stored date-time, in the user's short time format.
QString ShortTimeText(double Value) {
  // Whole days are dropped and the fraction turned into minutes, e.g. 0.3541667 gives 510, shown
  // as 8:30. The modulo turns a value that rounds up to 1440, such as 0.9999999, back into 00:00.
  // The text uses the same locale format as the list items, which lets findText match it.
  const double day = Value - std::floor(Value);
  const int minutes = static_cast<int>(std::lround(day * 24 * 60)) % (24 * 60);
  return QLocale().toString(QTime(minutes / 60, minutes % 60), QLocale::ShortFormat);
}

}  // namespace

TPrefGroupCalendarWorkWeekUIFrame::TPrefGroupCalendarWorkWeekUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("Calendar Work Week"),
                   .Description = QStringLiteral(
                       "When choosing Working days, the other days in the Work Week view are filtered out, and working "
                       "hours are highlighted in the Scheduling area for the selected Working days. Changing the first "
                       "week of the year affects the Calendar week numbering rule."),
                   .ImageName = QStringLiteral("SCHEDULER_Calendar_32")}) {}

void TPrefGroupCalendarWorkWeekUIFrame::InitControls() {
  // Read once, so list index k always stands for day (LocaleFirstDay + k) % 7; Load and DayChanged
  // convert with this same value.
  LocaleFirstDay = LocaleFirstDayOfWeek();
  cgWorkDays = new QWidget(pnlGroupData);
  cgWorkDays->setObjectName(QStringLiteral("cgWorkDays"));
  auto* days = new QHBoxLayout(cgWorkDays);
  days->setContentsMargins(0, 0, 0, 0);
  for (int k = 0; k < 7; ++k) {
    WorkDayBoxes[k] = new QCheckBox(cgWorkDays);
    WorkDayBoxes[k]->setObjectName(QStringLiteral("cgWorkDays%1").arg(k));
    days->addWidget(WorkDayBoxes[k], 1);
    // Every toggle rebuilds the whole mask in WorkDaysChanged, which ignores toggles made while
    // Updating is set.
    connect(WorkDayBoxes[k], &QCheckBox::toggled, this, &TPrefGroupCalendarWorkWeekUIFrame::WorkDaysChanged);
  }
  cbFirstWeekDay = CreateDropDownList(pnlGroupData, "cbFirstWeekDay", {});
  for (int k = 0; k < 7; ++k) cbFirstWeekDay->addItem(QString::fromLatin1(kLongDays[(LocaleFirstDay + k) % 7]));
  cbStartWorkTime = CreateDropDownList(pnlGroupData, "cbStartWorkTime", {});
  cbEndWorkTime = CreateDropDownList(pnlGroupData, "cbEndWorkTime", {});
  // 48 entries, one each half hour; the minutes ride along as item data, and SaveTime reads that
  // data rather than parsing the text.
  for (int minutes = 0; minutes < 24 * 60; minutes += 30) {
    const QString text = QLocale().toString(QTime(minutes / 60, minutes % 60), QLocale::ShortFormat);
    cbStartWorkTime->addItem(text, minutes);
    cbEndWorkTime->addItem(text, minutes);
  }
  // The item order is the stored rule 0, 1, 2, since Load and SaveValues use the index as the
  // value directly.
  cbFirstYearWeek = CreateDropDownList(
      pnlGroupData, "cbFirstYearWeek",
      {QStringLiteral("Starts on Jan 1"), QStringLiteral("First full week"), QStringLiteral("First 4-day week")});
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(cgWorkDays, 0, 0, 1, 4);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("First day of week:"), cbFirstWeekDay), 1, 0);
  grid->addWidget(cbFirstWeekDay, 1, 1);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Start time:"), cbStartWorkTime), 1, 2);
  grid->addWidget(cbStartWorkTime, 1, 3);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("First week of year:"), cbFirstYearWeek), 2, 0);
  grid->addWidget(cbFirstYearWeek, 2, 1);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("End time:"), cbEndWorkTime), 2, 2);
  grid->addWidget(cbEndWorkTime, 2, 3);
  grid->setColumnStretch(1, 1);
  connect(cbFirstWeekDay, &QComboBox::currentIndexChanged, this, &TPrefGroupCalendarWorkWeekUIFrame::DayChanged);
  // DayChanged only relabels and re-checks the boxes, so calling it on a year-week change leaves
  // the mask as it was.
  connect(cbFirstYearWeek, &QComboBox::currentIndexChanged, this, &TPrefGroupCalendarWorkWeekUIFrame::DayChanged);
  connect(cbStartWorkTime, &QComboBox::currentIndexChanged, this, &TPrefGroupCalendarWorkWeekUIFrame::TimeChanged);
  connect(cbEndWorkTime, &QComboBox::currentIndexChanged, this, &TPrefGroupCalendarWorkWeekUIFrame::TimeChanged);
}

void TPrefGroupCalendarWorkWeekUIFrame::Load(bool Defaults) {
  // Keeps the caller's flag and restores it afterwards rather than clearing it, so a call nested
  // inside another guarded step stays guarded.
  const bool updating = std::exchange(Updating, true);
  // Only the seven day bits are kept.
  WorkDaysMask = PrefValue(Group(), QStringLiteral("WorkDays"), Defaults).AsInteger() & 127;
  FirstDay = PrefValue(Group(), QStringLiteral("FirstDayOfWeek"), Defaults).AsInteger();
  // Turns the stored day into a list index; e.g. locale first day Monday (1) and FirstDay 0 give
  // ((−1) % 7 + 7) % 7 = 6, the last item, which is kLongDays[(1 + 6) % 7], Sunday.
  cbFirstWeekDay->setCurrentIndex(((FirstDay - LocaleFirstDay) % 7 + 7) % 7);
  // findText gives −1 for a stored time off the half-hour grid, leaving the list with no
  // selection.
  cbStartWorkTime->setCurrentIndex(cbStartWorkTime->findText(
      ShortTimeText(PrefValue(Group(), QStringLiteral("StartWorkTime"), Defaults).AsFloat())));
  cbEndWorkTime->setCurrentIndex(
      cbEndWorkTime->findText(ShortTimeText(PrefValue(Group(), QStringLiteral("EndWorkTime"), Defaults).AsFloat())));
  cbFirstYearWeek->setCurrentIndex(PrefValue(Group(), QStringLiteral("FirstWeekOfYear"), Defaults).AsInteger());
  Updating = updating;
  // Called after Updating is restored, so the boxes show the loaded mask even when setCurrentIndex
  // kept the same index and sent no signal.
  DayChanged();
}

void TPrefGroupCalendarWorkWeekUIFrame::SaveValues() {
  // Saves the fields, not the widgets; WorkDaysChanged and DayChanged keep them current.
  SetPrefInteger(Group(), QStringLiteral("WorkDays"), WorkDaysMask);
  SetPrefInteger(Group(), QStringLiteral("FirstDayOfWeek"), FirstDay);
  SaveTime(cbStartWorkTime, QStringLiteral("StartWorkTime"));
  SaveTime(cbEndWorkTime, QStringLiteral("EndWorkTime"));
  SetPrefInteger(Group(), QStringLiteral("FirstWeekOfYear"), cbFirstYearWeek->currentIndex());
}

int TPrefGroupCalendarWorkWeekUIFrame::RotateWorkDays(int Mask, int FirstDay) {
  // Shifts Sunday-based bits down so FirstDay becomes bit 0, wrapping the lower days to the top.
  // E.g. mask 63 (Sunday to Friday) with FirstDay 1: 63 >> 1 = 31, (63 << 6) & 127 = 64, giving
  // 95, so the seventh box, Sunday, is checked.
  return (Mask >> FirstDay) + ((Mask << (7 - FirstDay)) & 127);
}

int TPrefGroupCalendarWorkWeekUIFrame::UnrotateWorkDays(int Value, int FirstDay) {
  // The inverse of RotateWorkDays: 95 with FirstDay 1 gives (190 & 127) + (95 >> 6) = 62 + 1 = 63.
  // FirstDay 0 leaves the value unchanged.
  return ((Value << FirstDay) & 127) + (Value >> (7 - FirstDay));
}

void TPrefGroupCalendarWorkWeekUIFrame::DayChanged() {
  // A list with no selection has index −1 and would give a wrong first day.
  if (cbFirstWeekDay->currentIndex() < 0) return;
  // Only the first day changes here; the mask stays, so the same weekdays stay checked while their
  // boxes move.
  FirstDay = (cbFirstWeekDay->currentIndex() + LocaleFirstDay) % 7;
  const int value = RotateWorkDays(WorkDaysMask, FirstDay);
  const bool updating = std::exchange(Updating, true);
  for (int k = 0; k < 7; ++k) {
    WorkDayBoxes[k]->setText(QString::fromLatin1(kShortDays[(FirstDay + k) % 7]));
    // Box k gets bit k of the rotated mask; the default 62 with FirstDay 1 rotates to 31, checking
    // the first five boxes, Monday to Friday.
    WorkDayBoxes[k]->setChecked((value >> k) & 1);
  }
  Updating = updating;
}

void TPrefGroupCalendarWorkWeekUIFrame::WorkDaysChanged() {
  if (Updating) return;
  int value = 0;
  for (int k = 0; k < 7; ++k)
    if (WorkDayBoxes[k]->isChecked()) value |= 1 << k;
  // Box order is turned back to Sunday bit 0 before storing.
  WorkDaysMask = UnrotateWorkDays(value, FirstDay);
}

void TPrefGroupCalendarWorkWeekUIFrame::TimeChanged() {
  if (Updating) return;
  // A list without a selection holds a stored time off the half-hour grid.
  const int start = cbStartWorkTime->currentIndex();
  const int end = cbEndWorkTime->currentIndex();
  // An end before the start is pulled up to it; e.g. start 9:00 (index 18) and end 8:00 (index 16)
  // set the end to 18. The signal this raises runs TimeChanged again, which then finds end equal
  // to start and stops.
  if (start >= 0 && end >= 0 && end < start) cbEndWorkTime->setCurrentIndex(start);
}

void TPrefGroupCalendarWorkWeekUIFrame::SaveTime(QComboBox* List, const QString& Parameter) {
  // Without a selection the stored time stays.
  if (List->currentIndex() < 0) return;
  const int minutes = List->currentData().toInt();
  // Stored as a fraction of a day, matching the group's defaults; 510 minutes gives 510 / 1440 =
  // 0.3541667.
  Group()->GetParameter(Parameter)->SetAsFloat(minutes / (24.0 * 60.0));
}
