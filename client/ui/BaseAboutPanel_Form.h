// A panel of the About box: a borderless form placed into the box's content
// area. A click on the panel itself (not on its own buttons) goes to the
// click handler the box gives it.
#pragma once

#include <QFrame>

#include <functional>

class TBaseAboutPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TBaseAboutPanel(QWidget* Parent = nullptr);

  // When the box places the panel.
  virtual void InitPanel() {}
  // Each time the box is shown.
  virtual void UpdatePanel() {}

  std::function<void()> OnClick;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  // Passes clicks on Child (a label or a line) on to the click handler.
  void ForwardClicks(QWidget* Child);
};
