/*
 * Declares the date navigator group's two boolean parameters.
 */
#include "TPrefGroupDateNavigatorPresentation_Unit.h"

TPrefGroupDateNavigatorPresentation::TPrefGroupDateNavigatorPresentation() {
  // Both are on by default.
  AddBooleanParameter(QStringLiteral("ShowBoldDates"), true);
  AddBooleanParameter(QStringLiteral("ShowWeekNumbers"), true);
}
