// The settings tree: named keys holding named, typed values. A plain data
// structure that knows nothing of files; see TXMLAppRegistryManager_Unit.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <mutex>

#include "TBaseTreeNode_Unit.h"

// True when XML 1.0 can hold every character of Text: no control character
// other than tab, line feed and carriage return, no U+FFFE or U+FFFF and no
// lone surrogate. The settings file is XML, so names and texts that fail
// this are refused where they enter (E_INVALIDARG), never written.
bool IsXmlText(const QString& Text);

// A key or value name as names compare: a to z as A to Z, all else as it is.
QString FoldedRegistryName(const QString& Name);

enum TRegistryValueType { rvtInteger = 0, rvtInt64 = 1, rvtString = 2, rvtFloat = 3, rvtBoolean = 4, rvtBinary = 5 };

enum TRegistryReadResult { rrrRead = 0, rrrKeyNotFound = 1, rrrValueNotFound = 2, rrrWrongType = 3 };

class TAbstractRegistryValue {
 public:
  explicit TAbstractRegistryValue(const QString& Name) : Name(Name) {}
  TAbstractRegistryValue(const TAbstractRegistryValue&) = delete;
  TAbstractRegistryValue& operator=(const TAbstractRegistryValue&) = delete;
  virtual ~TAbstractRegistryValue() = default;

  virtual TRegistryValueType GetValueType() const = 0;

  QString Name;
};

class TBaseVariantRegistryValue : public TAbstractRegistryValue {
 public:
  using TAbstractRegistryValue::TAbstractRegistryValue;
  virtual QVariant GetAsVariant() const = 0;
};

// One scalar kind: its stored C++ type and its kind number.
template <typename T, TRegistryValueType Kind>
class TScalarRegistryValue : public TBaseVariantRegistryValue {
 public:
  static constexpr TRegistryValueType ValueKind = Kind;

  TScalarRegistryValue(const QString& Name, const T& Value) : TBaseVariantRegistryValue(Name), Value(Value) {}
  TRegistryValueType GetValueType() const override { return Kind; }
  QVariant GetAsVariant() const override { return QVariant::fromValue(Value); }

  T Value;
};

using TIntRegistryValue = TScalarRegistryValue<std::int32_t, rvtInteger>;
using TInt64RegistryValue = TScalarRegistryValue<std::int64_t, rvtInt64>;
using TStringRegistryValue = TScalarRegistryValue<QString, rvtString>;
using TFloatRegistryValue = TScalarRegistryValue<double, rvtFloat>;
using TBooleanRegistryValue = TScalarRegistryValue<bool, rvtBoolean>;

class TBinaryRegistryValue : public TAbstractRegistryValue {
 public:
  // Copies Size bytes of Data when Data is given, else starts empty.
  TBinaryRegistryValue(const QString& Name, const void* Data, std::int32_t Size);
  TRegistryValueType GetValueType() const override { return rvtBinary; }

  void SetData(const void* Data, std::int32_t Size);
  void ClearData() { Bytes.clear(); }

  const char* Data() const { return Bytes.isEmpty() ? nullptr : Bytes.constData(); }
  std::int32_t Size() const { return static_cast<std::int32_t>(Bytes.size()); }
  const QByteArray& GetBytes() const { return Bytes; }

 private:
  QByteArray Bytes;
};

class TAppRegistryKey : public TBaseTreeNode {
 public:
  explicit TAppRegistryKey(const QString& Name, TAppRegistryKey* ParentKey = nullptr);
  ~TAppRegistryKey() override;

  QString Name;

  TAbstractRegistryValue* FindValue(const QString& Name) const;
  TAppRegistryKey* FindSubKey(const QString& Name) const;
  int GetValueCount() const { return static_cast<int>(Values.size()); }
  TAbstractRegistryValue* GetValue(int Index) const { return Values.at(Index); }
  bool DeleteValue(const QString& Name);
  TRegistryReadResult FindTypedValue(const QString& Name, TRegistryValueType Kind,
                                     TAbstractRegistryValue*& Value) const;

  // A read sets Value only when it answers rrrRead.
  TRegistryReadResult ReadInteger(const QString& Name, std::int32_t& Value) const;
  TRegistryReadResult ReadInt64(const QString& Name, std::int64_t& Value) const;
  TRegistryReadResult ReadString(const QString& Name, QString& Value) const;
  TRegistryReadResult ReadFloat(const QString& Name, double& Value) const;
  TRegistryReadResult ReadBoolean(const QString& Name, bool& Value) const;

  // A write replaces the first value of that name in place when it has the
  // same kind; a value of another kind is freed and the new one appended.
  // Each answers 0, or E_INVALIDARG and changes nothing for a name or text
  // that fails IsXmlText.
  std::uint32_t WriteInteger(const QString& Name, std::int32_t Value);
  std::uint32_t WriteInt64(const QString& Name, std::int64_t Value);
  std::uint32_t WriteString(const QString& Name, const QString& Value);
  std::uint32_t WriteFloat(const QString& Name, double Value);
  std::uint32_t WriteBoolean(const QString& Name, bool Value);
  std::uint32_t WriteBinary(const QString& Name, const void* Data, std::int32_t Size);

 private:
  template <typename TValue>
  TRegistryReadResult ReadScalar(const QString& Name, decltype(TValue::Value)& Value) const;
  template <typename TValue>
  std::uint32_t WriteScalar(const QString& Name, const decltype(TValue::Value)& Value);
  void AppendValue(TAbstractRegistryValue* Value);

  QList<TAbstractRegistryValue*> Values;
  // The values by name (folded as names compare), so that a key of many
  // values reads and writes in constant time per value.
  QHash<QString, TAbstractRegistryValue*> ValuesByName;
};

// Every key and value of the application's registries is read and written
// under this lock (threads other than the main one change preferences while
// the main thread saves the window's state); a walk over a whole registry,
// as a save's, holds it throughout.
std::recursive_mutex& AppRegistryLock();

class TApplicationRegistry {
 public:
  TApplicationRegistry() = default;
  TApplicationRegistry(const TApplicationRegistry&) = delete;
  TApplicationRegistry& operator=(const TApplicationRegistry&) = delete;
  ~TApplicationRegistry() { Clear(); }

  // The key of a backslash-separated path; OpenKey creates what is missing.
  TAppRegistryKey* OpenKey(const QString& Path);
  TAppRegistryKey* FindKey(const QString& Path) const;

  const QList<TAppRegistryKey*>& GetRootKeys() const { return RootKeys; }
  // The sub-keys of Key, or the root keys when Key is none.
  QList<TAppRegistryKey*> GetSubKeys(const TAppRegistryKey* Key) const;
  void Clear();

  // Reads answer rrrKeyNotFound when the key path does not exist.
  TRegistryReadResult ReadInteger(const QString& KeyPath, const QString& ValueName, std::int32_t& Value) const;
  TRegistryReadResult ReadString(const QString& KeyPath, const QString& ValueName, QString& Value) const;
  TRegistryReadResult ReadBoolean(const QString& KeyPath, const QString& ValueName, bool& Value) const;
  // 0, or E_INVALIDARG (nothing created or changed) for a path, name or text
  // that fails IsXmlText.
  std::uint32_t WriteInteger(const QString& KeyPath, const QString& ValueName, std::int32_t Value);
  std::uint32_t WriteString(const QString& KeyPath, const QString& ValueName, const QString& Value);
  std::uint32_t WriteBoolean(const QString& KeyPath, const QString& ValueName, bool Value);

 private:
  TAppRegistryKey* Walk(const QString& Path, bool Create) const;

  QList<TAppRegistryKey*> RootKeys;
};
