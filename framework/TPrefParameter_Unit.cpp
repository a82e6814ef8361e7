/*
 * Implements typed preference values and parameters. TPrefValue pins a kind and converts each
 * incoming variant to that kind's canonical form, so reads and comparisons see one representation.
 * Typed reads raise when the requested kind differs. A parameter keeps current, default and saved
 * copies. Edits touch only the current copy, IsModified compares it with the saved copy, and
 * MarkSaved copies it across.
 */
#include "TPrefParameter_Unit.h"

#include "com/OleVariant.h"

namespace {

[[noreturn]] void RaiseInvalid() { throw EPreferencesError(QStringLiteral("The requested paramater is invalid.")); }

// The value as its kind holds it.
QVariant Canonical(TPrefValueType Kind, const QVariant& Value) {
  switch (Kind) {
    case pvtInteger: return QVariant(Value.toInt());
    case pvtInt64: return QVariant(Value.toLongLong());
    case pvtString: return QVariant(Value.toString());
    case pvtFloat:
      if (Value.typeId() == qMetaTypeId<OleDate>()) return Value;
      return VarFromDate(Value.toDouble());
    case pvtBoolean: return QVariant(Value.toBool());
  }
  RaiseInvalid();
}

}  // namespace

// Converting in the constructor means, for example, that a string default "5" for an Integer value
// is held as 5.
TPrefValue::TPrefValue(TPrefValueType Kind, const QVariant& Value) : Kind(Kind), Value(Canonical(Kind, Value)) {}

void TPrefValue::CheckType(TPrefValueType Kind) const {
  if (Kind != this->Kind) RaiseInvalid();
}

std::int32_t TPrefValue::AsInteger() const {
  CheckType(pvtInteger);
  return Value.toInt();
}

std::int64_t TPrefValue::AsInt64() const {
  CheckType(pvtInt64);
  return Value.toLongLong();
}

QString TPrefValue::AsString() const {
  CheckType(pvtString);
  return Value.toString();
}

double TPrefValue::AsFloat() const {
  CheckType(pvtFloat);
  return Value.value<OleDate>().Value;
}

bool TPrefValue::AsBoolean() const {
  CheckType(pvtBoolean);
  return Value.toBool();
}

// The kind never changes after construction; a call with another kind raises and leaves the value
// untouched.
void TPrefValue::SetValue(TPrefValueType Kind, const QVariant& Value) {
  CheckType(Kind);
  this->Value = Canonical(Kind, Value);
}

void TPrefValue::GetValue(TPrefValueType Kind, QVariant& Value) const {
  CheckType(Kind);
  Value = this->Value;
}

bool TPrefValue::SameValue(const TPrefValue& Other) const {
  if (Kind != Other.Kind) return false;
  switch (Kind) {
    case pvtInteger: return Value.toInt() == Other.Value.toInt();
    case pvtInt64: return Value.toLongLong() == Other.Value.toLongLong();
    // Text compares unit by unit, so that case changes count.
    case pvtString: return Value.toString() == Other.Value.toString();
    case pvtFloat: return Value.value<OleDate>().Value == Other.Value.value<OleDate>().Value;
    case pvtBoolean: return Value.toBool() == Other.Value.toBool();
  }
  return false;
}

// All three copies start at the default, so a new parameter reports not modified.
TPrefParameter::TPrefParameter(const QString& Name, const QVariant& Default, TPrefValueType Kind)
    : Current(Kind, Default), Default(Kind, Default), Saved(Kind, Default), Name(Name), Kind(Kind) {}

void TPrefParameter::SetValue(const QVariant& Value) { Current.SetValue(Kind, Value); }

void TPrefParameter::GetValue(QVariant& Value) const { Current.GetValue(Kind, Value); }

void TPrefParameter::SetAsInteger(std::int32_t Value) { Current.SetValue(pvtInteger, Value); }
void TPrefParameter::SetAsInt64(std::int64_t Value) { Current.SetValue(pvtInt64, QVariant::fromValue<qint64>(Value)); }
void TPrefParameter::SetAsString(const QString& Value) { Current.SetValue(pvtString, Value); }
void TPrefParameter::SetAsFloat(double Value) { Current.SetValue(pvtFloat, VarFromDate(Value)); }
void TPrefParameter::SetAsBoolean(bool Value) { Current.SetValue(pvtBoolean, Value); }
