/*
 * Display names indexed by TActionType value, so atLockWorkstation (9) shows as "Lock
 * Workstation".
 */
#include "ShutdownConstants_Unit.h"

const char16_t* const ActionTypeNames[ActionTypeCount] = {
    u"Shutdown",     u"Reboot",    u"Log Off", u"Lock Devices",     u"Unlock Devices", u"Abort",
    u"Wake On LAN",  u"Hibernate", u"Sleep",   u"Lock Workstation", u"Send Message"};
