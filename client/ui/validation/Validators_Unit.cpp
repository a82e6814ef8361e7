/*
 * Holds the text, selection and items rules and two cross-field group checks. Each base rule's
 * Validate casts the validation object to the interface it needs, throws Exception when that
 * interface is missing, and hands the value and the display name to the concrete check. Each
 * concrete check returns vrValid or vrError with a message naming the field. The group validators
 * keep raw pointers to their members' validation objects, which the members own, and read them
 * only after every member has passed.
 */
#include "Validators_Unit.h"

#include "Exception_Unit.h"

QString TextOf(TAbstractValidationObject* ValidationObject) {
  auto* Source = dynamic_cast<ITextValidator*>(ValidationObject);
  // Throwing means a text rule on an object without text raises Exception instead of judging an
  // empty text.
  if (!Source) throw Exception(QStringLiteral("Validation object does not support ITextValidator interface."));
  QString Text;
  Source->GetText(Text);
  return Text;
}

namespace {

bool IsLatinLetter(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }
bool IsHexDigit(char16_t C) { return IsDigit(C) || (C >= u'A' && C <= u'F') || (C >= u'a' && C <= u'f'); }

bool IsAtom(char16_t C) {
  // Characters above 255 are never atoms and those from 128 to 255 always are, alongside ASCII
  // letters, digits and the listed punctuation.
  if (C > 255) return false;
  if (C >= 128 || IsLatinLetter(C) || IsDigit(C)) return true;
  return QStringView(u"!#$%&'*+-=?^_`{|}~").contains(QChar(C));
}

// The characters a NetBIOS name may not hold, in the order the message
// lists them.
constexpr char16_t kNetBIOSForbidden[] = u"`!@#$^*()=+[]{}\\|;:'\".,<>/?";

QString NetBIOSForbiddenList() {
  QString List;
  for (const char16_t* C = kNetBIOSForbidden; *C; ++C) {
    if (!List.isEmpty()) List += QLatin1Char(' ');
    // Characters are joined with spaces and "and " goes before "?", the last one, so the list ends
    // "/ and ?".
    if (*C == u'?') List += QStringLiteral("and ");
    List += QChar(*C);
  }
  return List;
}

}  // namespace

bool IsValidEMailAddress(const QString& Address) {
  const QString Text = TrimText(Address);
  // State tracks the position: 0 start, 1 inside an atom, 2 inside quotes, 3 after a backslash in
  // quotes, 4 after the closing quote, 5 after a dot in the local part, 6 at a label's start, 7
  // inside a label, 8 after a hyphen. Labels counts domain labels.
  int State = 0;
  int Labels = 1;
  for (const QChar Ch : Text) {
    const char16_t C = Ch.unicode();
    switch (State) {
      case 0:
      case 5:
        if (IsAtom(C)) State = 1;
        else if (C == u'"') State = 2;
        else return false;
        break;
      case 1:
        if (C == u'@') State = 6;
        else if (C == u'.') State = 5;
        else if (IsAtom(C)) State = 1;
        else return false;
        break;
      case 2:
        if (C == u'\\') State = 3;
        else if (C == u'"') State = 4;
        else if (C > 255 || C == 13) return false;
        break;
      case 3:
        State = 2;
        break;
      case 4:
        if (C == u'@') State = 6;
        else if (C == u'.') State = 5;
        else return false;
        break;
      case 6:
        if (IsLatinLetter(C)) State = 7;
        else return false;
        break;
      case 7:
        if (C == u'.') {
          State = 6;
          ++Labels;
        } else if (C == u'-') {
          State = 8;
        } else if (!IsLatinLetter(C) && !IsDigit(C)) {
          return false;
        }
        break;
      case 8:
        if (IsLatinLetter(C) || IsDigit(C)) State = 7;
        else if (C != u'-') return false;
        break;
    }
  }
  return State == 7 && Labels >= 2;
}

