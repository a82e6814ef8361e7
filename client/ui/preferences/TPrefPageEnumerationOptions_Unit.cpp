/*
 * Defines the product page "Enumeration Options" with a single group; the base page builds it and
 * moves its values.
 */
#include "TPrefPageEnumerationOptions_Unit.h"

#include "TPrefGroupEnumerationTypeUI_Frame.h"

// Category 0 places it with the product's pages. "Enumeration Type" must match the manager's group
// name exactly, as the frame class is picked by exact comparison.
TPrefPageEnumerationOptions::TPrefPageEnumerationOptions(QWidget* Parent)
    : TBasePreferencePageFrame(Parent,
                               {.CategoryIndex = 0,
                                .Caption = QStringLiteral("Enumeration Options"),
                                .Description = QStringLiteral(
                                    "Network enumeration means scanning your network to build its structure for future "
                                    "use by the application. You can configure the enumeration method in detail."),
                                .Groups = {PageGroup<TPrefGroupEnumerationTypeUIFrame>("Enumeration Type")}}) {}
