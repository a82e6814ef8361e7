/*
 * Builds a read-only Wake on LAN information page with two sections, for basic and for
 * cross-subnet prerequisites, each with a picture and a bold heading. Below them come a warning
 * line and a link that opens the help topic. The constructor creates and lays out the widgets, and
 * InitPage fills in every text and picture. LoadData and SaveData are empty, so EditInfo is left
 * untouched.
 */
#include "TWizWOLInfo_Frame.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>

#include "GraphicUtils_Unit.h"
#include "PrefGroupControls_Unit.h"
#include "ShowHelp_Unit.h"
#include "TDialogDecorator_Frame.h"

namespace {

// One help context serves both the link and the page's F1 help, so changing it here changes both.
constexpr int kWakeOnLanHelpContext = 392;


// Starts from the label's own font and only turns bold on, so the size and family it already has
// are kept.
QLabel* Heading(QWidget* Parent, const char* Name) {
  QLabel* label = CreateTextLabel(Parent, Name);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

TWizWOLInfoFrame::TWizWOLInfoFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo)
    : TWizBaseEventEditPageFrame(Wizard, EditInfo) {
  setObjectName(QStringLiteral("WizWOLInfoFrame"));
  imgSendWol = CreatePagePicture(pnClient, "imgSendWol", 32);
  imgRouter = CreatePagePicture(pnClient, "imgRouter", 32);
  // The warning picture is small, sized to sit beside one line of text rather than a whole
  // section.
  imgWarning = CreatePagePicture(pnClient, "imgWarning", 16);
  lblBasic = Heading(pnClient, "lblBasic");
  lblBasicItems = CreateTextLabel(pnClient, "lblBasicItems");
  lblSubnet = Heading(pnClient, "lblSubnet");
  lblSubnetItems = CreateTextLabel(pnClient, "lblSubnetItems");
  lblSubnetWarning = CreateTextLabel(pnClient, "lblSubnetWarning");
  lblMoreInfo = CreateLinkLabel(pnClient, "lblMoreInfo",
                                QStringLiteral("Get more information about Wake On LAN setup and requirements"));
  lblMoreInfo->ApplyHyperLinkColor();
  connect(lblMoreInfo, &QPushButton::clicked, this, [] { ShowApplicationHelp(kWakeOnLanHelpContext); });
  // F1 on this page opens the same topic.
  SetHelpContext(this, kWakeOnLanHelpContext);

  // Column 0 holds each section's picture across its heading and item rows, while the warning row
  // puts its small icon in column 1 and its text in column 2. Column 2 stretches for width, and
  // the empty row 6 stretches so the content stays at the top.
  auto* grid = new QGridLayout(pnClient);
  grid->setContentsMargins(12, 8, 12, 8);
  grid->addWidget(imgSendWol, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(lblBasic, 0, 1, 1, 2);
  grid->addWidget(lblBasicItems, 1, 1, 1, 2);
  grid->addWidget(imgRouter, 2, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(lblSubnet, 2, 1, 1, 2);
  grid->addWidget(lblSubnetItems, 3, 1, 1, 2);
  grid->addWidget(imgWarning, 4, 1, Qt::AlignTop);
  grid->addWidget(lblSubnetWarning, 4, 2);
  grid->addWidget(lblMoreInfo, 5, 1, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(6, 1);
}

void TWizWOLInfoFrame::InitPage() {
  // The product name fills the %1 placeholders in the texts below.
  const QString product = QStringLiteral("Dusklane");
  Decorator->SetTitle(QStringLiteral("Prerequisites for Wake On LAN"));
  Decorator->SetDescription(QStringLiteral(
      "The following requirements should be met for the Wake On LAN operation over remote Machines to succeed."));
  Decorator->SetLogo(QStringLiteral("SHUTDOWNAPP_WOL_48"));
  lblBasic->setText(QStringLiteral("Basic Wake On LAN prerequisites "));
  // The .arg call binds to the second literal only, which holds both %1 and %2; the first literal
  // has no placeholders, so the two are joined after the substitution.
  lblBasicItems->setText(
      QStringLiteral("1. Network cards on remote computers must support the standard Magic Packet format.\n"
                     "2. Computers must be configured for wake-up packets on the network card and in the computer "
                     "BIOS.\n"
                     "3. The target Machine must be in Shut Down state. That means that the AC adapter was not turned "
                     "of after the last Shut Down.\n") +
      QStringLiteral("4. Wake On LAN needs to know the MAC address of the remote Machine Ethernet adapter to succeed, "
                     "so make sure that the Machines' data for Machines you are going to turn on by sending the WOL "
                     "message have been successfully refreshed by %1. If you are not sure about it, please select "
                     "these Machines and press '%2' button from the 'Machine Tree' Ribbon group of the 'Shutdown' "
                     "Ribbon page, wait for the task to complete and see the 'Application Log' view to make sure the "
                     "Machines' MAC Addresses were retrieved successfully.")
          .arg(product, QStringLiteral("Retrieve MAC Address")));
  lblSubnet->setText(QStringLiteral("Prerequisites for waking up the Machines from a different subnet"));
  lblSubnetItems->setText(
      QStringLiteral("1. All routers between the %1 site server and target Machines must allow subnet-directed "
                     "broadcasts along with  IPv4 support or have sufficiently large routers ARP cache life time.")
          .arg(product));
  lblSubnetWarning->setText(
      QStringLiteral("If you allow subnet-directed broadcasts, it is highly recommended to include the additional "
                     "security measure of allowing only the %1 site server to send subnet-directed broadcast traffic.")
          .arg(product));
  LoadImageFromResource(imgSendWol, QStringLiteral("SHUTDOWNAPP_SendWol_32"));
  LoadImageFromResource(imgRouter, QStringLiteral("SHUTDOWNAPP_Router_32"));
  LoadImageFromResource(imgWarning, QStringLiteral("BASEAPP_Warning_16"));
  TWizBaseEventEditPageFrame::InitPage();
}
