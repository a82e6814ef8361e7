#include "SkinUtils_Unit.h"

#include <QApplication>

TSkinEngine* GetUserSkin() { return TSkinEngine::UserSkin(); }

const TSkinElement* GetSkinElement(const QString& ElementName) {
  TSkinEngine* skin = GetUserSkin();
  return skin ? skin->FindElement(ElementName) : nullptr;
}

TColor GetSkinElementColor(const QString& ElementName, const QString& PropertyName) {
  TSkinEngine* skin = GetUserSkin();
  return skin ? skin->GetElementColor(ElementName, PropertyName) : clDefault;
}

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
  return color.isValid() ? color : QApplication::palette().color(QPalette::Text);
}
