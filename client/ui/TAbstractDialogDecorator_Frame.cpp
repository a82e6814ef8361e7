/*
 * Shows a title and a description on the decorator's labels. It remembers the default description,
 * so ShowMessage can replace it for a while and ShowDescription can restore it with no message
 * kind.
 */
#include "TAbstractDialogDecorator_Frame.h"

#include <QLabel>

TAbstractDialogDecorator::TAbstractDialogDecorator(QWidget* Parent) : QFrame(Parent) {}

void TAbstractDialogDecorator::SetTitle(const QString& Text) { GetTitleLabel()->setText(Text); }

void TAbstractDialogDecorator::SetDescription(const QString& Text) {
  FDefaultDescription = Text;
  ShowDescription();
}

void TAbstractDialogDecorator::ShowDescription() { ShowMessage(FDefaultDescription, dmkNone); }

void TAbstractDialogDecorator::ShowMessage(const QString& Text, TDecoratorMessageKind Kind) {
  FMessageKind = Kind;
  GetDescriptionLabel()->setText(Text);
}

// Maps 1, 2 and 3 to information, warning and error. Any other value, including 0 or a negative
// number, gives no message kind.
TDecoratorMessageKind TAbstractDialogDecorator::SeverityToMessageKind(int Result) {
  switch (Result) {
    case 1:
      return dmkInformation;
    case 2:
      return dmkWarning;
    case 3:
      return dmkError;
    default:
      return dmkNone;
  }
}
