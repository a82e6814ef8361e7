/*
 * Builds the Scan Settings page in category 0 from a fixed caption and a description with no
 * placeholder, so nothing is filled in. It adds two group frames made through PageGroup, remote
 * connection first and then hyper-threading.
 */
#include "TPrefPageScanSettings_Unit.h"

#include "TPrefGroupHyperThreadingUI_Frame.h"
#include "TPrefGroupRemoteConnectionUI_Frame.h"

TPrefPageScanSettings::TPrefPageScanSettings(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent, {.CategoryIndex = 0,
                   .Caption = QStringLiteral("Scan Settings"),
                   .Description = QStringLiteral(
                       "Scan settings are designed to let you configure remote Machines processing in the most optimal "
                       "way depending on the network structure, which allows increasing scan performance."),
                   .Groups = {PageGroup<TPrefGroupRemoteConnectionUIFrame>("Remote Connection"),
                              PageGroup<TPrefGroupHyperThreadingUIFrame>("Hyper Threading")}}) {}