TValidationResult TAbstractTextValidator::Validate(TAbstractValidationObject* ValidationObject, QString& Message) {
  return ValidateText(TextOf(ValidationObject), ValidationObject->DisplayName, Message);
}

TValidationResult TAbstractSelectionCountValidator::Validate(TAbstractValidationObject* ValidationObject,
                                                             QString& Message) {
  auto* Source = dynamic_cast<ISelectionCountValidator*>(ValidationObject);
  if (!Source)
    throw Exception(QStringLiteral("Validation object does not support ISelectionCountValidator interface."));
  return ValidateSelection(Source->GetSelectionCount(), ValidationObject->DisplayName, Message);
}

TValidationResult TAbstractItemsValidator::Validate(TAbstractValidationObject* ValidationObject, QString& Message) {
  auto* Source = dynamic_cast<IItemsValidator*>(ValidationObject);
  if (!Source) throw Exception(QStringLiteral("Validation object does not support IItemsValidator interface."));
  return ValidateItems(Source->GetItems(), ValidationObject->DisplayName, Message);
}

TValidationResult TEmptyStringValidator::ValidateText(const QString& Text, const QString& DisplayName,
                                                      QString& Message) {
  if (!IsEmptyText(Text)) return vrValid;
  Message = QStringLiteral("The '%1' field should be nonempty.").arg(DisplayName);
  return vrError;
}

TValidationResult TEMailAddressValidator::ValidateText(const QString& Text, const QString& DisplayName,
                                                       QString& Message) {
  // A blank field passes; pairing this rule with TEmptyStringValidator makes the field required.
  if (IsEmptyText(Text)) return vrValid;
  bool Valid = false;
  if (!AllowList) {
    Valid = IsValidEMailAddress(Text);
  } else {
    QStringList Pieces = Text.toLower().split(QLatin1Char(';'));
    if (Pieces.size() > 1 && Pieces.last().isEmpty()) Pieces.removeLast();
    bool Any = false;
    Valid = true;
    for (const QString& Piece : Pieces) {
      const QString Item = TrimText(Piece);
      if (Item.isEmpty()) continue;
      Any = true;
      if (!IsValidEMailAddress(Item)) {
        Valid = false;
        break;
      }
    }
    // A text of only separators and blanks, such as ";", holds no address and fails.
    Valid = Valid && Any;
  }
  if (Valid) return vrValid;
  Message = QStringLiteral("'%1' should contain valid e-mail address.").arg(DisplayName);
  return vrError;
}

TValidationResult TNetBIOSNameValidator::ValidateText(const QString& Text, const QString& DisplayName,
                                                      QString& Message) {
  const QString Trimmed = TrimText(Text);
  bool Valid = true;
  for (const QChar C : Trimmed)
    if (C.unicode() != 0 && QStringView(kNetBIOSForbidden).contains(C)) Valid = false;
  if (Valid) return vrValid;
  Message = QStringLiteral("The '%1' field should not contain characters that are not allowed. Those are: ")
                .arg(DisplayName) +
            NetBIOSForbiddenList();
  return vrError;
}

TValidationResult TDNSNameValidator::ValidateText(const QString& Text, const QString& DisplayName, QString& Message) {
  const QString Trimmed = TrimText(Text);
  bool Valid = true;
  for (const QChar C : Trimmed) {
    const char16_t U = C.unicode();
    // Only ASCII letters, digits, "-" and "." pass, and the layout of labels is not checked, so
    // "-a..b" passes.
    if (!IsLatinLetter(U) && !IsDigit(U) && U != u'-' && U != u'.') Valid = false;
  }
  if (Valid) return vrValid;
  Message = QStringLiteral(
                "The '%1' field contains characters that are not allowed for a domain name. Standard DNS names may "
                "contain letters (a-z,A-Z), numbers (0-9), and hyphens, but no spaces. Periods (.) are used to "
                "separate domains.")
                .arg(DisplayName);
  return vrError;
}

