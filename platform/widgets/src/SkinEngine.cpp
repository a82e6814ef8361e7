/*
 * Holds a skin's colours, palette entries and style sheet, and pushes them into the running
 * QApplication. Loading data, setting a colour or closing the outermost update batch marks the
 * engine dirty; when no batch is open, it applies at once. Applying installs TSkinStyle the first
 * time, then builds a palette from that style's standard palette overlaid with the skin's entries.
 * The style sheet is set only when it differs from the one last applied. The most recently
 * constructed engine is the one FindPainter returns for the user skin name.
 */
#include "widgets/SkinEngine.h"

#include <QApplication>
#include <QColor>

#include <algorithm>
#include <cmath>

#include "SkinStyle.h"

namespace {

TSkinEngine* g_userSkin = nullptr;

// Linearises each sRGB channel (a small linear segment below 0.03928, a power curve of 2.4 above
// it) and weights them by how bright each looks, so white gives 1 and black gives 0.
double RelativeLuminance(const QColor& Color) {
  const auto channel = [](double Value) {
    return Value <= 0.03928 ? Value / 12.92 : std::pow((Value + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = Color.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

}  // namespace

double SkinContrastRatio(const QColor& A, const QColor& B) {
  const double a = RelativeLuminance(A), b = RelativeLuminance(B);
  // The lighter luminance over the darker, each plus 0.05, so the order of the arguments does not
  // matter: white on black gives 1.05 / 0.05 = 21, and any colour against itself gives 1.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Each new engine takes over the global slot, so FindPainter answers the one built last.
TSkinEngine::TSkinEngine() { g_userSkin = this; }

TSkinEngine::~TSkinEngine() {
  // Clears the slot only while it still points here, so destroying an older engine leaves a newer
  // one registered.
  if (g_userSkin == this) g_userSkin = nullptr;
}

TSkinEngine* TSkinEngine::FindPainter(const QString& Name) {
  return Name == QLatin1String(UserSkinName) ? g_userSkin : nullptr;
}

bool TSkinEngine::LoadFromData(QByteArrayView Data, const QString& SkinName) {
  QString name;
  // The header's name must equal SkinName exactly; an empty SkinName is refused before anything is
  // read.
  if (SkinName.isEmpty() || !ReadSkinHeader(Data, &name) || name != SkinName) return false;
  if (!ReadSkinData(Data, Skin)) return false;
  Changed();
  return true;
}

TColor TSkinEngine::GetColor(const QString& ColorName) const {
  const TSkinColor* color = FindColor(ColorName);
  return color ? color->Value : clDefault;
}

TColor TSkinEngine::GetElementColor(const QString& ElementName, const QString& PropertyName) const {
  const TSkinElement* element = FindElement(ElementName);
  const TSkinColor* property = element ? element->FindProperty(PropertyName) : nullptr;
  return property ? property->Value : clDefault;
}

void TSkinEngine::SetColor(const QString& ColorName, TColor Value) {
  Skin.SetColor(ColorName, Value);
  Changed();
}

void TSkinEngine::EndUpdate() {
  // A call with no batch open leaves the count at zero instead of going negative; the skin is
  // applied only when the outermost batch closes with a change pending.
  if (UpdateCount > 0 && --UpdateCount == 0 && Dirty) ApplyToApplication();
}

void TSkinEngine::Changed() {
  Dirty = true;
  if (UpdateCount == 0) ApplyToApplication();
}

void TSkinEngine::ApplyToApplication() {
  Dirty = false;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Dirty is already cleared, so a change made without a QApplication (only a core application) or
  // under an unnamed skin is dropped, not kept for later.
  if (!app || Skin.Name.isEmpty()) return;
  if (!StyleSet) {
    QApplication::setStyle(new TSkinStyle);
    StyleSet = true;
  }
  QPalette palette = QApplication::style()->standardPalette();
  for (const TSkinPaletteEntry& entry : Skin.Palette) palette.setColor(entry.Group, entry.Role, entry.Color);
  QApplication::setPalette(palette);
  if (Skin.StyleSheet != AppliedStyleSheet) {
    app->setStyleSheet(Skin.StyleSheet);
    AppliedStyleSheet = Skin.StyleSheet;
  }
}
