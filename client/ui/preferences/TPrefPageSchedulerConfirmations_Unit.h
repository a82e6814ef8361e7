// The preferences page "Confirmations" (tasks and schedule): "Task Execution Confirmations", "Task Modification
// Confirmations".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageSchedulerConfirmations : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageSchedulerConfirmations(QWidget* Parent = nullptr);
};
