/*
 * Registers the e-mail notification defaults: notifications off, machine results excluded, result
 * type 0.
 */
#include "TPrefGroupEMailNotifications_Unit.h"

TPrefGroupEMailNotifications::TPrefGroupEMailNotifications() {
  AddBooleanParameter(QStringLiteral("EnableNotifications"), false);
  AddBooleanParameter(QStringLiteral("IncludeMachinesResults"), false);
  AddIntegerParameter(QStringLiteral("MachineResultsType"), 0);
}
