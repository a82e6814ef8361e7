/*
 * A line edit followed by square tool buttons in one row. Each button's click, and Ctrl+Return or
 * Ctrl+Enter in the edit, reaches OnButtonClick as the button's index. FButtons and FDefault are
 * parallel vectors, filled together in AddButton order, so index i names the same button in both.
 */
#include "widgets/ButtonEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

TButtonEdit::TButtonEdit(QWidget* Parent) : QWidget(Parent), FEdit(new QLineEdit(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FEdit, 1);
  setFocusProxy(FEdit);
  FEdit->installEventFilter(this);
}

int TButtonEdit::AddButton(const TEditButton& Button) {
  auto* button = new QToolButton(this);
  // The index is taken before the push so that it equals the new button's slot, and the click
  // lambda captures it by value.
  const int index = ButtonCount();
  if (Button.Kind == TEditButtonKind::Ellipsis) button->setText(QStringLiteral("..."));
  else button->setIcon(Button.Glyph);
  button->setToolTip(Button.Hint);
  // The buttons never take the focus, so Tab stays with the edit and a click leaves the caret
  // where it was.
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Button.Kind == TEditButtonKind::Ellipsis ? Qt::ToolButtonTextOnly
                                                                       : Qt::ToolButtonIconOnly);
  // As high as the edit, square.
  const int side = FEdit->sizeHint().height();
  button->setFixedSize(side, side);
  QObject::connect(button, &QToolButton::clicked, this, [this, index] { Click(index); });
  // The cast relies on layout() being the QHBoxLayout made in the constructor.
  static_cast<QHBoxLayout*>(layout())->addWidget(button);
  FButtons.push_back(button);
  FDefault.push_back(Button.Default);
  return index;
}

QToolButton* TButtonEdit::Button(int Index) const {
  // An index outside 0..count-1 gives nullptr rather than failing.
  return Index >= 0 && Index < ButtonCount() ? FButtons[static_cast<std::size_t>(Index)] : nullptr;
}

// The first button added with Default set wins. For example, flags false, true, true give 1, and
// no flag set gives -1.
int TButtonEdit::DefaultButton() const {
  for (int i = 0; i < ButtonCount(); ++i)
    if (FDefault[static_cast<std::size_t>(i)]) return i;
  return -1;
}

QString TButtonEdit::Text() const { return FEdit->text(); }
void TButtonEdit::SetText(const QString& Text) { FEdit->setText(Text); }

bool TButtonEdit::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FEdit && Event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    // Only Ctrl with Return or Enter is caught; a plain Return still goes to the edit.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & Qt::ControlModifier) && DefaultButton() >= 0) {
      Click(DefaultButton());
      // Returning true consumes the key so that the edit does not also act on it.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TButtonEdit::Click(int Index) {
  // With no handler set, a click does nothing.
  if (OnButtonClick) OnButtonClick(Index);
}
