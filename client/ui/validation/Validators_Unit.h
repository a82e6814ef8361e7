// The rules that dialogs attach to their object validators: text rules,
// selection rules and two cross-field checks. Each answers valid or error.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "TValidationManager_Unit.h"

// The text of a validation object that offers ITextValidator; throws for
// any other.
QString TextOf(TAbstractValidationObject* ValidationObject);

// Rules on a text: the validation object must offer ITextValidator.
class TAbstractTextValidator : public TAbstractValidator {
 public:
  TValidationResult Validate(TAbstractValidationObject* ValidationObject, QString& Message) override;
  virtual TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) = 0;
};

// Rules on a number of checked items: ISelectionCountValidator.
class TAbstractSelectionCountValidator : public TAbstractValidator {
 public:
  TValidationResult Validate(TAbstractValidationObject* ValidationObject, QString& Message) override;
  virtual TValidationResult ValidateSelection(int Count, const QString& DisplayName, QString& Message) = 0;
};

// Rules on a list of items: IItemsValidator.
class TAbstractItemsValidator : public TAbstractValidator {
 public:
  TValidationResult Validate(TAbstractValidationObject* ValidationObject, QString& Message) override;
  virtual TValidationResult ValidateItems(const QStringList& Items, const QString& DisplayName,
                                          QString& Message) = 0;
};

class TEmptyStringValidator : public TAbstractTextValidator {
 public:
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;
};

// One address, or with AllowList several separated by ";".
class TEMailAddressValidator : public TAbstractTextValidator {
 public:
  explicit TEMailAddressValidator(bool AllowList) : AllowList(AllowList) {}
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;

  const bool AllowList;
};

class TNetBIOSNameValidator : public TAbstractTextValidator {
 public:
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;
};

class TDNSNameValidator : public TAbstractTextValidator {
 public:
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;
};

class TWhiteSpacesValidator : public TAbstractTextValidator {
 public:
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;
};

class TMACAddressValidator : public TAbstractTextValidator {
 public:
  explicit TMACAddressValidator(QChar Separator) : Separator(Separator) {}
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;

  const QChar Separator;
};

class TStringIncludePatternValidator : public TAbstractTextValidator {
 public:
  explicit TStringIncludePatternValidator(QString Pattern) : Pattern(std::move(Pattern)) {}
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override;

  const QString Pattern;
};

class TEmptyGroupSelectionValidator : public TAbstractSelectionCountValidator {
 public:
  TValidationResult ValidateSelection(int Count, const QString& DisplayName, QString& Message) override;
};

class TEmptyMachinesSelectionValidator : public TAbstractSelectionCountValidator {
 public:
  TValidationResult ValidateSelection(int Count, const QString& DisplayName, QString& Message) override;
};

// A mail server asks for a sender address: with a server, the address must
// not be blank.
class TMailServerAndAddressObjectValidator : public TGroupObjectValidator {
 public:
  TMailServerAndAddressObjectValidator(std::unique_ptr<TObjectValidator> ServerValidator,
                                       std::unique_ptr<TObjectValidator> AddressValidator);

 protected:
  TValidationResult ValidateGroup(QString& Message) override;

 private:
  TAbstractValidationObject* FServer;
  TAbstractValidationObject* FAddress;
};

// Two numbers, To not below From; a text that is no number counts as 0.
class TFieldsRangeValidator : public TGroupObjectValidator {
 public:
  TFieldsRangeValidator(std::unique_ptr<TObjectValidator> FromValidator,
                        std::unique_ptr<TObjectValidator> ToValidator);

 protected:
  TValidationResult ValidateGroup(QString& Message) override;

 private:
  TAbstractValidationObject* FFrom;
  TAbstractValidationObject* FTo;
};

// The address syntax: a local part of atoms or a quoted string, "@", and a
// domain of at least two labels, each starting with a letter and not ending
// with a hyphen.
bool IsValidEMailAddress(const QString& Address);
