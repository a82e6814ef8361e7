/*
 * Keeps the settings tree in memory as keys hanging under parent keys or in the registry's root
 * list. Each key holds a list of typed values and a hash of those values by folded name. Every
 * public read and write takes one process-wide recursive lock. It has to be recursive because
 * locked methods call each other: DeleteValue calls FindValue, and WriteScalar calls both. Names
 * compare with only a to z folded, and the same folding keys the hash, so a hash lookup and a scan
 * with SameName agree. Writes refuse any name or text that IsXmlText rejects before they change
 * anything.
 */
#include "TApplicationRegistry_Unit.h"

#include <mutex>
#include <type_traits>

#include "win/WinTypes.h"

namespace {

// E_INVALIDARG as the unsigned code the write methods return; callers see the same bit pattern.
constexpr std::uint32_t kInvalidArgument = static_cast<std::uint32_t>(E_INVALIDARG);


// Names compare without regard to the case of A to Z only.
bool SameName(const QString& a, const QString& b) {
  // Names of unequal length never match. Otherwise each UTF-16 unit is compared after a to z are
  // lifted by 32, so "key" equals "KEY" while an accented letter matches only itself.
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode(), y = b[i].unicode();
    if (x >= u'a' && x <= u'z') x -= 32;
    if (y >= u'a' && y <= u'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// A linear scan with SameName, used for the root keys, which have no hash of their own.
template <typename TKey>
TKey* FindByName(const QList<TKey*>& keys, const QString& name) {
  for (TKey* key : keys)
    if (SameName(key->Name, name)) return key;
  return nullptr;
}

}  // namespace

// The same folding as SameName, so two names that SameName calls equal give one hash key: "Width"
// and "WIDTH" both give "WIDTH".
QString FoldedRegistryName(const QString& Name) {
  QString folded = Name;
  for (QChar& c : folded)
    if (c.unicode() >= u'a' && c.unicode() <= u'z') c = QChar(c.unicode() - 32);
  return folded;
}

bool IsXmlText(const QString& Text) {
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i].unicode();
    // Tab, line feed and carriage return are the only code units below 0x20 that pass.
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    // A high surrogate must be followed by a low one, and the pair is skipped as one character. So
    // D83D DE00 passes, while a high surrogate at the end or a low surrogate on its own fails.
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 == Text.size() || !QChar::isLowSurrogate(Text[i + 1].unicode())) return false;
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return false;
    }
  }
  return true;
}

TBinaryRegistryValue::TBinaryRegistryValue(const QString& Name, const void* Data, std::int32_t Size)
    : TAbstractRegistryValue(Name) {
  SetData(Data, Size);
}

// A function-local static: it is made on first use and every caller shares the one instance.
std::recursive_mutex& AppRegistryLock() {
  static std::recursive_mutex lock;
  return lock;
}

void TBinaryRegistryValue::SetData(const void* Data, std::int32_t Size) {
  // A null Data or a Size of zero or less leaves the value empty instead of copying anything.
  if (Data && Size > 0) Bytes = QByteArray(static_cast<const char*>(Data), Size);
  else Bytes.clear();
}

TAppRegistryKey::TAppRegistryKey(const QString& Name, TAppRegistryKey* ParentKey)
    : TBaseTreeNode(ParentKey), Name(Name) {}

TAppRegistryKey::~TAppRegistryKey() {
  // Frees the key's own values under the lock; each value belongs to this key alone.
  const std::lock_guard Guard(AppRegistryLock());
  qDeleteAll(Values);
}

TAbstractRegistryValue* TAppRegistryKey::FindValue(const QString& Name) const {
  const std::lock_guard Guard(AppRegistryLock());
  // Looks up by the folded name, so the case of a to z does not matter; a missing name gives null.
  return ValuesByName.value(FoldedRegistryName(Name), nullptr);
}

// Takes no lock itself, because its callers already hold it. The list keeps insertion order, and
// the hash indexes the same object.
void TAppRegistryKey::AppendValue(TAbstractRegistryValue* Value) {
  Values.append(Value);
  ValuesByName.insert(FoldedRegistryName(Value->Name), Value);
}

TAppRegistryKey* TAppRegistryKey::FindSubKey(const QString& Name) const {
  const std::lock_guard Guard(AppRegistryLock());
  // A linear scan of the children. Each child is cast to a key, since Walk only ever makes keys
  // under keys.
  for (TBaseTreeNode* child : GetChildren()) {
    auto* key = static_cast<TAppRegistryKey*>(child);
    if (SameName(key->Name, Name)) return key;
  }
  return nullptr;
}

