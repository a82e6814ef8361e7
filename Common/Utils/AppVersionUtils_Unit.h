// The running program's version and edition.
#pragma once

#include <QString>

struct TFileVersion {
  int Major = -1;
  int Minor = -1;
  int Release = -1;
  int Build = -1;
};

// All four parts are -1 when the program carries no version resource.
TFileVersion GetFileVersion();
// 10, 20 or 30 when the product name is FullTitle followed by that edition's
// word; 0 (no edition) otherwise.
int GetProductEdition(const QString& FullTitle);
QString EditionToStr(int Code);

// "major.minor.release", or "major.minor" when release is 0; empty without a
// version.
QString GetShortVersionString();
QString GetShortVersionString(const TFileVersion& Version);
// Format with the four parts in order for its "%d" fields; empty without a
// version.
QString FormatFileVersion(const QString& Format);
QString FormatFileVersion(const QString& Format, const TFileVersion& Version);
