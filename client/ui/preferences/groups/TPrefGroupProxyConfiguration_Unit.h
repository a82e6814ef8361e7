// The client preference group "Proxy Configuration": how the client reaches the Internet.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupProxyConfiguration : public TBasePreferenceGroup {
 public:
  TPrefGroupProxyConfiguration();
  QString GetName() const override { return QStringLiteral("Proxy Configuration"); }
  std::int32_t GetVersion() const override { return 1; }
};

// The scramble key of "Password": the String value "ProxyPasswordKey" under
// "Security" in the client's settings, read when the group is made and
// never written.
extern const QString ProxyPasswordKeyDefault;
