/*
 * Translates between the stored form and the plain current value: SetValue decodes the hex codes
 * and applies ScrambleStringCopy with Key, and GetValue applies it to the current text and
 * hex-encodes the result.
 */
#include "TEncryptedPrefParameter_Unit.h"

#include "CryptUtils_Unit.h"

TEncryptedPrefParameter::TEncryptedPrefParameter(const QString& Name, const QString& Key, const QString& Default)
    : TPrefParameter(Name, Default, pvtString), Key(Key) {}

void TEncryptedPrefParameter::SetValue(const QVariant& Value) {
  SetAsString(ScrambleStringCopy(HexCodesToStr(Value.toString()), Key));
}

void TEncryptedPrefParameter::GetValue(QVariant& Value) const {
  Value = StrToHexCodes(ScrambleStringCopy(Current.AsString(), Key));
}
