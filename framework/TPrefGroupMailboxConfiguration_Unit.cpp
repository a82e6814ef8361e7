/*
 * Registers the SMTP account and recipient parameters. The authentication password is held by an
 * encrypted parameter whose key comes from the settings or the built-in default.
 */
#include "TPrefGroupMailboxConfiguration_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TEncryptedPrefParameter_Unit.h"

const QString MailboxPasswordKeyDefault = QStringLiteral("{C0F1E6A7-3D5C-41E0-A7F9-2E6C0D4B7153}");

namespace {

QString MailboxPasswordKey() {
  QString key = MailboxPasswordKeyDefault;
  // Without an application the built-in key is used. The settings are consulted only here, while
  // the group is built.
  if (TBaseApplication* app = Application())
    app->Settings->ReadString(QStringLiteral("Security"), QStringLiteral("MailboxPasswordKey"), key);
  return key;
}

}  // namespace

TPrefGroupMailboxConfiguration::TPrefGroupMailboxConfiguration() {
  AddStringParameter(QStringLiteral("MailServer"), QString());
  AddIntegerParameter(QStringLiteral("Port"), 25);
  AddIntegerParameter(QStringLiteral("Encription"), 0);
  AddStringParameter(QStringLiteral("SenderName"), QString());
  AddStringParameter(QStringLiteral("EmailAddress"), QString());
  AddStringParameter(QStringLiteral("ReplyEmail"), QString());
  AddBooleanParameter(QStringLiteral("RequireAuthentication"), false);
  AddStringParameter(QStringLiteral("AuthUserName"), QString());
  // The key is fixed when the group is constructed, so a later change of the setting does not
  // affect this parameter.
  AddParameter(std::make_unique<TEncryptedPrefParameter>(QStringLiteral("AuthPassword"), MailboxPasswordKey(), QString()));
  AddIntegerParameter(QStringLiteral("EmailFormat"), 0);
  AddStringParameter(QStringLiteral("SendTo"), QString());
  AddStringParameter(QStringLiteral("SendCc"), QString());
  AddStringParameter(QStringLiteral("SendBcc"), QString());
}
