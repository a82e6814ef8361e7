/*
 * Hands out HKEY values that are really pointers to heap RemoteKey records, each holding a shared
 * host connection and the host's own number for the key. Every registry operation on such a key is
 * forwarded as one request. A process-wide set of live records, guarded by a shared mutex, is how
 * IsRemote and Call tell these handles apart from others and reject closed ones. Find copies the
 * record out under the lock, so each call works on its own copy. Connect opens the connection and
 * the first key for a hive, and CreateKey and OpenKey give each child key its parent's connection.
 * CloseKey removes the record before telling the host. Replies are read with a Reader and copied
 * out under the Windows buffer rules.
 */
#include "RemoteRegistry.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "win/HostWire.h"
#include "win/WinError.h"

using hostwire::Op;
using hostwire::Reader;
using hostwire::Writer;

namespace remotereg {
namespace {

struct RemoteKey {
  // This connection is shared by every key that descends from the same Connect, so closing one key
  // leaves the others usable.
  std::shared_ptr<hostwire::Connection> connection;
  std::uint32_t number;  // the host's handle, or the predefined key's value
};

// Taken shared by the calls on a key, which many threads make at once, and
// alone by the opening and closing of keys.
std::shared_mutex& Lock() {
  // The mutex is allocated once and never freed, so it stays usable during static destruction; the
  // key set below works the same way.
  static auto* m = new std::shared_mutex;
  return *m;
}
std::unordered_set<RemoteKey*>& Keys() {
  static auto* keys = new std::unordered_set<RemoteKey*>;
  return *keys;
}

// Copying the record while the lock is held lets the call go on after the lock is dropped. If
// another thread closes the key meanwhile, the copied shared_ptr keeps the connection alive.
bool Find(HKEY key, RemoteKey& out) {
  std::shared_lock lock(Lock());
  auto* k = reinterpret_cast<RemoteKey*>(key);
  // Membership is checked before the pointer is dereferenced, so an unknown or closed handle is
  // never read.
  if (!Keys().contains(k)) return false;
  out = *k;
  return true;
}

HKEY NewKey(std::shared_ptr<hostwire::Connection> connection, std::uint32_t number) {
  // The record is built before the lock is taken, so only the insert runs under the exclusive
  // lock.
  auto* k = new RemoteKey{std::move(connection), number};
  std::lock_guard lock(Lock());
  Keys().insert(k);
  return reinterpret_cast<HKEY>(k);
}

std::u16string View(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// The Windows buffer rule for data.
LSTATUS CopyData(const std::string& bytes, BYTE* data, DWORD* size) {
  // With no size pointer, a call that only wants the type succeeds, but a data buffer without a
  // size is rejected. With a size but no data, *size gets the needed length. A buffer that is too
  // small gets ERROR_MORE_DATA and the needed length: for example, *size 3 for a 10-byte value
  // becomes 10.
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(bytes.size());
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// The Windows buffer rule for names: *length in characters with the NUL.
LSTATUS CopyName(const std::u16string& text, LPWSTR name, DWORD* length) {
  if (!name || !length) return ERROR_INVALID_PARAMETER;
  // The buffer must hold the text plus its NUL. For "Run", *length 3 gives ERROR_MORE_DATA and
  // leaves *length unchanged. A length of 4 copies the text and sets *length to 3, the count
  // without the NUL.
  if (*length <= text.size()) return ERROR_MORE_DATA;
  std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  *length = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

// Calls the host of `key` with a request that starts with the key's number.
LSTATUS Call(HKEY key, Op op, const std::function<void(Writer&)>& fill, std::string& answer,
             RemoteKey* remote = nullptr) {
  // fill appends the operation's fields after the key number. remote receives the copied record,
  // so a caller can give a child key the same connection.
  RemoteKey k;
  if (!Find(key, k)) return ERROR_INVALID_HANDLE;
  Writer request(op);
  request.U32(k.number);
  if (fill) fill(request);
  if (remote) *remote = k;
  // The connection's result code is returned directly as the registry status.
  return static_cast<LSTATUS>(k.connection->Call(request, answer));
}

}  // namespace

bool IsRemote(HKEY key) {
  // A null key is never remote, and this check skips taking the lock for it.
  if (!key) return false;
  std::shared_lock lock(Lock());
  return Keys().contains(reinterpret_cast<RemoteKey*>(key));
}

LSTATUS Connect(std::u16string_view machine, HKEY hive, PHKEY result) {
  std::shared_ptr<hostwire::Connection> connection;
  DWORD code = hostwire::Connect(machine, connection);
  if (code == ERROR_LOGON_FAILURE) code = ERROR_ACCESS_DENIED;
  if (code) return static_cast<LSTATUS>(code);
  // The predefined hive handle's value, cut to 32 bits, is sent to the host and kept as the first
  // key's number.
  auto number = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hive));
  std::string answer;
  code = connection->Call(Writer(Op::RegConnect).U32(number), answer);
  // An unreachable host is reported as ERROR_BAD_NETPATH, just as a logon failure above is
  // reported as ERROR_ACCESS_DENIED.
  if (code == RPC_S_SERVER_UNAVAILABLE) code = ERROR_BAD_NETPATH;
  if (code) return static_cast<LSTATUS>(code);
  *result = NewKey(std::move(connection), number);
  return ERROR_SUCCESS;
}

LSTATUS CreateKey(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::string answer;
  RemoteKey k;
  // The request carries the subkey, the access mask, then the options, in that order. The reply is
  // the new key's number followed by its disposition.
  LSTATUS e = Call(
      key, Op::RegCreateKey, [&](Writer& w) { w.Str(View(subKey)).U32(desired).U32(options); }, answer, &k);
  if (e) return e;
  Reader in(answer);
  std::uint32_t number = in.U32();
  DWORD how = in.U32();
  if (disposition) *disposition = how;
  *result = NewKey(k.connection, number);
  return ERROR_SUCCESS;
}

LSTATUS OpenKey(HKEY key, LPCWSTR subKey, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::string answer;
  RemoteKey k;
  LSTATUS e = Call(key, Op::RegOpenKey, [&](Writer& w) { w.Str(View(subKey)).U32(desired); }, answer, &k);
  if (e) return e;
  Reader in(answer);
  *result = NewKey(k.connection, in.U32());
  return ERROR_SUCCESS;
}

// The record is unlinked and freed under the exclusive lock, so a concurrent Find sees it either
// whole or not at all. The host is told afterwards, outside the lock, and its answer is ignored,
// so a known handle always closes successfully here.
LSTATUS CloseKey(HKEY key) {
  RemoteKey k;
  {
    std::lock_guard lock(Lock());
    auto* p = reinterpret_cast<RemoteKey*>(key);
    if (!Keys().erase(p)) return ERROR_INVALID_HANDLE;
    k = std::move(*p);
    delete p;
  }
  std::string answer;
  k.connection->Call(Writer(Op::RegCloseKey).U32(k.number), answer);
  return ERROR_SUCCESS;
}

LSTATUS SetValue(HKEY key, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  // Null data with a size of zero sends an empty value.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::string answer;
  return Call(
      key, Op::RegSetValue,
      [&](Writer& w) {
        w.Str(View(valueName)).U32(type).Bytes(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
      },
      answer);
}

LSTATUS QueryValue(HKEY key, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::string answer;
  LSTATUS e = Call(key, Op::RegQueryValue, [&](Writer& w) { w.Str(View(valueName)); }, answer);
  if (e) return e;
  Reader in(answer);
  // The type and bytes are both read before anything is written out. The type is filled even when
  // CopyData then reports ERROR_MORE_DATA.
  DWORD t = in.U32();
  std::string bytes = in.Bytes();
  if (type) *type = t;
  return CopyData(bytes, data, size);
}

LSTATUS DeleteValue(HKEY key, LPCWSTR valueName) {
  std::string answer;
  return Call(key, Op::RegDeleteValue, [&](Writer& w) { w.Str(View(valueName)); }, answer);
}

LSTATUS DeleteKey(HKEY key, LPCWSTR subKey) {
  // A null subkey is refused rather than being taken to mean the key itself.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::string answer;
  return Call(key, Op::RegDeleteKey, [&](Writer& w) { w.Str(View(subKey)); }, answer);
}

// With a subKey, the key is opened, emptied recursively, closed and then deleted from key. Without
// a subKey, key itself is kept and only its sub-keys and values are removed.
LSTATUS DeleteTree(HKEY key, LPCWSTR subKey) {
  HKEY top = key;
  if (subKey) {
    if (LSTATUS e = OpenKey(key, subKey, KEY_ALL_ACCESS, &top)) return e;
  }
  // Sub-keys first, deepest first; then the values of a kept key.
  LSTATUS e = ERROR_SUCCESS;
  for (;;) {
    char16_t name[256];
    DWORD length = 256;
    // Index 0 is asked for each time, because deleting the first sub-key shifts the rest down. The
    // loop ends when the host reports ERROR_NO_MORE_ITEMS.
    LSTATUS r = EnumKey(top, 0, name, &length);
    if (r == ERROR_NO_MORE_ITEMS) break;
    // Any other status, such as ERROR_MORE_DATA for a name that does not fit the 256-character
    // buffer, ends the walk with that status.
    if (r) {
      e = r;
      break;
    }
    if ((e = DeleteTree(top, name))) break;
  }
  // Values are removed one by one only from a kept key; a key that is deleted takes its values
  // with it.
  if (!e && !subKey) {
    for (;;) {
      char16_t name[16384];
      DWORD length = 16384;
      LSTATUS r = EnumValue(top, 0, name, &length, nullptr, nullptr, nullptr);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r || (r = DeleteValue(top, name))) {
        e = r;
        break;
      }
    }
  }
  if (subKey) {
    // The opened key is closed even after a failure, and the key is deleted only if it was emptied
    // without error.
    CloseKey(top);
    if (!e) e = DeleteKey(key, subKey);
  }
  return e;
}

LSTATUS EnumKey(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength) {
  std::string answer;
  LSTATUS e = Call(key, Op::RegEnumKey, [&](Writer& w) { w.U32(index); }, answer);
  if (e) return e;
  Reader in(answer);
  return CopyName(in.Str(), name, nameLength);
}

LSTATUS EnumValue(HKEY key, DWORD index, LPWSTR valueName, DWORD* valueNameLength, DWORD* type, BYTE* data,
                  DWORD* dataLength) {
  std::string answer;
  LSTATUS e = Call(key, Op::RegEnumValue, [&](Writer& w) { w.U32(index); }, answer);
  if (e) return e;
  Reader in(answer);
  std::u16string name = in.Str();
  DWORD t = in.U32();
  std::string bytes = in.Bytes();
  // The name is copied first, so if its buffer is too small, the type and data are left untouched.
  if (LSTATUS n = CopyName(name, valueName, valueNameLength)) return n;
  if (type) *type = t;
  return CopyData(bytes, data, dataLength);
}

LSTATUS QueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* values, DWORD* maxValueNameLength,
                     DWORD* maxValueLength) {
  std::string answer;
  // The request holds nothing beyond the key's number.
  LSTATUS e = Call(key, Op::RegQueryInfoKey, nullptr, answer);
  if (e) return e;
  Reader in(answer);
  // The reply carries five counters in fixed order: sub-keys, longest sub-key name, values,
  // longest value name and longest value data. A null pointer skips its counter.
  DWORD v[5];
  for (DWORD& x : v) x = in.U32();
  if (subKeys) *subKeys = v[0];
  if (maxSubKeyLength) *maxSubKeyLength = v[1];
  if (values) *values = v[2];
  if (maxValueNameLength) *maxValueNameLength = v[3];
  if (maxValueLength) *maxValueLength = v[4];
  return ERROR_SUCCESS;
}

}  // namespace remotereg
