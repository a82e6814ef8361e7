/*
 * Creates the wizard's pages over one shared EditInfo and links them. The information page leads
 * either to one of the three settings pages or straight to the page after the settings, and each
 * settings page leads on to that page. For a new task that page is the machines page, which then
 * leads to the e-mail page; otherwise the e-mail page follows directly.
 */
#include "TEventShutdownWizardController_Unit.h"

#include "TEventEditInfo_Unit.h"
#include "TWizEventInfo_Frame.h"
#include "TWizEventSelectMachines_Frame.h"
#include "TWizSetupEMailNotifications_Frame.h"
#include "TWizSetupSendMessageOperation_Frame.h"
#include "TWizSetupShutdownOperation_Frame.h"
#include "TWizWOLInfo_Frame.h"

void TEventShutdownWizardController::CreatePages(IWizardForm* Wizard) {
  InfoPage = new TWizEventInfoFrame(Wizard, EditInfo);
  AddPage(InfoPage);
  ShutdownPage = new TWizSetupShutdownOperationFrame(Wizard, EditInfo);
  AddPage(ShutdownPage);
  EMailPage = new TWizSetupEMailNotificationsFrame(Wizard, EditInfo);
  AddPage(EMailPage);
  MessagePage = new TWizSetupSendMessageOperationFrame(Wizard, EditInfo);
  AddPage(MessagePage);
  WOLPage = new TWizWOLInfoFrame(Wizard, EditInfo);
  AddPage(WOLPage);
  // The page after the settings: the machines of a new task, else the
  // e-mail notifications.
  TWizBaseFrame* afterSettings = EMailPage;
  if (EditInfo->IsNew) {
    MachinesPage = new TWizEventSelectMachinesFrame(Wizard, EditInfo);
    AddPage(MachinesPage);
    // A new task may be created with no machines.
    MachinesPage->SetAllowEmptySelection(true);
    MachinesPage->AddNextPage(EMailPage);
    afterSettings = MachinesPage;
  }
  // The information page picks among these by the action type.
  for (TWizBaseFrame* page : {static_cast<TWizBaseFrame*>(ShutdownPage), afterSettings,
                              static_cast<TWizBaseFrame*>(MessagePage), static_cast<TWizBaseFrame*>(WOLPage)})
    InfoPage->AddNextPage(page);
  // Every settings page leads to the same following page.
  for (TWizBaseFrame* page : {static_cast<TWizBaseFrame*>(ShutdownPage), static_cast<TWizBaseFrame*>(MessagePage),
                              static_cast<TWizBaseFrame*>(WOLPage)})
    page->AddNextPage(afterSettings);
}
