/*
 * Builds a panel of four check boxes, one per MAC address retrieving method, plus a link that
 * opens a help topic, and maps each box to a boolean preference. Control names and preference keys
 * differ (cbUseARP is stored as ScanViaARP), so Load and SaveValues must pair them the same way.
 */
#include "TPrefGroupMACRetrievingMethodsUI_Frame.h"

#include <QCheckBox>
#include <QGridLayout>

#include "PrefGroupControls_Unit.h"
#include "ShowHelp_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

namespace {

// The help topic on the MAC address retrieving methods.
constexpr int kMACRetrievingHelpContext = 393;

}  // namespace

void TPrefGroupMACRetrievingMethodsUIFrame::InitControls() {
  cbUseARP = CreateCheckBox(pnlGroupData, "cbUseARP", QStringLiteral("Neighbor Discovery (local subnet only)"));
  cbUseNetBios = CreateCheckBox(pnlGroupData, "cbUseNetBios", QStringLiteral("NetBIOS"));
  cbUseWinAPI = CreateCheckBox(pnlGroupData, "cbUseWinAPI", QStringLiteral("WinAPI"));
  cbUseWMI = CreateCheckBox(pnlGroupData, "cbUseWMI", QStringLiteral("WMI"));
  lblWOLSettingsInfo = CreateLinkLabel(pnlGroupData, "lblWOLSettingsInfo",
                                       QStringLiteral("Learn more about the MAC address retrieving methods"));
  // The lambda captures nothing and always opens help topic kMACRetrievingHelpContext, whatever
  // the boxes show.
  connect(lblWOLSettingsInfo, &TLinkLabel::clicked, this, [] { ShowApplicationHelp(kMACRetrievingHelpContext); });
  // Two columns of boxes fill rows 0 and 1, and the link takes row 2, spanning both columns.
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(cbUseARP, 0, 0);
  grid->addWidget(cbUseNetBios, 0, 1);
  grid->addWidget(cbUseWinAPI, 1, 0);
  grid->addWidget(cbUseWMI, 1, 1);
  grid->addWidget(lblWOLSettingsInfo, 2, 0, 1, 2);
}

// The link's hyperlink color is applied on each BeforeShow call rather than once in InitControls.
void TPrefGroupMACRetrievingMethodsUIFrame::BeforeShow() { lblWOLSettingsInfo->ApplyHyperLinkColor(); }

void TPrefGroupMACRetrievingMethodsUIFrame::GetGroupCaption(QString& Text) {
  Text = QStringLiteral("MAC Retrieving Methods");
}

void TPrefGroupMACRetrievingMethodsUIFrame::GetGroupDescription(QString& Text) {
  Text = QStringLiteral(
      "Choose the MAC address retrieving methods that best suit your network environment from those available.");
}

void TPrefGroupMACRetrievingMethodsUIFrame::GetGroupImage(QString& ResName) {
  ResName = QStringLiteral("BASEAPP_MACAddress_32");
}

// Each box is set from its own key, so no method's box depends on another's value.
void TPrefGroupMACRetrievingMethodsUIFrame::Load(bool Defaults) {
  cbUseARP->setChecked(PrefValue(Group(), QStringLiteral("ScanViaARP"), Defaults).AsBoolean());
  cbUseNetBios->setChecked(PrefValue(Group(), QStringLiteral("ScanViaNetBIOS"), Defaults).AsBoolean());
  cbUseWinAPI->setChecked(PrefValue(Group(), QStringLiteral("ScanViaWinAPI"), Defaults).AsBoolean());
  cbUseWMI->setChecked(PrefValue(Group(), QStringLiteral("ScanViaWMI"), Defaults).AsBoolean());
}

// All four keys are written on every save, whether their boxes are checked or not.
void TPrefGroupMACRetrievingMethodsUIFrame::SaveValues() {
  SetPrefBoolean(Group(), QStringLiteral("ScanViaARP"), cbUseARP->isChecked());
  SetPrefBoolean(Group(), QStringLiteral("ScanViaNetBIOS"), cbUseNetBios->isChecked());
  SetPrefBoolean(Group(), QStringLiteral("ScanViaWinAPI"), cbUseWinAPI->isChecked());
  SetPrefBoolean(Group(), QStringLiteral("ScanViaWMI"), cbUseWMI->isChecked());
}
