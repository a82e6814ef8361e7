// The client preference group "Task Modification Confirmations": what a quick edit of a recurring task changes.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupTaskModificationConfirmations : public TBasePreferenceGroup {
 public:
  TPrefGroupTaskModificationConfirmations();
  QString GetName() const override { return QStringLiteral("Task Modification Confirmations"); }
  std::int32_t GetVersion() const override { return 1; }
};
