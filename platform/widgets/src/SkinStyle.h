// The style every skin paints with: Fusion over the skin's palette, with
// check boxes whose frame stands out from the content they sit on and a
// focus mark that stands out from what it is drawn on.
#pragma once

#include <QProxyStyle>

class TSkinStyle : public QProxyStyle {
  Q_OBJECT
 public:
  TSkinStyle();

  void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget = nullptr) const override;
  void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                   const QWidget* Widget = nullptr) const override;
  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                          const QWidget* Widget = nullptr) const override;
  void polish(QWidget* Widget) override;
  void unpolish(QWidget* Widget) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};
