// The pages of the run-now wizard and their links: the action's settings
// (power, message or Wake-on-LAN), then the machines, then the e-mail
// notifications.
#pragma once

#include "WizardTypes_Unit.h"

class TShutdownTaskEditInfo;
class TWizSetupShutdownOperationFrame;
class TWizSetupEMailNotificationsFrame;
class TWizSetupSendMessageOperationFrame;
class TWizWOLInfoFrame;
class TWizEventSelectMachinesFrame;

class TUserShutdownWizardController : public TBaseWizardController {
 public:
  // EditInfo (not owned) outlives the wizard.
  explicit TUserShutdownWizardController(TShutdownTaskEditInfo* EditInfo) : EditInfo(EditInfo) {}

  void CreatePages(IWizardForm* Wizard) override;
  // The settings page of the action; the machines for Unlock Devices,
  // which has no settings.
  TWizBaseFrame* GetFirstPage() override;

  TShutdownTaskEditInfo* const EditInfo;
  TWizSetupShutdownOperationFrame* ShutdownPage = nullptr;
  TWizSetupEMailNotificationsFrame* EMailPage = nullptr;
  TWizSetupSendMessageOperationFrame* MessagePage = nullptr;
  TWizWOLInfoFrame* WOLPage = nullptr;
  TWizEventSelectMachinesFrame* MachinesPage = nullptr;
};
