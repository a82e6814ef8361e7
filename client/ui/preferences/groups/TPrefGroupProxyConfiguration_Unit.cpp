/*
 * Declares the proxy group's parameters with their defaults. The password is held by an encrypted
 * parameter whose key is read from the client settings, with a built-in key as the fallback.
 */
#include "TPrefGroupProxyConfiguration_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TEncryptedPrefParameter_Unit.h"

const QString ProxyPasswordKeyDefault = QStringLiteral("{5E9AC437-06FD-4D18-9C62-E0B7F43D19A6}");

namespace {

QString ProxyPasswordKey() {
  QString key = ProxyPasswordKeyDefault;
  // When there is no application object or no settings object, the built-in key is used.
  if (TBaseApplication* app = Application(); app && app->Settings)
    app->Settings->ReadString(QStringLiteral("Security"), QStringLiteral("ProxyPasswordKey"), key);
  return key;
}

}  // namespace

TPrefGroupProxyConfiguration::TPrefGroupProxyConfiguration() {
  AddStringParameter(QStringLiteral("Server"), QString());
  // This default lies inside the frame's port range of 1 to 65535.
  AddIntegerParameter(QStringLiteral("Port"), 8080);
  // 0 automatic detection, 1 direct, 2 "Server" and "Port".
  AddIntegerParameter(QStringLiteral("AccessType"), 0);
  AddStringParameter(QStringLiteral("UserName"), QString());
  AddBooleanParameter(QStringLiteral("AuthRequired"), false);
  AddParameter(std::make_unique<TEncryptedPrefParameter>(QStringLiteral("Password"), ProxyPasswordKey(), QString()));
}
