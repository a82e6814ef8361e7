#include "widgets/ToolButton.h"

#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>

TToolButton::TToolButton(QWidget* Parent) : QToolButton(Parent) {}

QDialog* TToolButton::Dialog() const {
  if (focusPolicy() == Qt::NoFocus) return nullptr;
  return qobject_cast<QDialog*>(window());
}

void TToolButton::keyPressEvent(QKeyEvent* Event) {
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && Dialog()) {
    click();
    return;
  }
  QToolButton::keyPressEvent(Event);
}

// As a focused push button does, the button takes the default look off the
// dialog's default button while it has the focus, and gives it back when it
// loses it; a pop-up opened meanwhile changes neither.
void TToolButton::focusInEvent(QFocusEvent* Event) {
  if (QDialog* dialog = Dialog(); dialog && Event->reason() != Qt::PopupFocusReason) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->window() == dialog && button->isDefault()) {
        FDefaults.append(button);
        button->setDefault(false);
      }
  }
  QToolButton::focusInEvent(Event);
}

void TToolButton::focusOutEvent(QFocusEvent* Event) {
  if (Event->reason() != Qt::PopupFocusReason) {
    for (const QPointer<QPushButton>& button : std::as_const(FDefaults))
      if (button) button->setDefault(true);
    FDefaults.clear();
  }
  QToolButton::focusOutEvent(Event);
}
