// The style every skin paints with: Fusion over the skin's palette, with
// check boxes whose frame stands out from the content they sit on.
#pragma once

#include <QProxyStyle>

class TSkinStyle : public QProxyStyle {
  Q_OBJECT
 public:
  TSkinStyle();

  void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget = nullptr) const override;
};
