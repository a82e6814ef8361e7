/*
 * Registers the single thread-count parameter with a default of 25.
 */
#include "TPrefGroupHyperThreading_Unit.h"

TPrefGroupHyperThreading::TPrefGroupHyperThreading() {
  AddIntegerParameter(QStringLiteral("HyperThreadsCount"), 25);
}
