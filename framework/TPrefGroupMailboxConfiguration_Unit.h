// The preference group "Mailbox Configuration": the SMTP account of the e-mail sender and the default recipients of notifications.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupMailboxConfiguration : public TBasePreferenceGroup {
 public:
  TPrefGroupMailboxConfiguration();
  QString GetName() const override { return QStringLiteral("Mailbox Configuration"); }
  std::int32_t GetVersion() const override { return 1; }
};

// The scramble key of "AuthPassword": the String value "MailboxPasswordKey"
// under "Security" in the program's settings, read when the group is made.
extern const QString MailboxPasswordKeyDefault;
