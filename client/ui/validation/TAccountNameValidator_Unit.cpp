/*
 * Accepts a service account only as trimmed "Domain\User" text whose domain is not ".": "CORP\ann"
 * passes (slash at 4), while ".\ann", "\ann" and "CORP\" fail.
 */
#include "TAccountNameValidator_Unit.h"

TValidationResult TAccountNameValidator::ValidateText(const QString& Text, const QString& DisplayName,
                                                      QString& Message) {
  const QString T = TrimText(Text);
  const qsizetype Slash = T.indexOf(QLatin1Char('\\'));
  if (Slash > 0 && Slash < T.size() - 1 && T.left(Slash) != QLatin1String(".")) return vrValid;
  Message = QStringLiteral("The '%1' field should be in  the 'Domain\\User' format.").arg(DisplayName);
  return vrError;
}
