// The splash screen: the picture of a PNG resource on a frameless,
// translucent window centred on the screen, with a status line drawn onto
// it. The window's "text" property carries the status for the automation
// channel.
#pragma once

#include <QImage>
#include <QWidget>

class TSplashScreen : public QWidget {
  Q_OBJECT
 public:
  // The window takes the picture's size; it is not shown yet.
  explicit TSplashScreen(const QString& ResourceName, QWidget* Parent = nullptr);

  void SetStatus(const QString& Text);
  const QString& StatusText() const { return FStatusText; }
  // The picture with the status on it, as the window shows it.
  QImage Render() const;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QImage FImage;
  QString FStatusText;
};
