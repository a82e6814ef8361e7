// Colours of the active theme, read from the "UserSkin" painter. Colour
// results are TColor values (0x00BBGGRR), clDefault when the painter, the
// element or the colour is missing.
#pragma once

#include <QColor>
#include <QString>

#include <initializer_list>

#include "widgets/SkinData.h"
#include "widgets/SkinEngine.h"

class QWidget;

// The painter registered as "UserSkin", or null.
TSkinEngine* GetUserSkin();
// An element of the user skin, or null.
const TSkinElement* GetSkinElement(const QString& ElementName);
TColor GetSkinElementColor(const QString& ElementName, const QString& PropertyName);
TColor GetSkinColorValue(const TSkinColor* ColorObject);
// A named colour of the user skin ("ContentColor").
TColor GetSkinColor(const QString& ColorName);
// The colour of link-styled labels.
TColor GetHyperLinkTextColor();
// The colour of text on the theme's content colour: its "ContentTextColor",
// else the application palette's text colour (a dark frame's window text
// would not read there).
QColor GetContentTextColor();
// The theme's "ContentColor", white without one.
QColor GetContentColor();
// Paints Control's own background in Background (the content colour when
// invalid) with its texts in the content text colour, or in the palette's
// text or window text where that one would not read there: a panel of
// content in a frame-coloured window (a dialog's header, the About box, a
// wizard's start page).
void ApplyContentColors(QWidget* Control, const QColor& Background = QColor());
// Of the colours offered, in order, the first that reads at 4.5:1 on
// Background; else the one that stands out most from it.
QColor ReadableOn(const QColor& Background, std::initializer_list<QColor> Candidates);
// Colour, moved toward Toward in tenths just far enough to read at 4.5:1 on
// Background with a little to spare (Toward itself when no shade between
// does): a gray that marks a row apart and still reads.
QColor ReadableShade(const QColor& Colour, const QColor& Toward, const QColor& Background);
// The colour a link of Control reads in where it stands: the skin's link
// colour (chosen for the content) where it reads at 4.5:1 on the
// background Control's parents paint, else the palette's link colour, else
// its text colour (on a dark frame). The enabled colours are weighed, also
// while Control is disabled.
QColor ReadableLinkColor(const QWidget* Control);

// TColorToQColor (clDefault gives an invalid QColor) comes with SkinData.h.