TValidationResult TWhiteSpacesValidator::ValidateText(const QString& Text, const QString& DisplayName,
                                                      QString& Message) {
  // Only U+0020 inside the trimmed text counts; a tab does not.
  if (!TrimText(Text).contains(QLatin1Char(' '))) return vrValid;
  Message = QStringLiteral("The '%1' field should not contain whitespaces.").arg(DisplayName);
  return vrError;
}

TValidationResult TMACAddressValidator::ValidateText(const QString& Text, const QString& DisplayName,
                                                     QString& Message) {
  if (Text.isEmpty()) return vrValid;
  // The text is not trimmed; 17 is six pairs and five separators, as in "00-1A-2B-3C-4D-5E" with
  // "-" as Separator. With another separator the split yields one piece and fails.
  bool Valid = Text.size() == 17;
  if (Valid) {
    const QStringList Pieces = Text.split(Separator);
    Valid = Pieces.size() == 6;
    for (const QString& Piece : Pieces)
      if (Piece.size() != 2 || !IsHexDigit(Piece[0].unicode()) || !IsHexDigit(Piece[1].unicode())) Valid = false;
  }
  if (Valid) return vrValid;
  Message = QStringLiteral("'%1' field should contain a valid MAC address.").arg(DisplayName);
  return vrError;
}

TValidationResult TStringIncludePatternValidator::ValidateText(const QString& Text, const QString& DisplayName,
                                                               QString& Message) {
  // A case-sensitive substring test on the untrimmed text.
  if (Text.contains(Pattern, Qt::CaseSensitive)) return vrValid;
  Message = QStringLiteral("'%1' should contain %2 pattern.").arg(DisplayName, Pattern);
  return vrError;
}

TValidationResult TEmptyGroupSelectionValidator::ValidateSelection(int Count, const QString&, QString& Message) {
  // The display name is not used; the message is fixed.
  if (Count != 0) return vrValid;
  Message = QStringLiteral("At least one Group should be selected in order to continue.");
  return vrError;
}

TValidationResult TEmptyMachinesSelectionValidator::ValidateSelection(int Count, const QString&, QString& Message) {
  if (Count != 0) return vrValid;
  Message = QStringLiteral("At least one machine should be checked to continue.");
  return vrError;
}

TMailServerAndAddressObjectValidator::TMailServerAndAddressObjectValidator(
    std::unique_ptr<TObjectValidator> ServerValidator, std::unique_ptr<TObjectValidator> AddressValidator)
    : FServer(ServerValidator->ValidationObject()), FAddress(AddressValidator->ValidationObject()) {
  AddValidator(std::move(ServerValidator));
  AddValidator(std::move(AddressValidator));
}

TValidationResult TMailServerAndAddressObjectValidator::ValidateGroup(QString& Message) {
  // Reached only after both members passed; with a blank server the address may stay blank.
  if (IsEmptyText(TextOf(FServer))) return vrValid;
  // The rule runs on the address object, so its message names the address field.
  TEmptyStringValidator AddressRule;
  return AddressRule.Validate(FAddress, Message);
}

TFieldsRangeValidator::TFieldsRangeValidator(std::unique_ptr<TObjectValidator> FromValidator,
                                             std::unique_ptr<TObjectValidator> ToValidator)
    : FFrom(FromValidator->ValidationObject()), FTo(ToValidator->ValidationObject()) {
  AddValidator(std::move(FromValidator));
  AddValidator(std::move(ToValidator));
}

TValidationResult TFieldsRangeValidator::ValidateGroup(QString& Message) {
  // toInt reads a 32-bit number and answers 0 for anything else.
  const int From = TrimText(TextOf(FFrom)).toInt();
  const int To = TrimText(TextOf(FTo)).toInt();
  // Equal values pass; From "10" with To "5" fails, and a To of "abc" reads as 0 and fails against
  // any positive From.
  if (To >= From) return vrValid;
  Message = QStringLiteral("'%1' should not be greater than '%2'.").arg(FFrom->DisplayName, FTo->DisplayName);
  return vrError;
}
