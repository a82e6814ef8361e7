/*
 * Defines the miscellaneous page "Application Database" purely through its definition; the base
 * page builds it and moves its values.
 */
#include "TPrefPageApplicationDatabase_Unit.h"

#include "TPrefGroupApplicationDatabaseUI_Frame.h"
#include "TPrefGroupClientDatabaseCacheUI_Frame.h"

// The two groups' frames stack in this order, top to bottom. Each name is looked up in the
// preferences manager and matched exactly when its frame class is picked.
TPrefPageApplicationDatabase::TPrefPageApplicationDatabase(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent, {.CategoryIndex = 2,
                   .Caption = QStringLiteral("Application Database"),
                   .Description =
                       QStringLiteral("Application Database is a storage used to keep all the business data created "
                                      "and gathered by the application and consists of the server and client parts."),
                   .Groups = {PageGroup<TPrefGroupApplicationDatabaseUIFrame>("Application Database"),
                              PageGroup<TPrefGroupClientDatabaseCacheUIFrame>("Client Database")}}) {}
