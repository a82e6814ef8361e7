// Runs an action at once on chosen machines: the control server takes the
// request and answers at once; progress and results come back through its
// callbacks.
#pragma once

#include <QList>

#include <cstdint>
#include <memory>

#include "TAbstractClientServerRunnable_Unit.h"
#include "TaskParams_Unit.h"

class TExecuteRemoteActionRunnable : public TAbstractClientServerRunnable {
 public:
  // Machines and both records are copied; ActionParams may be null.
  TExecuteRemoteActionRunnable(std::uint8_t ActionType, const QList<int>& Machines, const TEmailParams& EmailParams,
                               const TBaseTaskParams* ActionParams);

  const std::uint8_t ActionType;
  const QList<int> Machines;
  const std::unique_ptr<TBaseTaskParams> ActionParams;
  const TEmailParams EmailParams;

 protected:
  void DoExecute() override;
};
