// A String preference that is stored scrambled with a key, as hex codes;
// its current value is always the plain text.
#pragma once

#include "TPrefParameter_Unit.h"

class TEncryptedPrefParameter : public TPrefParameter {
 public:
  TEncryptedPrefParameter(const QString& Name, const QString& Key, const QString& Default);

  // Value is the stored form: hex codes of the scrambled text. Anything
  // that is not hex gives the empty text.
  void SetValue(const QVariant& Value) override;
  // The plain text scrambled, as hex codes.
  void GetValue(QVariant& Value) const override;

 private:
  QString Key;
};
