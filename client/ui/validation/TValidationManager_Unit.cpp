/*
 * Reads values from Qt widgets through validation objects, runs rules over one object or a group
 * of them, and runs every validator of a dialog through the manager. The manager walks its
 * validators in order, each object validator walks its rules, and at every level the first result
 * of the highest severity keeps its message while an error stops the walk. A group checks its
 * members before its cross-field rule. The manager stores the worst result in MaxResult for
 * HasErrors and hands the kept message to the decorator.
 */
#include "TValidationManager_Unit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include <utility>

#include "TAbstractDialogDecorator_Frame.h"

TAbstractValidationObject::TAbstractValidationObject(QWidget* Control, QString DisplayName)
    : Control(Control), DisplayName(std::move(DisplayName)) {}

namespace {

// Answers the control itself when it is a line edit, otherwise the first QLineEdit among its
// descendants, or null for a null control or one without any.
QLineEdit* EditOf(QWidget* Control) {
  if (auto* Edit = qobject_cast<QLineEdit*>(Control)) return Edit;
  return Control ? Control->findChild<QLineEdit*>() : nullptr;
}

}  // namespace

TcxCustomTextEditValidationObject::TcxCustomTextEditValidationObject(QWidget* Edit, const QString& DisplayName)
    : TAbstractValidationObject(Edit, DisplayName), FEdit(EditOf(Edit)), FMemo(qobject_cast<QPlainTextEdit*>(Edit)) {}

bool TcxCustomTextEditValidationObject::IsEnabled() { return Control->isEnabled(); }

void TcxCustomTextEditValidationObject::GetText(QString& Text) {
  // A memo wins over a line edit; when the control is neither and holds no line edit, the text is
  // empty.
  Text = FMemo ? FMemo->toPlainText() : FEdit ? FEdit->text() : QString();
}

TcxCustomComboBoxValidationObject::TcxCustomComboBoxValidationObject(QComboBox* ComboBox, const QString& DisplayName)
    : TAbstractValidationObject(ComboBox, DisplayName), FComboBox(ComboBox) {}

bool TcxCustomComboBoxValidationObject::IsEnabled() { return FComboBox->isEnabled(); }

void TcxCustomComboBoxValidationObject::GetText(QString& Text) { Text = FComboBox->currentText(); }

// Every item's text in index order, read afresh on each call.
QStringList TcxCustomComboBoxValidationObject::GetItems() {
  QStringList Items;
  for (int i = 0; i < FComboBox->count(); ++i) Items.append(FComboBox->itemText(i));
  return Items;
}

TcxCustomCheckListBoxValidationObject::TcxCustomCheckListBoxValidationObject(QListWidget* List,
                                                                             const QString& DisplayName)
    : TAbstractValidationObject(List, DisplayName), FList(List) {}

bool TcxCustomCheckListBoxValidationObject::IsEnabled() { return FList->isEnabled(); }

int TcxCustomCheckListBoxValidationObject::GetSelectionCount() {
  int Count = 0;
  for (int i = 0; i < FList->count(); ++i)
    if (FList->item(i)->checkState() == Qt::Checked) ++Count;
  return Count;
}

TObjectValidator::TObjectValidator(std::unique_ptr<TAbstractValidationObject> ValidationObject)
    : FValidationObject(std::move(ValidationObject)) {}

TObjectValidator::~TObjectValidator() {
  // The rules go before the object they look at.
  FRules.clear();
  FValidationObject.reset();
}

int TObjectValidator::AddValidator(std::unique_ptr<TAbstractValidator> Rule) {
  FRules.push_back(std::move(Rule));
  return static_cast<int>(FRules.size()) - 1;
}

TValidationResult TObjectValidator::Validate(QString& Message) {
  Message.clear();
  // A disabled control passes with an empty message, so no rule of a greyed-out field can block
  // the dialog.
  if (!FValidationObject->IsEnabled()) return vrValid;
  TValidationResult Best = vrValid;
  for (const auto& Rule : FRules) {
    if (!Rule->Enabled) continue;
    QString RuleMessage;
    const TValidationResult Result = Rule->Validate(FValidationObject.get(), RuleMessage);
    // Strict comparison keeps the first message among equal results: of two warnings, the rule
    // added first is shown.
    if (Result > Best) {
      Best = Result;
      Message = RuleMessage;
    }
    if (Best == vrError) break;
  }
  return Best;
}

bool TObjectValidator::IsValidatorFor(QWidget* Control) { return Control == FValidationObject->Control; }

