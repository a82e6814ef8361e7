// Checking what the user types into a dialog or page. Each control under
// check gets an object validator holding one validation object (what is
// checked) and a list of rules (how it is checked); the dialog's manager runs
// them on every change and shows the worst message in the dialog's header.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QWidget;
class QLineEdit;
class QComboBox;
class QListWidget;
class QPlainTextEdit;
class TAbstractDialogDecorator;

// 0 valid, 1 information, 2 warning, 3 error; the higher is the worse.
using TValidationResult = std::uint8_t;
constexpr TValidationResult vrValid = 0;
constexpr TValidationResult vrInformation = 1;
constexpr TValidationResult vrWarning = 2;
constexpr TValidationResult vrError = 3;

// The ways a rule reaches the value of a validation object.
class ITextValidator {
 public:
  virtual ~ITextValidator() = default;
  virtual void GetText(QString& Text) = 0;
};

class ISelectionCountValidator {
 public:
  virtual ~ISelectionCountValidator() = default;
  virtual int GetSelectionCount() = 0;
};

class IItemsValidator {
 public:
  virtual ~IItemsValidator() = default;
  virtual QStringList GetItems() = 0;
};

class TAbstractValidationObject {
 public:
  TAbstractValidationObject(QWidget* Control, QString DisplayName);
  TAbstractValidationObject(const TAbstractValidationObject&) = delete;
  TAbstractValidationObject& operator=(const TAbstractValidationObject&) = delete;
  virtual ~TAbstractValidationObject() = default;

  // The object is checked only while this is true.
  virtual bool IsEnabled() = 0;

  QWidget* Control;  // not owned
  QString DisplayName;
};

// A one-line edit; a TButtonEdit is checked through its edit.
class TcxCustomTextEditValidationObject : public TAbstractValidationObject, public ITextValidator {
 public:
  // Edit: a line edit, a memo, or a control that holds a line edit.
  TcxCustomTextEditValidationObject(QWidget* Edit, const QString& DisplayName);
  bool IsEnabled() override;
  void GetText(QString& Text) override;

 private:
  QLineEdit* FEdit;
  QPlainTextEdit* FMemo;
};

class TcxCustomComboBoxValidationObject : public TAbstractValidationObject,
                                          public ITextValidator,
                                          public IItemsValidator {
 public:
  TcxCustomComboBoxValidationObject(QComboBox* ComboBox, const QString& DisplayName);
  bool IsEnabled() override;
  void GetText(QString& Text) override;
  QStringList GetItems() override;

 private:
  QComboBox* FComboBox;
};

// A list of checkable items: the number of checked ones.
class TcxCustomCheckListBoxValidationObject : public TAbstractValidationObject, public ISelectionCountValidator {
 public:
  TcxCustomCheckListBoxValidationObject(QListWidget* List, const QString& DisplayName);
  bool IsEnabled() override;
  int GetSelectionCount() override;

 private:
  QListWidget* FList;
};

// One rule.
class TAbstractValidator {
 public:
  TAbstractValidator() = default;
  TAbstractValidator(const TAbstractValidator&) = delete;
  TAbstractValidator& operator=(const TAbstractValidator&) = delete;
  virtual ~TAbstractValidator() = default;

  virtual TValidationResult Validate(TAbstractValidationObject* ValidationObject, QString& Message) = 0;

  bool Enabled = true;  // a disabled rule is skipped
};

// The check of one control, or of a group of controls.
class TAbstractObjectValidator {
 public:
  TAbstractObjectValidator() = default;
  TAbstractObjectValidator(const TAbstractObjectValidator&) = delete;
  TAbstractObjectValidator& operator=(const TAbstractObjectValidator&) = delete;
  virtual ~TAbstractObjectValidator() = default;

  virtual TValidationResult Validate(QString& Message) = 0;
  virtual bool IsValidatorFor(QWidget* Control) = 0;

  bool Enabled = true;  // the manager skips a disabled one
};

class TObjectValidator : public TAbstractObjectValidator {
 public:
  explicit TObjectValidator(std::unique_ptr<TAbstractValidationObject> ValidationObject);
  ~TObjectValidator() override;

  // Appends a rule; its index.
  int AddValidator(std::unique_ptr<TAbstractValidator> Rule);
  // Rules run in the order added; the first of the worst result speaks, an
  // error ends the run.
  TValidationResult Validate(QString& Message) override;
  bool IsValidatorFor(QWidget* Control) override;

  TAbstractValidationObject* ValidationObject() const { return FValidationObject.get(); }

 private:
  std::unique_ptr<TAbstractValidationObject> FValidationObject;
  std::vector<std::unique_ptr<TAbstractValidator>> FRules;
};

class TcxTextEditObjectValidator : public TObjectValidator {
 public:
  TcxTextEditObjectValidator(QWidget* Edit, const QString& DisplayName);
};

class TcxComboBoxObjectValidator : public TObjectValidator {
 public:
  TcxComboBoxObjectValidator(QComboBox* ComboBox, const QString& DisplayName);
};

class TcxCheckListBoxObjectValidator : public TObjectValidator {
 public:
  TcxCheckListBoxObjectValidator(QListWidget* List, const QString& DisplayName);
};

// Several controls checked together: first each member, then, only when all
// of them are valid, the cross-field check of the group.
class TGroupObjectValidator : public TAbstractObjectValidator {
 public:
  int AddValidator(std::unique_ptr<TObjectValidator> Member);
  TValidationResult Validate(QString& Message) override;
  bool IsValidatorFor(QWidget* Control) override;

 protected:
  virtual TValidationResult ValidateGroup(QString& Message) = 0;

 private:
  std::vector<std::unique_ptr<TObjectValidator>> FMembers;
};

// The validators of one dialog or page and the header they report to.
class TValidationManager {
 public:
  explicit TValidationManager(TAbstractDialogDecorator* Decorator);
  TValidationManager(const TValidationManager&) = delete;
  TValidationManager& operator=(const TValidationManager&) = delete;
  ~TValidationManager();

  int AddValidator(std::unique_ptr<TAbstractObjectValidator> Validator);
  // Runs the enabled validators, those of Sender (when given) first, and
  // shows the worst message or, when all pass, the description.
  void Validate(QWidget* Sender);
  // Only errors block: information and warnings do not.
  bool HasErrors() const { return MaxResult == vrError; }
  // Brings the validators of Sender to the front, in their order.
  void MoveValidatorsToFront(QWidget* Sender);

  const std::vector<std::unique_ptr<TAbstractObjectValidator>>& Validators() const { return FValidators; }
  TValidationResult MaxResult = vrValid;

 private:
  TAbstractDialogDecorator* FDecorator;  // not owned
  std::vector<std::unique_ptr<TAbstractObjectValidator>> FValidators;
};

// "User Name:" gives "User Name": trimmed, one trailing colon dropped.
QString GetFieldNameFromCaption(const QString& Caption);
// The text without the characters up to U+0020 at either end.
QString TrimText(const QString& Text);
bool IsEmptyText(const QString& Text);
