#include "widgets/Button.h"

#include <QDialog>

TButton::TButton(QWidget* Parent) : TButton(QString(), Parent) {}

TButton::TButton(const QString& Caption, QWidget* Parent) : QPushButton(Caption, Parent) {
  // Return presses the button that has the focus, as Space does, in a
  // dialog or not.
  setAutoDefault(true);
  connect(this, &QPushButton::clicked, this, &TButton::Clicked);
}

void TButton::Clicked() {
  if (FModalResult == mrNone) return;
  if (auto* Dialog = qobject_cast<QDialog*>(window())) Dialog->done(FModalResult);
}
