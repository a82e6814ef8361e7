// Colours of the active theme, read from the "UserSkin" painter. Colour
// results are TColor values (0x00BBGGRR), clDefault when the painter, the
// element or the colour is missing.
#pragma once

#include <QColor>
#include <QString>

#include "widgets/SkinData.h"
#include "widgets/SkinEngine.h"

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

// TColorToQColor (clDefault gives an invalid QColor) comes with SkinData.h.
