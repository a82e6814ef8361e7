// Rules for folder paths and file-system names typed into dialogs.
#pragma once

#include <functional>
#include <memory>

#include "Validators_Unit.h"

// A folder path the user typed: "X:\..." or "X:/...", "\\server\share"
// (either slash) when AllowUNC, or an absolute POSIX path ("/" and then
// anything but another slash) when AllowPosix, without ?|*:"<> after its
// root. A folder the console names to the control server is a drive path
// alone (AllowUNC and AllowPosix both false): the server refuses every other
// form from a caller. The server's own settings may still hold a POSIX
// folder from before that rule, which it opens at start and keeps while a
// caller hands it back unchanged (TFSPathValidator's Held).
bool IsValidAbsolutePath(const QString& Path, bool AllowUNC, bool AllowPosix);
// A name without any of ?\/|*:"<>.
bool IsValidFileName(const QString& Name);

class TFSPathValidator : public TAbstractTextValidator {
 public:
  // Held, when given, answers the folder already stored for the field: the
  // text that equals it once its surrounding blanks are gone (as the field
  // hands it on) passes in whatever form it is, any other text must be a
  // path as above.
  TFSPathValidator(bool AllowUNC, bool AllowPosix, std::function<QString()> Held = {})
      : AllowUNC(AllowUNC), AllowPosix(AllowPosix), Held(std::move(Held)) {}
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;

  const bool AllowUNC;
  const bool AllowPosix;
  const std::function<QString()> Held;
};

// A folder and a name that a dialog hands on joined as one path, the folder
// and the name without their surrounding blanks and one "\" between them:
// first each member, then the joined path must be at most MaxLength
// characters (UTF-16 units, as the control server counts a text it keeps).
class TJoinedPathLengthValidator : public TGroupObjectValidator {
 public:
  TJoinedPathLengthValidator(std::unique_ptr<TObjectValidator> FolderValidator,
                             std::unique_ptr<TObjectValidator> NameValidator, int MaxLength);

 protected:
  TValidationResult ValidateGroup(QString& Message) override;

 private:
  TAbstractValidationObject* FFolder;
  TAbstractValidationObject* FName;
  const int FMaxLength;
};

// The folder and the name as TJoinedPathLengthValidator joins them.
QString JoinFolderAndName(const QString& Folder, const QString& Name);

class TFSNameValidator : public TAbstractTextValidator {
 public:
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;
};