bool TAppRegistryKey::DeleteValue(const QString& Name) {
  const std::lock_guard Guard(AppRegistryLock());
  TAbstractRegistryValue* value = FindValue(Name);
  if (!value) return false;
  // Takes the value out of both the list and the hash before freeing it, so neither keeps a
  // pointer to freed memory.
  Values.removeOne(value);
  ValuesByName.remove(FoldedRegistryName(Name));
  delete value;
  return true;
}

TRegistryReadResult TAppRegistryKey::FindTypedValue(const QString& Name, TRegistryValueType Kind,
                                                    TAbstractRegistryValue*& Value) const {
  const std::lock_guard Guard(AppRegistryLock());
  TAbstractRegistryValue* found = FindValue(Name);
  if (!found) return rrrValueNotFound;
  // A value with this name but another kind answers rrrWrongType and does not touch Value.
  if (found->GetValueType() != Kind) return rrrWrongType;
  Value = found;
  return rrrRead;
}

template <typename TValue>
TRegistryReadResult TAppRegistryKey::ReadScalar(const QString& Name, decltype(TValue::Value)& Value) const {
  const std::lock_guard Guard(AppRegistryLock());
  TAbstractRegistryValue* found = nullptr;
  const TRegistryReadResult result = FindTypedValue(Name, TValue::ValueKind, found);
  // Value is set only on rrrRead, so a caller may preset a default before reading.
  if (result == rrrRead) Value = static_cast<TValue*>(found)->Value;
  return result;
}

template <typename TValue>
std::uint32_t TAppRegistryKey::WriteScalar(const QString& Name, const decltype(TValue::Value)& Value) {
  const std::lock_guard Guard(AppRegistryLock());
  if (!IsXmlText(Name)) return kInvalidArgument;
  // Strings are the only scalar kind whose content must also pass IsXmlText; numbers and booleans
  // are always writable.
  if constexpr (std::is_same_v<TValue, TStringRegistryValue>) {
    if (!IsXmlText(Value)) return kInvalidArgument;
  }
  TAbstractRegistryValue* found = FindValue(Name);
  // A value of the same kind is changed in place and keeps its position in Values. One of another
  // kind is freed, and its replacement goes to the end: writing an integer over the string "Mode"
  // moves "Mode" to the end.
  if (found && found->GetValueType() == TValue::ValueKind) {
    static_cast<TValue*>(found)->Value = Value;
    return 0;
  }
  if (found) DeleteValue(Name);
  AppendValue(new TValue(Name, Value));
  return 0;
}

TRegistryReadResult TAppRegistryKey::ReadInteger(const QString& Name, std::int32_t& Value) const {
  return ReadScalar<TIntRegistryValue>(Name, Value);
}
TRegistryReadResult TAppRegistryKey::ReadInt64(const QString& Name, std::int64_t& Value) const {
  return ReadScalar<TInt64RegistryValue>(Name, Value);
}
TRegistryReadResult TAppRegistryKey::ReadString(const QString& Name, QString& Value) const {
  return ReadScalar<TStringRegistryValue>(Name, Value);
}
TRegistryReadResult TAppRegistryKey::ReadFloat(const QString& Name, double& Value) const {
  return ReadScalar<TFloatRegistryValue>(Name, Value);
}
TRegistryReadResult TAppRegistryKey::ReadBoolean(const QString& Name, bool& Value) const {
  return ReadScalar<TBooleanRegistryValue>(Name, Value);
}

std::uint32_t TAppRegistryKey::WriteInteger(const QString& Name, std::int32_t Value) {
  return WriteScalar<TIntRegistryValue>(Name, Value);
}
std::uint32_t TAppRegistryKey::WriteInt64(const QString& Name, std::int64_t Value) {
  return WriteScalar<TInt64RegistryValue>(Name, Value);
}
std::uint32_t TAppRegistryKey::WriteString(const QString& Name, const QString& Value) {
  return WriteScalar<TStringRegistryValue>(Name, Value);
}
std::uint32_t TAppRegistryKey::WriteFloat(const QString& Name, double Value) {
  return WriteScalar<TFloatRegistryValue>(Name, Value);
}
std::uint32_t TAppRegistryKey::WriteBoolean(const QString& Name, bool Value) {
  return WriteScalar<TBooleanRegistryValue>(Name, Value);
}

std::uint32_t TAppRegistryKey::WriteBinary(const QString& Name, const void* Data, std::int32_t Size) {
  const std::lock_guard Guard(AppRegistryLock());
  // Only the name is checked here; the bytes are not text and are stored as given.
  if (!IsXmlText(Name)) return kInvalidArgument;
  TAbstractRegistryValue* found = FindValue(Name);
  if (found && found->GetValueType() == rvtBinary) {
    static_cast<TBinaryRegistryValue*>(found)->SetData(Data, Size);
    return 0;
  }
  if (found) DeleteValue(Name);
  AppendValue(new TBinaryRegistryValue(Name, Data, Size));
  return 0;
}

