// The preferences page "Scheduler Configuration" (tasks and schedule): "Scheduling Area Presentation".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageSchedulerConfiguration : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageSchedulerConfiguration(QWidget* Parent = nullptr);
};
