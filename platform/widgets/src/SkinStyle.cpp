#include "SkinStyle.h"

#include <QStyleFactory>
#include <QStyleOption>

#include "widgets/SkinEngine.h"

namespace {

// Fusion frames a check box in its window colour darkened by 140 and
// lightened by 110: that shade, and the window colour that gives a shade.
QColor FrameShade(const QColor& Window) { return Window.darker(140).lighter(110); }
QColor WindowForShade(const QColor& Shade) { return Shade.darker(110).lighter(140); }

QColor Halfway(const QColor& A, const QColor& B) {
  return QColor((A.red() + B.red()) / 2, (A.green() + B.green()) / 2, (A.blue() + B.blue()) / 2);
}

}  // namespace

TSkinStyle::TSkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void TSkinStyle::drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                               const QWidget* Widget) const {
  // A box sits on the content colour (a check box in a tree or a list
  // draws through this one too). Where the window colour's shade hardly
  // stands out from it (a skin of dark content), an unticked box would not
  // be seen: its frame then takes the colour halfway between the content
  // and its text.
  if (Element == PE_IndicatorCheckBox && Option) {
    const QColor content = Option->palette.color(QPalette::Base);
    if (SkinContrastRatio(FrameShade(Option->palette.color(QPalette::Window)), content) < kSkinFrameContrast) {
      QStyleOptionButton box;
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(Option))
        box = *button;
      else
        box.QStyleOption::operator=(*Option);
      const QColor frame = Halfway(content, Option->palette.color(QPalette::Text));
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        box.palette.setColor(group, QPalette::Window, WindowForShade(frame));
      QProxyStyle::drawPrimitive(Element, &box, Painter, Widget);
      return;
    }
  }
  QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
}
