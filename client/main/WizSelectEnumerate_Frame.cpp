/*
 * Builds the enumeration wizard's choice page with two picture options, a network scan and manual
 * adding, and routes Next and Finish from that choice. The scan option is checked from the start.
 * GetNextPage returns linked page 0 while the scan option is checked and linked page 1 otherwise.
 * CanFinish allows finishing only while the scan option is checked.
 */
#include "WizSelectEnumerate_Frame.h"

#include <QGridLayout>
#include <QRadioButton>

#include "NetworkWizardUtils_Unit.h"
#include "TDialogDecorator_Frame.h"

namespace {

const char kScanDescription[] =
    "Network enumeration is an automated process of scanning your network intended at building its structure for "
    "future use by the application. In the next step, you can specify if you want to scan whole network or just "
    "certain groups.";

const char kManualDescription[] =
    "This option gives you the possibility to manually specify the criteria to be used while adding Machines to "
    "Network Browser. You can add both a single Machine and a group of Machines via IP range or custom Machine name "
    "pattern.";

}  // namespace

TWizSelectEnumerateFrame::TWizSelectEnumerateFrame(IWizardForm* Wizard, QWidget* Parent)
    : TWizBasePageFrame(Wizard, Parent) {
  setObjectName(QStringLiteral("WizSelectEnumerateFrame"));
  rbScanNetwork = new QRadioButton(QStringLiteral("Scan Network (Recommended)"), pnClient);
  rbScanNetwork->setObjectName(QStringLiteral("rbScanNetwork"));
  // Because the scan option starts checked, a freshly built page already routes to linked page 0
  // and can finish before the user touches anything.
  rbScanNetwork->setChecked(true);
  rbAddManually = new QRadioButton(QStringLiteral("Add Manually"), pnClient);
  rbAddManually->setObjectName(QStringLiteral("rbAddManually"));
  auto* layout = new QGridLayout(pnClient);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setHorizontalSpacing(12);
  layout->setVerticalSpacing(4);
  layout->setColumnStretch(1, 1);
  AddPictureOption(layout, 0, rbScanNetwork, QStringLiteral("BASEAPP_EnumLan_32"),
                   QString::fromLatin1(kScanDescription));
  // Row 2 stays empty as a 16-pixel gap between the options placed at rows 0 and 3.
  layout->setRowMinimumHeight(2, 16);
  AddPictureOption(layout, 3, rbAddManually, QStringLiteral("BASEAPP_AddMachine_32"),
                   QString::fromLatin1(kManualDescription));
  // Row 5 takes all spare height, which keeps both options at the top of the panel.
  layout->setRowStretch(5, 1);
  // Only the button turning on reacts. A switch toggles both radio buttons, so the wizard's
  // buttons are refreshed once per switch; this refresh is needed because CanFinish and
  // GetNextPage depend on which button is checked.
  for (QRadioButton* button : {rbScanNetwork, rbAddManually})
    connect(button, &QRadioButton::toggled, this, [this](bool On) {
      if (On) UpdateWizardButtons();
    });
}

void TWizSelectEnumerateFrame::InitPage() {
  Decorator->SetTitle(QStringLiteral("Enumeration Type"));
  Decorator->SetLogo(QStringLiteral("BASEAPP_EnumerationWizard_48"));
  Decorator->SetDescription(
      QStringLiteral("During this step, you choose the enumeration type. You can add Machines to Network Browser "
                     "using the automated scan process or manually."));
}

TWizBaseFrame* TWizSelectEnumerateFrame::GetNextPage() { return GetLinkedPage(rbScanNetwork->isChecked() ? 0 : 1); }

bool TWizSelectEnumerateFrame::CanFinish() { return rbScanNetwork->isChecked(); }
