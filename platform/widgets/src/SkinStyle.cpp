#include "SkinStyle.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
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

// Of the palette's colours, the first that stands out from Background by
// kSkinFocusContrast; else the one that stands out most.
QColor FocusColour(const QPalette& Palette, const QColor& Background, QPalette::ColorRole First = QPalette::Highlight) {
  QColor best;
  double bestRatio = 0;
  for (const QPalette::ColorRole role :
       {First, QPalette::Highlight, QPalette::WindowText, QPalette::Text, QPalette::HighlightedText}) {
    const QColor colour = Palette.color(QPalette::Active, role);
    const double ratio = SkinContrastRatio(colour, Background);
    if (ratio >= kSkinFocusContrast) return colour;
    if (ratio > bestRatio) {
      best = colour;
      bestRatio = ratio;
    }
  }
  return best;
}

// The shade Fusion draws frames in.
QColor FusionOutline(const QPalette& Palette) { return Palette.color(QPalette::Window).darker(140); }

// The focus mark: a line of one pixel round Rect.
void DrawFocusMark(QPainter* Painter, const QRect& Rect, const QColor& Colour) {
  Painter->save();
  Painter->setRenderHint(QPainter::Antialiasing, false);
  Painter->setPen(QPen(Colour, 1));
  Painter->setBrush(Qt::NoBrush);
  Painter->drawRect(Rect.adjusted(0, 0, -1, -1));
  Painter->restore();
}

bool ShowsFocus(const QStyleOption* Option) {
  return Option && (Option->state & QStyle::State_HasFocus) && (Option->state & QStyle::State_KeyboardFocusChange);
}

}  // namespace

TSkinStyle::TSkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void TSkinStyle::drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                               const QWidget* Widget) const {
  // A box sits on the content colour (a check box in a tree or a list
  // draws through this one too). Where the window colour's shade hardly
  // stands out from it (a skin of dark content), an unticked box would not
  // be seen: its frame then takes the colour halfway between the content
  // and its text. A radio button's ring is drawn in a shade of the window
  // colour too, and is framed so as well.
  if ((Element == PE_IndicatorCheckBox || Element == PE_IndicatorRadioButton) && Option) {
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
  // Fusion marks the focus with a frame of the highlight colour at a third
  // of its strength: on a check box, a radio button or a list's current
  // item it hardly shows. The mark is a line of one pixel, shown after a
  // key moved the focus as Fusion's is, in a colour of the palette that
  // stands out from what it is drawn on (an item's highlight included).
  if (Element == PE_FrameFocusRect && Option) {
    if (!(Option->state & State_KeyboardFocusChange)) return;
    // An item stands on its highlight or on the view's base, whatever
    // colour the view names.
    const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(Option);
    const QColor background = Option->state & State_Item
                                   ? Option->palette.color(Option->state & State_Selected ? QPalette::Highlight
                                                                                          : QPalette::Base)
                               : focus && focus->backgroundColor.isValid() ? focus->backgroundColor
                                                                           : Option->palette.color(QPalette::Window);
    DrawFocusMark(Painter, Option->rect, FocusColour(Option->palette, background));
    return;
  }
  QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
}

void TSkinStyle::drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                             const QWidget* Widget) const {
  QProxyStyle::drawControl(Element, Option, Painter, Widget);
  if (!ShowsFocus(Option)) return;
  // Fusion shows a focused push button only by the default button's
  // outline, which the default button has without the focus too: the
  // button is marked inside its face, in its text's colour.
  if (Element == CE_PushButton) {
    DrawFocusMark(Painter, subElementRect(SE_PushButtonFocusRect, Option, Widget),
                  FocusColour(Option->palette, Option->palette.color(QPalette::Button), QPalette::ButtonText));
    return;
  }
  // Fusion marks a focused tab bar's current tab with its faint frame.
  if (Element == CE_TabBarTabLabel) {
    DrawFocusMark(Painter, Option->rect.adjusted(3, 3, -3, -3),
                  FocusColour(Option->palette, Option->palette.color(QPalette::Window), QPalette::WindowText));
    return;
  }
  // A list, a tree or a text view with the focus but no current item to
  // frame (or a text that shows no caret) shows nothing of it under Fusion:
  // its frame takes the focus colour.
  // It replaces Fusion's outline, a shade of the window colour, so it
  // stands out from that shade.
  if (Element == CE_ShapedFrame && qobject_cast<const QAbstractScrollArea*>(Widget))
    DrawFocusMark(Painter, Option->rect,
                  FocusColour(Option->palette, FusionOutline(Option->palette), QPalette::WindowText));
}

void TSkinStyle::drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                                    const QWidget* Widget) const {
  QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
  if (!ShowsFocus(Option)) return;
  // A drop-down list and a tool button with the focus: marked inside, as a
  // push button is. An editable drop-down shows its caret instead.
  QRect mark;
  if (Control == CC_ComboBox) {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(Option);
    if (!combo || combo->editable) return;
    mark = subControlRect(CC_ComboBox, Option, SC_ComboBoxEditField, Widget).adjusted(-1, 1, 1, -1);
  } else if (Control == CC_ToolButton) {
    mark = Option->rect.adjusted(2, 2, -2, -2);
  } else if (Control == CC_Slider) {
    // Round the track and its handle, on the window colour.
    DrawFocusMark(Painter, Option->rect,
                  FocusColour(Option->palette, Option->palette.color(QPalette::Window), QPalette::WindowText));
    return;
  } else {
    return;
  }
  DrawFocusMark(Painter, mark,
                FocusColour(Option->palette, Option->palette.color(QPalette::Button), QPalette::ButtonText));
}

void TSkinStyle::polish(QWidget* Widget) {
  QProxyStyle::polish(Widget);
  // Qt repaints a view's contents when it gains or loses the focus, not its
  // frame.
  if (qobject_cast<QAbstractScrollArea*>(Widget)) Widget->installEventFilter(this);
}

void TSkinStyle::unpolish(QWidget* Widget) {
  if (qobject_cast<QAbstractScrollArea*>(Widget)) Widget->removeEventFilter(this);
  QProxyStyle::unpolish(Widget);
}

bool TSkinStyle::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut)
    if (auto* area = qobject_cast<QAbstractScrollArea*>(Watched)) area->update();
  return QProxyStyle::eventFilter(Watched, Event);
}
