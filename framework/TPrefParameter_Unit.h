// One preference: a named, typed value with its default and the value last
// loaded or saved, so that only changes are written.
#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <stdexcept>

// The numbering of the settings tree's value kinds.
enum TPrefValueType { pvtInteger = 0, pvtInt64 = 1, pvtString = 2, pvtFloat = 3, pvtBoolean = 4 };

// A failure of the preferences (wrong kind, unknown name); the message is
// the one the user sees.
class EPreferencesError : public std::runtime_error {
 public:
  explicit EPreferencesError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};

class TPrefValue {
 public:
  TPrefValue(TPrefValueType Kind, const QVariant& Value);

  TPrefValueType GetValueType() const { return Kind; }
  // Raises "The requested paramater is invalid." when Kind differs.
  void CheckType(TPrefValueType Kind) const;

  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  QString AsString() const;
  double AsFloat() const;
  bool AsBoolean() const;

  // A Float is held as a date-time variant; a plain double is accepted too.
  void SetValue(TPrefValueType Kind, const QVariant& Value);
  void GetValue(TPrefValueType Kind, QVariant& Value) const;

  bool SameValue(const TPrefValue& Other) const;

 private:
  TPrefValueType Kind;
  QVariant Value;
};

class TPrefParameter {
 public:
  TPrefParameter(const QString& Name, const QVariant& Default, TPrefValueType Kind);
  TPrefParameter(const TPrefParameter&) = delete;
  TPrefParameter& operator=(const TPrefParameter&) = delete;
  virtual ~TPrefParameter() = default;

  // The current value from its stored and transport form, and back.
  virtual void SetValue(const QVariant& Value);
  virtual void GetValue(QVariant& Value) const;

  // Typed setters of the current (plain) value; the kind is checked.
  void SetAsInteger(std::int32_t Value);
  void SetAsInt64(std::int64_t Value);
  void SetAsString(const QString& Value);
  void SetAsFloat(double Value);
  void SetAsBoolean(bool Value);

  const TPrefValue& GetCurrent() const { return Current; }
  const TPrefValue& GetDefault() const { return Default; }
  const QString& GetName() const { return Name; }
  TPrefValueType GetValueType() const { return Kind; }

  bool IsModified() const { return !Current.SameValue(Saved); }
  void MarkSaved() { Saved = Current; }

 protected:
  TPrefValue Current;
  TPrefValue Default;
  TPrefValue Saved;
  QString Name;
  TPrefValueType Kind;
};
