// A rule that refuses a name already in a list, such as an existing layout.
#pragma once

#include <QStringList>

#include "Validators_Unit.h"

class TStringInListValidator : public TAbstractTextValidator {
 public:
  // Keeps its own copy of Names.
  TStringInListValidator(const QStringList& Names, bool CaseSensitive, bool Trimmed = false)
      : Names(Names), CaseSensitive(CaseSensitive), Trimmed(Trimmed) {}
  // Compares the text as typed, blanks included, or with Trimmed without
  // its leading and trailing blanks (for a caller that takes it trimmed).
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;

  const QStringList Names;
  const bool CaseSensitive;
  const bool Trimmed;
};
