/*
 * Implements the header's text and message state on labels the subclass supplies: SetDescription
 * stores the default text, ShowMessage replaces it on screen with a message and its icon, and
 * ShowDescription puts the stored text back; FMessageKind records which kind is showing.
 */
#include "TAbstractDialogDecorator_Frame.h"

#include <QLabel>

#include "GraphicUtils_Unit.h"

TAbstractDialogDecorator::TAbstractDialogDecorator(QWidget* Parent) : QFrame(Parent) {}

void TAbstractDialogDecorator::SetTitle(const QString& Text) { GetTitleLabel()->setText(Text); }

void TAbstractDialogDecorator::SetDescription(const QString& Text) {
  FDefaultDescription = Text;
  ShowDescription();
}

void TAbstractDialogDecorator::ShowDescription() { ShowMessage(FDefaultDescription, dmkNone); }

void TAbstractDialogDecorator::ShowMessage(const QString& Text, TDecoratorMessageKind Kind) {
  static const char* const StateImages[] = {"BASEAPP_Info_16", "BASEAPP_Warning_16", "BASEAPP_Error_16"};
  FMessageKind = Kind;
  // Only the three kinds with an icon index the table, so dmkWarning reads StateImages[2 - 1], the
  // second name; dmkNone, and any value outside 1 to 3, clears the picture.
  if (Kind >= dmkInformation && Kind <= dmkError)
    LoadImageFromResource(GetStateImage(), QString::fromLatin1(StateImages[Kind - dmkInformation]));
  else
    ClearImage(GetStateImage());
  GetDescriptionLabel()->setText(Text);
}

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
