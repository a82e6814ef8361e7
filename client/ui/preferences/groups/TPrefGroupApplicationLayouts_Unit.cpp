/*
 * Defines the group's single parameter, the name of the active layout, as a string with a default.
 */
#include "TPrefGroupApplicationLayouts_Unit.h"

TPrefGroupApplicationLayouts::TPrefGroupApplicationLayouts() {
  AddStringParameter(QStringLiteral("ActiveLayout"), QStringLiteral("My Layout"));
}
