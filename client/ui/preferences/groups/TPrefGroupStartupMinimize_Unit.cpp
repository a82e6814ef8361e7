/*
 * Declares the one boolean, "MinimizeStartup", which is off by default.
 */
#include "TPrefGroupStartupMinimize_Unit.h"

TPrefGroupStartupMinimize::TPrefGroupStartupMinimize() {
  AddBooleanParameter(QStringLiteral("MinimizeStartup"), false);
}
