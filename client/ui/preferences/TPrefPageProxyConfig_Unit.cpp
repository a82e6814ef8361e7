/*
 * Builds the Proxy Settings page by handing the base page frame category index 2, a caption, a
 * description whose %1 takes the application's short title, and one group frame for the proxy
 * configuration.
 */
#include "TPrefPageProxyConfig_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupProxyConfigurationUI_Frame.h"

TPrefPageProxyConfig::TPrefPageProxyConfig(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent,
          {.CategoryIndex = 2,
           .Caption = QStringLiteral("Proxy Settings"),
           .Description =
               QStringLiteral("%1 requires an Internet connection to check for updates and provide a feedback "
                              "facility. Here you can specify the proxy settings to be used for Internet access.")
                   .arg(ShortTitle),
           .Groups = {PageGroup<TPrefGroupProxyConfigurationUIFrame>("Proxy Configuration")}}) {}
