/*
 * Validates text as an absolute path or as a single file name. It rejects forbidden characters
 * that appear after a recognised prefix. It also checks that a folder and a name, joined with a
 * backslash, stay within a length limit. TFSPathValidator and TFSNameValidator each report a
 * message for one field. TJoinedPathLengthValidator owns two field validators and checks their
 * combined length as a group.
 */
#include "FSValidators_Unit.h"

namespace {

// The path set leaves out slashes because they separate the parts, and the name set adds them.
// Both sets contain ':', so a colon is allowed only as part of a drive prefix.
const QString kPathForbidden = QStringLiteral("?|*:\"<>");
const QString kNameForbidden = QStringLiteral("?\\/|*:\"<>");

bool IsSlash(QChar C) { return C == QLatin1Char('\\') || C == QLatin1Char('/'); }

bool HasAnyOf(QStringView Text, const QString& Characters) {
  for (const QChar C : Text)
    if (Characters.contains(C)) return true;
  return false;
}

}  // namespace

bool IsValidAbsolutePath(const QString& Path, bool AllowUNC, bool AllowPosix) {
  const QString T = TrimText(Path);
  qsizetype Start = -1;
  // With AllowPosix, "/etc" starts at index 1. "//server" does not count as POSIX and falls
  // through to the UNC check.
  if (AllowPosix && T.size() >= 2 && T[0] == QLatin1Char('/') && !IsSlash(T[1])) {
    Start = 1;  // a POSIX path
  } else if (T.size() <= 2) {
    return false;
  } else if (T[1] == QLatin1Char(':') && IsSlash(T[2]) &&
             ((T[0] >= QLatin1Char('A') && T[0] <= QLatin1Char('Z')) ||
              (T[0] >= QLatin1Char('a') && T[0] <= QLatin1Char('z')))) {
    Start = 3;
  } else if (AllowUNC && IsSlash(T[0]) && IsSlash(T[1])) {
    Start = 2;
  } else {
    return false;
  }
  // Only the part after the prefix is scanned: the drive colon passes, but "C:\a:b" fails on its
  // second colon.
  return !HasAnyOf(QStringView(T).mid(Start), kPathForbidden);
}

// No trimming here; TFSNameValidator trims before it calls this.
bool IsValidFileName(const QString& Name) { return !HasAnyOf(Name, kNameForbidden); }

TValidationResult TFSPathValidator::ValidateText(const QString& Text, const QString& DisplayName, QString& Message) {
  if (IsValidAbsolutePath(Text, AllowUNC, AllowPosix)) return vrValid;
  // A non-empty value from Held is accepted when the trimmed text equals it, even if it is not a
  // valid path.
  if (Held) {
    const QString Kept = Held();
    if (!Kept.isEmpty() && TrimText(Text) == Kept) return vrValid;
  }
  Message = QStringLiteral("'%1' field should contain a valid absolute local file system%2 path.")
                .arg(DisplayName, AllowUNC ? QStringLiteral(" or UNC") : QString());
  return vrError;
}

TValidationResult TFSNameValidator::ValidateText(const QString& Text, const QString& DisplayName, QString& Message) {
  const QString T = TrimText(Text);
  if (!IsValidFileName(T)) {
    Message =
        QStringLiteral("'%1' field cannot contain any of the following characters: %2.").arg(DisplayName, kNameForbidden);
    return vrError;
  }
  if (T == QLatin1String(".") || T == QLatin1String("..")) {
    Message = QStringLiteral("'%1' field contain invalid file system name.").arg(DisplayName);
    return vrError;
  }
  return vrValid;
}

QString JoinFolderAndName(const QString& Folder, const QString& Name) {
  // Example: " C:\Logs " and " a.txt" give "C:\Logs\a.txt", which is 13 characters.
  return TrimText(Folder) + QLatin1Char('\\') + TrimText(Name);
}

TJoinedPathLengthValidator::TJoinedPathLengthValidator(std::unique_ptr<TObjectValidator> FolderValidator,
                                                       std::unique_ptr<TObjectValidator> NameValidator, int MaxLength)
    : FFolder(FolderValidator->ValidationObject()), FName(NameValidator->ValidationObject()), FMaxLength(MaxLength) {
  AddValidator(std::move(FolderValidator));
  AddValidator(std::move(NameValidator));
}

TValidationResult TJoinedPathLengthValidator::ValidateGroup(QString& Message) {
  // The joined length includes the backslash, so the typed folder and name together may have at
  // most FMaxLength - 1 characters: with 260, that is 259.
  if (JoinFolderAndName(TextOf(FFolder), TextOf(FName)).size() <= FMaxLength) return vrValid;
  // The separator is the dialog's: the limit is told in what was typed.
  Message = QStringLiteral("'%1' and '%2' fields together should not be longer than %3 characters.")
                .arg(FFolder->DisplayName, FName->DisplayName)
                .arg(FMaxLength - 1);
  return vrError;
}
