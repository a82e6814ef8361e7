// Skin data: the themes the skin engine paints with.
//
// A skin is a little-endian header followed by UTF-8 text:
//   int32 6, the six bytes "dxSkin", float64 format version 1.03,
//   int32 n and n bytes of the skin name in Windows-1252;
// then one setting a line:
//   palette.<role>=#RRGGBB             (QPalette role, all colour groups)
//   palette.<group>.<role>=#RRGGBB     (Active, Inactive or Disabled only)
//   color.<Name>=#RRGGBB               (a named skin colour, "ContentColor")
//   element.<Element>.<Property>=#RRGGBB  ("Editors.HyperLinkTextColor")
//   style=<text>                       (style-sheet lines, joined in order)
// Empty lines and lines starting with "#" are skipped. Every length is
// checked against the size of the data; data that does not follow this
// form is refused whole.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

#include <cstdint>

// A colour as the system keeps it: 0x00BBGGRR.
using TColor = std::uint32_t;
// The colour of a thing a skin does not have.
constexpr TColor clDefault = 0x20000000;

// clDefault (or any value that is not 0x00BBGGRR) gives an invalid QColor.
QColor TColorToQColor(TColor Color);
// An invalid QColor gives clDefault; alpha is dropped.
TColor QColorToTColor(const QColor& Color);

constexpr double SKIN_FORMAT_VERSION = 1.03;

struct TSkinColor {
  QString Name;
  TColor Value = clDefault;
};

struct TSkinElement {
  QString Name;
  QList<TSkinColor> Properties;

  const TSkinColor* FindProperty(const QString& PropertyName) const;
};

struct TSkinPaletteEntry {
  QPalette::ColorGroup Group = QPalette::All;
  QPalette::ColorRole Role = QPalette::Window;
  QColor Color;
};

struct TSkinData {
  QString Name;
  QList<TSkinPaletteEntry> Palette;
  QList<TSkinColor> Colors;
  QList<TSkinElement> Elements;
  QString StyleSheet;

  const TSkinColor* FindColor(const QString& ColorName) const;
  const TSkinElement* FindElement(const QString& ElementName) const;
  // Replaces the colour's value, or adds the colour.
  void SetColor(const QString& ColorName, TColor Value);
};

// Whether Data starts with a skin header; its skin name and the header's
// size in bytes when it does.
bool ReadSkinHeader(QByteArrayView Data, QString* Name = nullptr, qsizetype* HeaderSize = nullptr);
// The header of a skin called Name.
QByteArray SkinHeader(const QString& Name);
// Reads a whole skin. False, with the reason in Error, for data that is
// not a skin or has a line out of form; Skin is then left as it was.
bool ReadSkinData(QByteArrayView Data, TSkinData& Skin, QString* Error = nullptr);
