/*
 * Defines the product page "MAC Address Scan" with a single group; the base page builds it and
 * moves its values.
 */
#include "TPrefPageMACAddressScan_Unit.h"

#include "TPrefGroupMACRetrievingMethodsUI_Frame.h"

// The one group, "MAC Retrieving Methods", is matched exactly when the base picks its frame class.
TPrefPageMACAddressScan::TPrefPageMACAddressScan(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent,
          {.CategoryIndex = 0,
           .Caption = QStringLiteral("MAC Address Scan"),
           .Description = QStringLiteral(
               "The MAC Address scan is executed automatically during the Network Enumeration process. It is also "
               "possible to execute it manually for selected Machines. Here you can configure the scan process."),
           .Groups = {PageGroup<TPrefGroupMACRetrievingMethodsUIFrame>("MAC Retrieving Methods")}}) {}
