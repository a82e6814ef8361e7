/*
 * Describes the "Proxy Settings" preferences page, which holds only the "Proxy Configuration"
 * group, mapped to its frame class, and has a description that names the application.
 */
#include "TPrefPageProxyConfig_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupProxyConfigurationUI_Frame.h"

void TPrefPageProxyConfig::GetGroupNames(QStringList& List) { List.append(QStringLiteral("Proxy Configuration")); }

TGroupUIFrameClass TPrefPageProxyConfig::GetGroupUIFrameClass(const QString& GroupName) {
  // Any name other than "Proxy Configuration", compared with case, returns nullptr.
  if (GroupName == QLatin1String("Proxy Configuration"))
    return GroupUIFrameClass<TPrefGroupProxyConfigurationUIFrame>();
  return nullptr;
}

void TPrefPageProxyConfig::GetPageCaption(QString& Text) { Text = QStringLiteral("Proxy Settings"); }

void TPrefPageProxyConfig::GetPageDescription(QString& Text) {
  // .arg puts ShortTitle in place of %1.
  Text = QStringLiteral(
             "%1 requires an Internet connection to check for updates and provide a feedback facility. Here you can "
             "specify the proxy settings to be used for Internet access.")
             .arg(ShortTitle);
}