TAppRegistryKey* TApplicationRegistry::Walk(const QString& Path, bool Create) const {
  const std::lock_guard Guard(AppRegistryLock());
  TAppRegistryKey* current = nullptr;
  QString rest = Path;
  for (;;) {
    // Each round splits off the text before the first backslash. "A\B" gives head "A" and then
    // "B", and the walk ends when nothing follows the current segment.
    const qsizetype slash = rest.indexOf(QLatin1Char('\\'));
    const QString head = slash < 0 ? rest : rest.left(slash);
    rest = slash < 0 ? QString() : rest.mid(slash + 1);
    // Root keys are searched in RootKeys, deeper keys among the current key's children.
    TAppRegistryKey* next = current ? current->FindSubKey(head) : FindByName(RootKeys, head);
    if (!next) {
      if (!Create) return nullptr;
      next = new TAppRegistryKey(head, current);
      // A root key has no parent, so it is listed in RootKeys. The const_cast is reached only from
      // OpenKey, the one caller that passes Create.
      if (!current) const_cast<TApplicationRegistry*>(this)->RootKeys.append(next);
    }
    current = next;
    if (rest.isEmpty()) return current;
  }
}

TAppRegistryKey* TApplicationRegistry::OpenKey(const QString& Path) { return Walk(Path, true); }

TAppRegistryKey* TApplicationRegistry::FindKey(const QString& Path) const { return Walk(Path, false); }

QList<TAppRegistryKey*> TApplicationRegistry::GetSubKeys(const TAppRegistryKey* Key) const {
  const std::lock_guard Guard(AppRegistryLock());
  // With no key, the root list is returned as a copy; otherwise the children are collected into a
  // new list.
  if (!Key) return RootKeys;
  QList<TAppRegistryKey*> keys;
  for (TBaseTreeNode* child : Key->GetChildren()) keys.append(static_cast<TAppRegistryKey*>(child));
  return keys;
}

void TApplicationRegistry::Clear() {
  const std::lock_guard Guard(AppRegistryLock());
  // Deletes the root keys and empties the list so that no freed key stays listed; the destructor
  // relies on this.
  qDeleteAll(RootKeys);
  RootKeys.clear();
}

TRegistryReadResult TApplicationRegistry::ReadInteger(const QString& KeyPath, const QString& ValueName,
                                                      std::int32_t& Value) const {
  const TAppRegistryKey* key = FindKey(KeyPath);
  // FindKey gives null for a missing path, which becomes rrrKeyNotFound; otherwise the key's own
  // read result passes through.
  return key ? key->ReadInteger(ValueName, Value) : rrrKeyNotFound;
}

TRegistryReadResult TApplicationRegistry::ReadString(const QString& KeyPath, const QString& ValueName,
                                                     QString& Value) const {
  const TAppRegistryKey* key = FindKey(KeyPath);
  return key ? key->ReadString(ValueName, Value) : rrrKeyNotFound;
}

TRegistryReadResult TApplicationRegistry::ReadBoolean(const QString& KeyPath, const QString& ValueName,
                                                      bool& Value) const {
  const TAppRegistryKey* key = FindKey(KeyPath);
  return key ? key->ReadBoolean(ValueName, Value) : rrrKeyNotFound;
}

std::uint32_t TApplicationRegistry::WriteInteger(const QString& KeyPath, const QString& ValueName,
                                                 std::int32_t Value) {
  // Both names are checked before OpenKey so that a bad value name creates no keys: writing to A\B
  // with a bad name leaves A unmade.
  if (!IsXmlText(KeyPath) || !IsXmlText(ValueName)) return kInvalidArgument;
  return OpenKey(KeyPath)->WriteInteger(ValueName, Value);
}

std::uint32_t TApplicationRegistry::WriteString(const QString& KeyPath, const QString& ValueName,
                                                const QString& Value) {
  // The text is checked here as well, before any key is created.
  if (!IsXmlText(KeyPath) || !IsXmlText(ValueName) || !IsXmlText(Value)) return kInvalidArgument;
  return OpenKey(KeyPath)->WriteString(ValueName, Value);
}

std::uint32_t TApplicationRegistry::WriteBoolean(const QString& KeyPath, const QString& ValueName, bool Value) {
  if (!IsXmlText(KeyPath) || !IsXmlText(ValueName)) return kInvalidArgument;
  return OpenKey(KeyPath)->WriteBoolean(ValueName, Value);
}
