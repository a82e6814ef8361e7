/*
 * Builds the "WOL Packets" preference page: a spin box for the remote UDP port, four check boxes
 * for the transmission methods, and IPv4 fields for directed and Internet broadcast, each bound by
 * name to a parameter of the group. InitControls creates, lays out, wires and binds the controls.
 * UpdateControls enables each method's address fields only while its box is checked. BeforeShow
 * recolours the help link for the current theme. Toggling any method box calls UpdateEnabledState,
 * so the enabled fields follow the check boxes.
 */
#include "TPrefGroupWOLConfigurationIU_Frame.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <initializer_list>

#include "PrefGroupControls_Unit.h"
#include "ShowHelp_Unit.h"

namespace {

// The help topic on the packet transmission methods.
constexpr int kTransmissionHelpContext = 385;

}  // namespace

TPrefGroupWOLConfigurationIUFrame::TPrefGroupWOLConfigurationIUFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("WOL Packets"),
                   .Description = QStringLiteral("Specify the UDP port to be used for sending WOL packets along with "
                                                 "one or more transmission methods from those available."),
                   .ImageName = QStringLiteral("SHUTDOWNAPP_Router_32")}) {}

void TPrefGroupWOLConfigurationIUFrame::InitControls() {
  // The range 1 to 65535 covers the usable UDP ports; 0 cannot be entered.
  edRemoteUDPPort = CreateSpinEdit(pnlGroupData, "edRemoteUDPPort", 1, 65535);
  lblWOLBroadcastMethodsDescription = CreateTextLabel(pnlGroupData, "lblWOLBroadcastMethodsDescription");
  lblWOLBroadcastMethodsDescription->setText(QStringLiteral("Use the following transmission methods:"));
  cbSendLocalSubnet = CreateCheckBox(pnlGroupData, "cbSendLocalSubnet", QStringLiteral("Broadcast"));
  cbSendUnicast = CreateCheckBox(pnlGroupData, "cbSendUnicast", QStringLiteral("Unicast"));
  cbSendDirectedBroadcast =
      CreateCheckBox(pnlGroupData, "cbSendDirectedBroadcast", QStringLiteral("Directed Broadcast"));
  cbSendViaInternet = CreateCheckBox(pnlGroupData, "cbSendViaInternet", QStringLiteral("Internet"));
  // Each address edit is parented to pnlGroupData, so that panel owns it. It gets an object name
  // as the Create* helpers give the other controls.
  const auto addressEdit = [this](const char* Name) {
    auto* edit = new TIPv4Edit(pnlGroupData);
    edit->setObjectName(QString::fromLatin1(Name));
    return edit;
  };
  edDirectBroadcastSubnetMask = addressEdit("edDirectBroadcastSubnetMask");
  edInternetBroadcastIpAddress = addressEdit("edInternetBroadcastIpAddress");
  edInternetBroadcastSubnetMask = addressEdit("edInternetBroadcastSubnetMask");
  // The labels are made after the edits because each takes its edit as buddy.
  lblDirectBroadcastSubnetMask = CreateLabel(pnlGroupData, QStringLiteral("Subnet Mask:"), edDirectBroadcastSubnetMask);
  lblInternetBroadcastIpAddress =
      CreateLabel(pnlGroupData, QStringLiteral("IP Address:"), edInternetBroadcastIpAddress);
  lblInternetBroadcastSubnetMask =
      CreateLabel(pnlGroupData, QStringLiteral("Subnet Mask:"), edInternetBroadcastSubnetMask);
  lblWOLSettingsInfo = CreateLinkLabel(pnlGroupData, "lblWOLSettingsInfo",
                                       QStringLiteral("Learn more about the packets transmission methods"));
  connect(lblWOLSettingsInfo, &TLinkLabel::clicked, this, [] { ShowApplicationHelp(kTransmissionHelpContext); });
  // F1 in the group's controls opens the same topic.
  SetHelpContext(pnlGroupData, kTransmissionHelpContext);

  // The grid has seven rows and five columns. Rows 0, 1 and 6 span all five columns. The method
  // boxes sit in column 0, and the label and edit pairs sit in columns 1-2 and 3-4. This puts the
  // directed-broadcast mask on row 4 directly under the Internet mask on row 5.
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Remote UDP Port:"), edRemoteUDPPort));
  portRow->addWidget(edRemoteUDPPort);
  // The stretch keeps the port spin box at its own width beside its label instead of filling the
  // row.
  portRow->addStretch(1);
  grid->addLayout(portRow, 0, 0, 1, 5);
  grid->addWidget(lblWOLBroadcastMethodsDescription, 1, 0, 1, 5);
  grid->addWidget(cbSendLocalSubnet, 2, 0);
  grid->addWidget(cbSendUnicast, 3, 0);
  grid->addWidget(cbSendDirectedBroadcast, 4, 0);
  grid->addWidget(lblDirectBroadcastSubnetMask, 4, 3);
  grid->addWidget(edDirectBroadcastSubnetMask, 4, 4);
  grid->addWidget(cbSendViaInternet, 5, 0);
  grid->addWidget(lblInternetBroadcastIpAddress, 5, 1);
  grid->addWidget(edInternetBroadcastIpAddress, 5, 2);
  grid->addWidget(lblInternetBroadcastSubnetMask, 5, 3);
  grid->addWidget(edInternetBroadcastSubnetMask, 5, 4);
  grid->addWidget(lblWOLSettingsInfo, 6, 0, 1, 5);
  // Only the two edit columns stretch, so extra width goes to the address fields.
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(4, 1);
  for (QCheckBox* method : {cbSendLocalSubnet, cbSendUnicast, cbSendDirectedBroadcast, cbSendViaInternet})
    connect(method, &QCheckBox::toggled, this, [this] { UpdateEnabledState(); });
  // Each BindParameter pairs a parameter of the group, by name, with the control that shows and
  // edits it; the two masks and the Internet IP go through TIPv4Edit controls.
  BindParameter("UDPPort", edRemoteUDPPort);
  BindParameter("UseSubnetBroadcast", cbSendLocalSubnet);
  BindParameter("UseUnicast", cbSendUnicast);
  BindParameter("UseDirectedBroadcast", cbSendDirectedBroadcast);
  BindParameter("UseInternetBroadcast", cbSendViaInternet);
  BindParameter("DirectedBroadcastMask", edDirectBroadcastSubnetMask);
  BindParameter("InternetBroadcastIP", edInternetBroadcastIpAddress);
  BindParameter("InternetBroadcastMask", edInternetBroadcastSubnetMask);
}

// Example: with Directed Broadcast checked and Internet unchecked, the directed mask label and
// edit are enabled and all four Internet controls are disabled. The values in disabled fields are
// left as they are.
void TPrefGroupWOLConfigurationIUFrame::UpdateControls() {
  const bool directed = cbSendDirectedBroadcast->isChecked();
  lblDirectBroadcastSubnetMask->setEnabled(directed);
  edDirectBroadcastSubnetMask->setEnabled(directed);
  const bool internet = cbSendViaInternet->isChecked();
  for (QWidget* control :
       std::initializer_list<QWidget*>{lblInternetBroadcastIpAddress, edInternetBroadcastIpAddress,
                                       lblInternetBroadcastSubnetMask, edInternetBroadcastSubnetMask})
    control->setEnabled(internet);
}

void TPrefGroupWOLConfigurationIUFrame::BeforeShow() { lblWOLSettingsInfo->ApplyHyperLinkColor(); }
