// The preference group "Task Execution Confirmations": what the task executor does with passed occurrences and tasks created in the past.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupTaskExecutionConfirmations : public TBasePreferenceGroup {
 public:
  TPrefGroupTaskExecutionConfirmations();
  QString GetName() const override { return QStringLiteral("Task Execution Confirmations"); }
  std::int32_t GetVersion() const override { return 1; }
};
