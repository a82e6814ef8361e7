// A panel of the About box: a borderless form placed into the box's content
// area. A click on the panel itself (not on its own buttons) is told to the
// box through Clicked.
#pragma once

#include <QFrame>

class TBaseAboutPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TBaseAboutPanel(QWidget* Parent = nullptr);

  // When the box places the panel.
  virtual void InitPanel() {}
  // Each time the box is shown.
  virtual void UpdatePanel() {}

 signals:
  void Clicked();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  // Passes clicks on Child (a label or a line) on as the panel's own.
  void ForwardClicks(QWidget* Child);
};
