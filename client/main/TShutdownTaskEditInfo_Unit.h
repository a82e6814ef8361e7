// The edit buffer of one action in the task wizards: its type, its
// parameter records and, for a new task or a run, the machines chosen.
#pragma once

#include <QList>

#include "ShutdownConstants_Unit.h"
#include "TaskParams_Unit.h"

class TShutdownTaskEditInfo {
 public:
  // IsNew: every page saves its values on finish, the wizard offers the
  // machine selection and the task gets a new "SessionID".
  explicit TShutdownTaskEditInfo(bool IsNew) : IsNew(IsNew) {}
  TShutdownTaskEditInfo(const TShutdownTaskEditInfo&) = delete;
  TShutdownTaskEditInfo& operator=(const TShutdownTaskEditInfo&) = delete;
  virtual ~TShutdownTaskEditInfo() = default;

  // Entry ids of the machines chosen in the wizard.
  QList<int> Machines;
  const bool IsNew;
  // Some page was changed.
  bool Modified = false;
  TActionType ActionType = atShutdown;
  TShutdownParams ShutdownParams;
  TSendMessageParams SendMessageParams;
  TEmailParams EmailParams;
};
