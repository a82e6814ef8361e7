/*
 * Defines the miscellaneous page "General Settings" with a single update group; the base page
 * builds it and moves its values.
 */
#include "TPrefPageMiscGeneral_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupApplicationUpdateUI_Frame.h"

// ShortTitle fills %1 in the description once, at construction, and category 2 places the page
// with the miscellaneous ones.
TPrefPageMiscGeneral::TPrefPageMiscGeneral(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent, {.CategoryIndex = 2,
                   .Caption = QStringLiteral("General Settings"),
                   .Description =
                       QStringLiteral("Here you can configure the most common %1 settings pertinent to the general "
                                      "functionality that does not relate to the business aspect of the application.")
                           .arg(ShortTitle),
                   .Groups = {PageGroup<TPrefGroupApplicationUpdateUIFrame>("Application Update")}}) {}
