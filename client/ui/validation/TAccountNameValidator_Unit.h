// The account of a service log-on: "Domain\User".
#pragma once

#include "Validators_Unit.h"

class TAccountNameValidator : public TAbstractTextValidator {
 public:
  // Valid when the trimmed text has its first backslash neither first nor
  // last, and the domain before it is not ".".
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;
};
