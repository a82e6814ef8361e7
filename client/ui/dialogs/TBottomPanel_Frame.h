// The bottom strip of a dialog: a line at its top and the OK and Cancel
// buttons at the bottom right.
#pragma once

#include <QFrame>

class TButton;

class TBottomPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TBottomPanel(QWidget* Parent = nullptr);

  QSize sizeHint() const override;

  TButton* btOk;
  TButton* btCancel;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QWidget* pnlBackground;
  QFrame* bvlBottom;
};
