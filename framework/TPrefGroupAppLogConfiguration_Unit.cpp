/*
 * Registers the log group's single integer parameter; its default 1 picks the second entry of
 * AutoRemoveEventsNames.
 */
#include "TPrefGroupAppLogConfiguration_Unit.h"

const char16_t* const AutoRemoveEventsNames[5] = {
    u"Clear Log at Application Startup", u"Clear Log Events Older than a Week",
    u"Clear Log Events Older than a Month", u"Clear Log Events Older than a Year", u"Clear Log"};

TPrefGroupAppLogConfiguration::TPrefGroupAppLogConfiguration() {
  AddIntegerParameter(QStringLiteral("AutoRemoveEvents"), 1);
}
