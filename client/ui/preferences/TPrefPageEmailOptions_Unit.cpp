/*
 * Defines the product page "E-mail Options" with a single mailbox group; the base page builds it
 * and moves its values.
 */
#include "TPrefPageEmailOptions_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupMailboxConfigurationUI_Frame.h"

// ShortTitle replaces %1 in the description once, when the page is constructed.
TPrefPageEmailOptions::TPrefPageEmailOptions(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent,
          {.CategoryIndex = 0,
           .Caption = QStringLiteral("E-mail Options"),
           .Description = QStringLiteral("%1 sends e-mail messages using a mailbox and its configuration specified "
                                         "here. Contact your system administrator to get proper mailbox options.")
                              .arg(ShortTitle),
           .Groups = {PageGroup<TPrefGroupMailboxConfigurationUIFrame>("Mailbox Configuration")}}) {}
