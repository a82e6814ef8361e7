/*
 * Refuses a text equal to any listed name, compared with or without case and optionally trimmed;
 * with an empty list every text passes.
 */
#include "TStringInListValidator_Unit.h"

TValidationResult TStringInListValidator::ValidateText(const QString& Text, const QString& DisplayName,
                                                       QString& Message) {
  const Qt::CaseSensitivity Sensitivity = CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const QString Compared = Trimmed ? Text.trimmed() : Text;
  for (const QString& Name : Names) {
    if (Compared.compare(Name, Sensitivity) != 0) continue;
    // The message quotes the compared text, trimmed when Trimmed is set.
    Message = QStringLiteral("%1 '%2' already exist.").arg(DisplayName, Compared);
    return vrError;
  }
  return vrValid;
}
