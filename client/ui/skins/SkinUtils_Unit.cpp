/*
 * Reads colours from the "UserSkin" painter. It falls back to clDefault, or to the application
 * palette, when there is no painter or no value. It also picks text and link colours that keep a
 * contrast ratio against their background. ReadableOn is the shared chooser: ApplyContentColors
 * and ReadableLinkColor hand it ordered candidates, while ReadableShade searches blends of two
 * colours instead.
 */
#include "SkinUtils_Unit.h"

#include <QApplication>
#include <QWidget>

TSkinEngine* GetUserSkin() { return TSkinEngine::UserSkin(); }

const TSkinElement* GetSkinElement(const QString& ElementName) {
  TSkinEngine* skin = GetUserSkin();
  return skin ? skin->FindElement(ElementName) : nullptr;
}

TColor GetSkinElementColor(const QString& ElementName, const QString& PropertyName) {
  TSkinEngine* skin = GetUserSkin();
  return skin ? skin->GetElementColor(ElementName, PropertyName) : clDefault;
}

// A null ColorObject gives clDefault, like a missing painter in the functions around it.
TColor GetSkinColorValue(const TSkinColor* ColorObject) { return ColorObject ? ColorObject->Value : clDefault; }

TColor GetSkinColor(const QString& ColorName) {
  TSkinEngine* skin = GetUserSkin();
  return skin ? skin->GetColor(ColorName) : clDefault;
}

TColor GetHyperLinkTextColor() {
  return GetSkinElementColor(QStringLiteral("Editors"), QStringLiteral("HyperLinkTextColor"));
}

QColor GetContentTextColor() {
  const QColor color = TColorToQColor(GetSkinColor(QStringLiteral("ContentTextColor")));
  // An unset theme colour converts to an invalid QColor, which selects the palette's text colour.
  return color.isValid() ? color : QApplication::palette().color(QPalette::Text);
}

QColor GetContentColor() {
  const QColor color = TColorToQColor(GetSkinColor(QStringLiteral("ContentColor")));
  return color.isValid() ? color : QColor(Qt::white);
}

void ApplyContentColors(QWidget* Control, const QColor& Background) {
  QPalette palette = Control->palette();
  const QColor content = Background.isValid() ? Background : GetContentColor();
  const QPalette& application = QApplication::palette();
  const QColor text = ReadableOn(content, {GetContentTextColor(), application.color(QPalette::Text),
                                           application.color(QPalette::WindowText)});
  // Active and Inactive get both colours. Disabled gets only the background, so disabled text
  // keeps the palette's own disabled colour.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, content);
    palette.setColor(group, QPalette::WindowText, text);
  }
  palette.setColor(QPalette::Disabled, QPalette::Window, content);
  Control->setPalette(palette);
  // Without autofill the widget would not paint its Window colour behind its children.
  Control->setAutoFillBackground(true);
}

// Invalid candidates are skipped, and with none valid the result is an invalid QColor. Below
// 4.5:1, a later candidate replaces the best only with a strictly higher ratio, so on ties the
// earlier one is kept.
QColor ReadableOn(const QColor& Background, std::initializer_list<QColor> Candidates) {
  QColor best;
  double bestRatio = 0;
  for (const QColor& candidate : Candidates) {
    if (!candidate.isValid()) continue;
    const double ratio = SkinContrastRatio(candidate, Background);
    if (ratio >= 4.5) return candidate;
    if (ratio > bestRatio) {
      best = candidate;
      bestRatio = ratio;
    }
  }
  return best;
}

QColor ReadableLinkColor(const QWidget* Control) {
  // What it is drawn on: the colour of the nearest parent that fills its
  // background (the control's own palette may still be the last theme's
  // while its window was hidden).
  QColor ground = Control->palette().color(QPalette::Active, QPalette::Window);
  // The first ancestor that fills its background, or the top-level window, decides the ground,
  // read through that ancestor's own background role.
  for (const QWidget* parent = Control->parentWidget(); parent; parent = parent->parentWidget())
    if (parent->autoFillBackground() || parent->isWindow()) {
      ground = parent->palette().color(QPalette::Active, parent->backgroundRole());
      break;
    }
  const QPalette& palette = Control->palette();
  return ReadableOn(ground, {TColorToQColor(GetHyperLinkTextColor()), palette.color(QPalette::Active, QPalette::Link),
                             palette.color(QPalette::Active, QPalette::WindowText)});
}

QColor ReadableShade(const QColor& Colour, const QColor& Toward, const QColor& Background) {
  for (int tenth = 0; tenth < 10; ++tenth) {
    // Integer blend. For example, red 200 moving toward red 0 at tenth 3 gives 200 + (0 - 200) * 3
    // / 10 = 140. Tenth 0 is Colour itself and tenth 9 is nine tenths of the way.
    const auto mix = [tenth](int From, int To) { return From + (To - From) * tenth / 10; };
    const QColor shade(mix(Colour.red(), Toward.red()), mix(Colour.green(), Toward.green()),
                       mix(Colour.blue(), Toward.blue()));
    // A tenth above the bar: what a list draws its rows on varies by a
    // shade from its base.
    if (SkinContrastRatio(shade, Background) >= 4.6) return shade;
  }
  // Reached only after all ten shades fall below 4.6.
  return Toward;
}
