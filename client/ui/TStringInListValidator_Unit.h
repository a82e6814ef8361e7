// A rule that refuses a name already in a list, such as an existing layout.
#pragma once

#include <QStringList>

#include "Validators_Unit.h"

class TStringInListValidator : public TAbstractTextValidator {
 public:
  // Keeps its own copy of Names.
  TStringInListValidator(const QStringList& Names, bool CaseSensitive) : Names(Names), CaseSensitive(CaseSensitive) {}
  // Compares the text as typed, blanks included.
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;

  const QStringList Names;
  const bool CaseSensitive;
};
