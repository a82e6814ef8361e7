// The header of a dialog or wizard page: a title, and a description that a
// validation message with its state icon may take the place of.
#pragma once

#include <QFrame>

class QLabel;

enum TDecoratorMessageKind { dmkNone, dmkInformation, dmkWarning, dmkError };

class TAbstractDialogDecorator : public QFrame {
  Q_OBJECT

 public:
  explicit TAbstractDialogDecorator(QWidget* Parent = nullptr);

  void SetTitle(const QString& Text);
  // Text becomes the default description and is shown.
  void SetDescription(const QString& Text);
  // Shows Text in place of the description, with the icon of Kind.
  virtual void ShowMessage(const QString& Text, TDecoratorMessageKind Kind);
  // Back to the default description, without icon.
  void ShowDescription();

  TDecoratorMessageKind MessageKind() const { return FMessageKind; }
  const QString& DefaultDescription() const { return FDefaultDescription; }

  // A validation result of 1, 2 or 3 gives the kind of that number, any
  // other none.
  static TDecoratorMessageKind SeverityToMessageKind(int Result);

  virtual QLabel* GetTitleLabel() = 0;
  virtual QLabel* GetDescriptionLabel() = 0;
  // A 16 by 16 picture.
  virtual QLabel* GetStateImage() = 0;

 private:
  QString FDefaultDescription;
  TDecoratorMessageKind FMessageKind = dmkNone;
};
