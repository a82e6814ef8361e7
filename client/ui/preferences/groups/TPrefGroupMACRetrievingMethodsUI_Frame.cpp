/*
 * Builds the "MAC Retrieving Methods" page: four checkboxes in a two-by-two grid, bound to the
 * "ScanVia" parameters, plus a link. The link and F1 both open the same help topic. BeforeShow
 * colors the link whenever the base frame calls it.
 */
#include "TPrefGroupMACRetrievingMethodsUI_Frame.h"

#include <QCheckBox>
#include <QGridLayout>

#include "PrefGroupControls_Unit.h"
#include "ShowHelp_Unit.h"

namespace {

// The help topic on the MAC address retrieving methods.
constexpr int kMACRetrievingHelpContext = 393;

}  // namespace

TPrefGroupMACRetrievingMethodsUIFrame::TPrefGroupMACRetrievingMethodsUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(Parent,
                                  {.Caption = QStringLiteral("MAC Retrieving Methods"),
                                   .Description = QStringLiteral("Choose the MAC address retrieving methods that best "
                                                                 "suit your network environment from those available."),
                                   .ImageName = QStringLiteral("BASEAPP_MACAddress_32")}) {}

void TPrefGroupMACRetrievingMethodsUIFrame::InitControls() {
  // The caption of this box says it reaches the local subnet only; its parameter is "ScanViaARP".
  cbUseARP = CreateCheckBox(pnlGroupData, "cbUseARP", QStringLiteral("Neighbor Discovery (local subnet only)"));
  cbUseNetBios = CreateCheckBox(pnlGroupData, "cbUseNetBios", QStringLiteral("NetBIOS"));
  cbUseWinAPI = CreateCheckBox(pnlGroupData, "cbUseWinAPI", QStringLiteral("WinAPI"));
  cbUseWMI = CreateCheckBox(pnlGroupData, "cbUseWMI", QStringLiteral("WMI"));
  lblWOLSettingsInfo = CreateLinkLabel(pnlGroupData, "lblWOLSettingsInfo",
                                       QStringLiteral("Learn more about the MAC address retrieving methods"));
  // The lambda captures nothing, since the help topic is a constant.
  connect(lblWOLSettingsInfo, &TLinkLabel::clicked, this, [] { ShowApplicationHelp(kMACRetrievingHelpContext); });
  // F1 in the group's controls opens the same topic.
  SetHelpContext(pnlGroupData, kMACRetrievingHelpContext);
  // Two boxes in each row, with the link spanning both columns under them.
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(cbUseARP, 0, 0);
  grid->addWidget(cbUseNetBios, 0, 1);
  grid->addWidget(cbUseWinAPI, 1, 0);
  grid->addWidget(cbUseWMI, 1, 1);
  grid->addWidget(lblWOLSettingsInfo, 2, 0, 1, 2);
  // Each box is bound to its own parameter; the methods are on or off independently of one
  // another.
  BindParameter("ScanViaARP", cbUseARP);
  BindParameter("ScanViaNetBIOS", cbUseNetBios);
  BindParameter("ScanViaWinAPI", cbUseWinAPI);
  BindParameter("ScanViaWMI", cbUseWMI);
}

// The link's color is set in this hook, which the base frame calls, and not once when the label is
// made.
void TPrefGroupMACRetrievingMethodsUIFrame::BeforeShow() { lblWOLSettingsInfo->ApplyHyperLinkColor(); }
