// A time edit that takes typed digits wherever its caret stands: the first
// key typed after a click, a focus change or a move of the caret replaces
// the section under the caret, and a full section hands on to the next one,
// as the time edits of desktop systems do. (The plain time edit ignores
// digits typed at a caret that selects nothing.)
#pragma once

#include <QTimeEdit>

class TcxTimeEdit : public QTimeEdit {
  Q_OBJECT

 public:
  explicit TcxTimeEdit(QWidget* Parent = nullptr);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;

 private:
  // The next typed key starts the section under the caret afresh.
  bool FFresh = true;
};
