/*
 * Loads the splash picture once, falling back to a transparent 520 by 340 canvas when loading
 * throws. SetStatus keeps the text and repaints at once, and each paint draws the picture with the
 * text over it.
 */
#include "SplashScreen_Form.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>

#include "GraphicUtils_Unit.h"

TSplashScreen::TSplashScreen(const QString& ResourceName, QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashScreen"));
  setAttribute(Qt::WA_TranslucentBackground);
  try {
    FImage = LoadPNGFromResource(ResourceName).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  } catch (...) {
    FImage = QImage(520, 340, QImage::Format_ARGB32_Premultiplied);
    FImage.fill(Qt::transparent);
  }
  setFixedSize(FImage.size());
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
  setProperty("text", QString());
}

void TSplashScreen::SetStatus(const QString& Text) {
  FStatusText = Text;
  setProperty("text", Text);
  update();
  // Handles pending paint events now, with user input left queued, so a new status shows while the
  // caller keeps the main thread busy.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QImage TSplashScreen::Render() const {
  QImage image = FImage;
  QPainter painter(&image);
  QFont font(QStringLiteral("Microsoft Sans Serif"));
  font.setPointSize(10);
  painter.setFont(font);
  painter.setPen(QColor(35, 81, 109));
  // The text's top-left corner at (22, 242), opaque on the picture.
  painter.drawText(QRect(22, 242, image.width() - 22, image.height() - 242), Qt::AlignLeft | Qt::AlignTop, FStatusText);
  return image;
}

void TSplashScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode copies the picture's alpha unblended, so its clear areas stay see-through on the
  // translucent window.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, Render());
}
