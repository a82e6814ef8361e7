// Rules for folder paths and file-system names typed into dialogs.
#pragma once

#include "Validators_Unit.h"

// A folder path the user typed: "X:\..." or "X:/...", "\\server\share"
// (either slash) when AllowUNC, or an absolute POSIX path ("/" and then
// anything but another slash), without ?|*:"<> after its root.
bool IsValidAbsolutePath(const QString& Path, bool AllowUNC);
// A name without any of ?\/|*:"<>.
bool IsValidFileName(const QString& Name);

class TFSPathValidator : public TAbstractTextValidator {
 public:
  explicit TFSPathValidator(bool AllowUNC) : AllowUNC(AllowUNC) {}
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;

  const bool AllowUNC;
};

class TFSNameValidator : public TAbstractTextValidator {
 public:
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;
};
