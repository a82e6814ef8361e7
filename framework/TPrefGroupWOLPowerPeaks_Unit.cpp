/*
 * Registers the peak delay, 0 by default, and the machines per group, 10 by default.
 */
#include "TPrefGroupWOLPowerPeaks_Unit.h"

TPrefGroupWOLPowerPeaks::TPrefGroupWOLPowerPeaks() {
  AddIntegerParameter(QStringLiteral("PeakDelay"), 0);
  AddIntegerParameter(QStringLiteral("MachinesInGroup"), 10);
}
