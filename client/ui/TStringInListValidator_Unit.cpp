/*
 * Rejects text equal to any entry in Names, comparing with or without case as CaseSensitive says.
 */
#include "TStringInListValidator_Unit.h"

TValidationResult TStringInListValidator::ValidateText(const QString& Text, const QString& DisplayName,
                                                       QString& Message) {
  const Qt::CaseSensitivity Sensitivity = CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (const QString& Name : Names) {
    // The first match wins. With case ignored, "default" against "Default" gives vrError. An empty
    // Names always gives vrValid and leaves Message untouched.
    if (Text.compare(Name, Sensitivity) != 0) continue;
    Message = QStringLiteral("%1 '%2' already exist.").arg(DisplayName, Text);
    return vrError;
  }
  return vrValid;
}
