/*
 * Declares the single "DefaultColor" integer, whose default is the first scheme colour.
 */
#include "TPrefGroupSchedulingAreaPresentation_Unit.h"

TPrefGroupSchedulingAreaPresentation::TPrefGroupSchedulingAreaPresentation() {
  // 0x00BBGGRR: a light yellow.
  AddIntegerParameter(QStringLiteral("DefaultColor"), 0x00D5FFFF);
}
