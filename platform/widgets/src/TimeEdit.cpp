/*
 * Makes the first printable key typed after a click, a focus-in or any non-typing key select the
 * current section before it is handled, so the typing replaces that section instead of being
 * inserted into it.
 */
#include "widgets/TimeEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

TcxTimeEdit::TcxTimeEdit(QWidget* Parent) : QTimeEdit(Parent) {
  // A click lands on the edit inside.
  lineEdit()->installEventFilter(this);
}

bool TcxTimeEdit::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == lineEdit() && Event->type() == QEvent::MouseButtonPress) FFresh = true;
  return QTimeEdit::eventFilter(Watched, Event);
}

void TcxTimeEdit::keyPressEvent(QKeyEvent* Event) {
  const QString text = Event->text();
  // Counts as typing only printable text that comes without Ctrl, Alt or Meta; arrows, Tab and
  // shortcuts re-arm the selection.
  const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                     !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (!typed) {
    FFresh = true;
    return QTimeEdit::keyPressEvent(Event);
  }
  if (FFresh && !lineEdit()->hasSelectedText() && currentSection() != QDateTimeEdit::NoSection)
    setSelectedSection(currentSection());
  FFresh = false;
  QTimeEdit::keyPressEvent(Event);
}

void TcxTimeEdit::focusInEvent(QFocusEvent* Event) {
  FFresh = true;
  QTimeEdit::focusInEvent(Event);
}
