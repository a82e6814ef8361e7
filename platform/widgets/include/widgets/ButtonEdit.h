// A one-line text edit with buttons at its right end, numbered from 0 in
// the order they were added. An ellipsis button shows "...", a glyph button
// its icon; a button's hint is its tooltip. Ctrl+Enter in the edit clicks
// the default button.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QToolButton;

enum class TEditButtonKind { Ellipsis, Glyph };

struct TEditButton {
  TEditButtonKind Kind = TEditButtonKind::Ellipsis;
  QString Hint;
  QIcon Glyph;
  bool Default = false;
};

class TButtonEdit : public QWidget {
 public:
  explicit TButtonEdit(QWidget* Parent = nullptr);

  // Adds a button after the others; its index.
  int AddButton(const TEditButton& Button);
  int ButtonCount() const { return static_cast<int>(FButtons.size()); }
  QToolButton* Button(int Index) const;
  // The default button's index, or -1.
  int DefaultButton() const;

  QString Text() const;
  void SetText(const QString& Text);
  QLineEdit* Edit() const { return FEdit; }

  // Called with the index of the clicked button.
  std::function<void(int Index)> OnButtonClick;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Click(int Index);

  QLineEdit* FEdit;
  std::vector<QToolButton*> FButtons;
  std::vector<bool> FDefault;
};
