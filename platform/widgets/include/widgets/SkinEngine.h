// The skin engine: the one "UserSkin" painter through which every skinnable
// control of a program paints.
//
// A skin controller makes the engine (one at a time); while it lives,
// TSkinEngine::UserSkin() answers it. Loading a skin and changing its
// colours take effect on the application (the Fusion style, the skin's
// palette and its style sheet) when the outermost update ends, or at once
// outside an update. Without a QApplication only the colours are kept.
// The style frames a check box so that it stands out from the content
// colour (kSkinFrameContrast) under every skin, dark content included, and
// marks the focused control in a colour that stands out from its ground
// (kSkinFocusContrast).
#pragma once

#include <QByteArrayView>
#include <QString>

#include "widgets/SkinData.h"

class QColor;

// How far two colours stand apart: the ratio of their relative luminances
// (each plus 0.05), from 1 (the same) to 21 (black and white).
double SkinContrastRatio(const QColor& A, const QColor& B);
// What a check box's frame stands out from the content colour by, at least.
constexpr double kSkinFrameContrast = 2.0;
// What the mark of the focused control stands out from what it is drawn on
// by, at least.
constexpr double kSkinFocusContrast = 3.0;

class TSkinEngine {
 public:
  static constexpr const char* UserSkinName = "UserSkin";

  TSkinEngine();
  TSkinEngine(const TSkinEngine&) = delete;
  TSkinEngine& operator=(const TSkinEngine&) = delete;
  ~TSkinEngine();

  // The painter registered under Name: the engine for "UserSkin" while one
  // lives, else null.
  static TSkinEngine* FindPainter(const QString& Name);
  static TSkinEngine* UserSkin() { return FindPainter(QLatin1String(UserSkinName)); }

  // Loads the skin SkinName from Data when Data is skin data whose header
  // names exactly that skin; otherwise answers False and keeps the skin.
  bool LoadFromData(QByteArrayView Data, const QString& SkinName);

  // The loaded skin's name; empty before the first load.
  const QString& SkinName() const { return Skin.Name; }
  const TSkinData& Data() const { return Skin; }

  const TSkinColor* FindColor(const QString& ColorName) const { return Skin.FindColor(ColorName); }
  const TSkinElement* FindElement(const QString& ElementName) const { return Skin.FindElement(ElementName); }
  // clDefault when the skin lacks it.
  TColor GetColor(const QString& ColorName) const;
  TColor GetElementColor(const QString& ElementName, const QString& PropertyName) const;
  void SetColor(const QString& ColorName, TColor Value);

  void BeginUpdate() { ++UpdateCount; }
  void EndUpdate();

 private:
  void Changed();
  void ApplyToApplication();

  TSkinData Skin;
  int UpdateCount = 0;
  bool Dirty = false;
  bool StyleSet = false;
  QString AppliedStyleSheet;
};