TcxTextEditObjectValidator::TcxTextEditObjectValidator(QWidget* Edit, const QString& DisplayName)
    : TObjectValidator(std::make_unique<TcxCustomTextEditValidationObject>(Edit, DisplayName)) {}

TcxComboBoxObjectValidator::TcxComboBoxObjectValidator(QComboBox* ComboBox, const QString& DisplayName)
    : TObjectValidator(std::make_unique<TcxCustomComboBoxValidationObject>(ComboBox, DisplayName)) {}

TcxCheckListBoxObjectValidator::TcxCheckListBoxObjectValidator(QListWidget* List, const QString& DisplayName)
    : TObjectValidator(std::make_unique<TcxCustomCheckListBoxValidationObject>(List, DisplayName)) {}

int TGroupObjectValidator::AddValidator(std::unique_ptr<TObjectValidator> Member) {
  FMembers.push_back(std::move(Member));
  return static_cast<int>(FMembers.size()) - 1;
}

TValidationResult TGroupObjectValidator::Validate(QString& Message) {
  Message.clear();
  TValidationResult Best = vrValid;
  // The members run whatever their own Enabled says.
  for (const auto& Member : FMembers) {
    QString MemberMessage;
    const TValidationResult Result = Member->Validate(MemberMessage);
    if (Result > Best) {
      Best = Result;
      Message = MemberMessage;
    }
    if (Best == vrError) return Best;
  }
  // Any note of a member, even a warning, holds the cross-field check back.
  if (Best != vrValid) return Best;
  QString GroupMessage;
  const TValidationResult Result = ValidateGroup(GroupMessage);
  // A valid group result leaves Message empty; only a worse one carries the group's text.
  if (Result > vrValid) Message = GroupMessage;
  return Result;
}

bool TGroupObjectValidator::IsValidatorFor(QWidget* Control) {
  // True when any member watches Control, so the manager moves the whole group forward for that
  // sender.
  for (const auto& Member : FMembers)
    if (Member->IsValidatorFor(Control)) return true;
  return false;
}

TValidationManager::TValidationManager(TAbstractDialogDecorator* Decorator) : FDecorator(Decorator) {}

TValidationManager::~TValidationManager() = default;

int TValidationManager::AddValidator(std::unique_ptr<TAbstractObjectValidator> Validator) {
  FValidators.push_back(std::move(Validator));
  return static_cast<int>(FValidators.size()) - 1;
}

void TValidationManager::Validate(QWidget* Sender) {
  // Putting the sender's validators first makes their message win ties: when the edited field and
  // another both hold errors, the edited field's error is shown, because the walk stops at the
  // first error.
  if (Sender) MoveValidatorsToFront(Sender);
  // Reset on each run so HasErrors reflects only this run.
  MaxResult = vrValid;
  QString Kept;
  for (const auto& Validator : FValidators) {
    if (!Validator->Enabled) continue;
    QString Message;
    const TValidationResult Result = Validator->Validate(Message);
    if (Result > MaxResult) {
      MaxResult = Result;
      Kept = Message;
    }
    if (MaxResult == vrError) break;
  }
  // Without a decorator, only MaxResult is updated.
  if (!FDecorator) return;
  if (MaxResult > vrValid)
    FDecorator->ShowMessage(Kept, TAbstractDialogDecorator::SeverityToMessageKind(MaxResult));
  else
    FDecorator->ShowDescription();
}

void TValidationManager::MoveValidatorsToFront(QWidget* Sender) {
  std::size_t Front = 0;
  for (std::size_t i = 0; i < FValidators.size(); ++i) {
    if (!FValidators[i]->IsValidatorFor(Sender)) continue;
    // Matching validators keep their relative order, but the others may not: with A, B, C and only
    // C matching, one swap gives C, B, A. The new order stays for later runs.
    if (i != Front) std::swap(FValidators[i], FValidators[Front]);
    ++Front;
  }
}

QString TrimText(const QString& Text) {
  // Every character at or below U+0020, tabs and line breaks included, counts as a blank.
  qsizetype First = 0, Last = Text.size();
  while (First < Last && Text[First].unicode() <= 0x20) ++First;
  while (Last > First && Text[Last - 1].unicode() <= 0x20) --Last;
  return Text.mid(First, Last - First);
}

QString GetFieldNameFromCaption(const QString& Caption) {
  QString Name = TrimText(Caption);
  // Only one colon is dropped: "Name::" gives "Name:".
  if (Name.endsWith(QLatin1Char(':'))) Name.chop(1);
  return Name;
}

// True for a text of blanks alone, such as a tab and a space.
bool IsEmptyText(const QString& Text) { return TrimText(Text).isEmpty(); }
