// The task wizard's pages and their links: information, power settings,
// e-mail notifications, message settings, Wake-on-LAN information and, for
// a new task, the machines of its queue.
#pragma once

#include "WizardTypes_Unit.h"

class TEventEditInfo;
class TWizEventInfoFrame;
class TWizSetupShutdownOperationFrame;
class TWizSetupEMailNotificationsFrame;
class TWizSetupSendMessageOperationFrame;
class TWizWOLInfoFrame;
class TWizEventSelectMachinesFrame;

class TEventShutdownWizardController : public TBaseWizardController {
 public:
  // EditInfo (not owned) outlives the wizard.
  explicit TEventShutdownWizardController(TEventEditInfo* EditInfo) : EditInfo(EditInfo) {}

  void CreatePages(IWizardForm* Wizard) override;

  TEventEditInfo* const EditInfo;
  TWizEventInfoFrame* InfoPage = nullptr;
  TWizSetupShutdownOperationFrame* ShutdownPage = nullptr;
  TWizSetupEMailNotificationsFrame* EMailPage = nullptr;
  TWizSetupSendMessageOperationFrame* MessagePage = nullptr;
  TWizWOLInfoFrame* WOLPage = nullptr;
  // Only for a new task.
  TWizEventSelectMachinesFrame* MachinesPage = nullptr;
};
