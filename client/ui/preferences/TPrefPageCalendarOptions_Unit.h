// The preferences page "Calendar Options" (tasks and schedule): "Calendar Work Week", "Date Navigator Presentation".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageCalendarOptions : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageCalendarOptions(QWidget* Parent = nullptr);
};
