#include "TPrefGroupTaskModificationConfirmations_Unit.h"

TPrefGroupTaskModificationConfirmations::TPrefGroupTaskModificationConfirmations() {
  // 0 asks, 1 changes the occurrence only.
  AddIntegerParameter(QStringLiteral("ReccurrenceModification"), 0);
}
