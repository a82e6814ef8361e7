/*
 * Shows the live update's last page. The constructor fills in default texts. Each activation then
 * replaces the title and description with those the download page stored in the shared Data, so
 * the page reports whatever outcome FinishDownload recorded.
 */
#include "WizFinishUpdate_Frame.h"

#include <QLabel>

#include "GraphicUtils_Unit.h"
#include "TUpdateWizards_Unit.h"

TWizFinishUpdateFrame::TWizFinishUpdateFrame(IWizardForm* Wizard, TUpdateWizardData* Data)
    : TWizStartPageFrame(Wizard), Data(Data) {
  setObjectName(QStringLiteral("WizFinishUpdate"));
  lbTitle->setText(QStringLiteral("Downloading is complete"));
  lbDescription->setText(
      QStringLiteral("The wizard has downloaded the required files and is ready to update you product. The "
                     "application will now be restarted."));
  lbNext->setText(QStringLiteral("Click Finish to close the wizard."));
}

void TWizFinishUpdateFrame::InitPage() {
  TWizStartPageFrame::InitPage();
  LoadImageFromResource(imgWizard, QStringLiteral("BASEAPP_WorldRefresh_96"));
}

void TWizFinishUpdateFrame::Activate() {
  TWizStartPageFrame::Activate();
  // These override the constructor's texts on every activation, so Data's Title and Description
  // must be filled before the page is shown.
  lbTitle->setText(Data->Title);
  lbDescription->setText(Data->Description);
}
