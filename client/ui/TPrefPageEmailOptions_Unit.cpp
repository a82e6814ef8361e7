/*
 * Describes the "E-mail Options" preferences page, which holds the single "Mailbox Configuration"
 * group, with its caption and a description that names the application.
 */
#include "TPrefPageEmailOptions_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupMailboxConfigurationUI_Frame.h"

void TPrefPageEmailOptions::GetGroupNames(QStringList& List) { List.append(QStringLiteral("Mailbox Configuration")); }

TGroupUIFrameClass TPrefPageEmailOptions::GetGroupUIFrameClass(const QString& GroupName) {
  if (GroupName == QLatin1String("Mailbox Configuration"))
    return GroupUIFrameClass<TPrefGroupMailboxConfigurationUIFrame>();
  return nullptr;
}

void TPrefPageEmailOptions::GetPageCaption(QString& Text) { Text = QStringLiteral("E-mail Options"); }

void TPrefPageEmailOptions::GetPageDescription(QString& Text) {
  // ShortTitle replaces %1, the only placeholder, so the description opens with the application's
  // short title.
  Text = QStringLiteral(
             "%1 sends e-mail messages using a mailbox and its configuration specified here. Contact your system "
             "administrator to get proper mailbox options.")
             .arg(ShortTitle);
}
