/*
 * Builds the five pages of the run-now wizard around one shared EditInfo and links them: each
 * settings page leads to the machines page, and the machines page leads to the e-mail page.
 * GetFirstPage picks the entry page from EditInfo's action type. CreatePages must run first,
 * because until then every page pointer is null and GetFirstPage would return null.
 */
#include "TUserShutdownWizardController_Unit.h"

#include "TShutdownTaskEditInfo_Unit.h"
#include "TWizEventSelectMachines_Frame.h"
#include "TWizSetupEMailNotifications_Frame.h"
#include "TWizSetupSendMessageOperation_Frame.h"
#include "TWizSetupShutdownOperation_Frame.h"
#include "TWizWOLInfo_Frame.h"

void TUserShutdownWizardController::CreatePages(IWizardForm* Wizard) {
  ShutdownPage = new TWizSetupShutdownOperationFrame(Wizard, EditInfo);
  AddPage(ShutdownPage);
  EMailPage = new TWizSetupEMailNotificationsFrame(Wizard, EditInfo);
  AddPage(EMailPage);
  MessagePage = new TWizSetupSendMessageOperationFrame(Wizard, EditInfo);
  AddPage(MessagePage);
  WOLPage = new TWizWOLInfoFrame(Wizard, EditInfo);
  AddPage(WOLPage);
  MachinesPage = new TWizEventSelectMachinesFrame(Wizard, EditInfo);
  AddPage(MachinesPage);
  // An action runs on at least one machine.
  MachinesPage->SetAllowEmptySelection(false);
  // Three of the four entry pages meet here; Unlock Devices enters at the machines page itself.
  for (TWizBaseFrame* page : {static_cast<TWizBaseFrame*>(ShutdownPage), static_cast<TWizBaseFrame*>(MessagePage),
                              static_cast<TWizBaseFrame*>(WOLPage)})
    page->AddNextPage(MachinesPage);
  MachinesPage->AddNextPage(EMailPage);
}

TWizBaseFrame* TUserShutdownWizardController::GetFirstPage() {
  switch (EditInfo->ActionType) {
    case atUnlockDevices: return MachinesPage;
    case atWakeOnLAN: return WOLPage;
    case atSendMessage: return MessagePage;
    // Every other type, the power actions among them, starts on the power settings page.
    default: return ShutdownPage;
  }
}
