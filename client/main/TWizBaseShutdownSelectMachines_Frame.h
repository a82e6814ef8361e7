// The machine selection page of the remote-action wizards.
#pragma once

#include "TWizBaseSelectMachinesEx_Frame.h"

class TWizBaseShutdownSelectMachines : public TWizBaseSelectMachinesEx {
  Q_OBJECT

 public:
  using TWizBaseSelectMachinesEx::TWizBaseSelectMachinesEx;

  bool CanFinish() override;
};
