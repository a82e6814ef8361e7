// A tool button that, in a dialog, takes Return and Enter while it has the
// focus, as the dialog's push buttons do: it is pressed, and the dialog's
// default button keeps Return only for the other controls. While it has the
// focus no push button shows as the default, since Return is its own. Outside
// a dialog, or made unable to take the focus, it is a plain tool button.
#pragma once

#include <QList>
#include <QPointer>
#include <QToolButton>

class QDialog;
class QPushButton;

class TToolButton : public QToolButton {
 public:
  explicit TToolButton(QWidget* Parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  // The dialog whose keys the button shares, or null.
  QDialog* Dialog() const;

  // The dialog's default buttons while the button has the focus.
  QList<QPointer<QPushButton>> FDefaults;
};
