// Rules for folder paths and file-system names typed into dialogs.
#pragma once

#include "Validators_Unit.h"

// A folder path the user typed: "X:\..." or "X:/...", "\\server\share"
// (either slash) when AllowUNC, or an absolute POSIX path ("/" and then
// anything but another slash) when AllowPosix, without ?|*:"<> after its
// root. A folder of the control server is a drive path alone: the server
// opens no other form (AllowUNC and AllowPosix both false).
bool IsValidAbsolutePath(const QString& Path, bool AllowUNC, bool AllowPosix);
// A name without any of ?\/|*:"<>.
bool IsValidFileName(const QString& Name);

class TFSPathValidator : public TAbstractTextValidator {
 public:
  TFSPathValidator(bool AllowUNC, bool AllowPosix) : AllowUNC(AllowUNC), AllowPosix(AllowPosix) {}
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;

  const bool AllowUNC;
  const bool AllowPosix;
};

class TFSNameValidator : public TAbstractTextValidator {
 public:
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;
};
