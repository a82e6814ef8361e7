/*
 * Keeps the registry in an SQLite database: a keys table forms a tree through parent ids, and a
 * vals table holds each key's values, both matched case-insensitively through a folded copy of
 * every name. Each public Reg call that isn't sent to remotereg first builds a Call, which takes
 * the database lock and opens the database. Most calls then build a KeyCall, which adds a
 * transaction, turns the handle into a row id and checks the handle's rights. Value writes and
 * reads on the two hives or an opened key instead use a FixedCall, which runs a single statement
 * with no transaction. Opened keys are heap KeyHandle records tracked in a set under a separate
 * lock, and value reads are remembered by ReadAnswers until any commit.
 */
#include "win/Registry.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <unordered_set>

#include "MachineDatabase.h"
#include "RemoteRegistry.h"
#include "win/Machine.h"
#include "win/Security.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

using machinedb::CommitMark;
using machinedb::Database;
using machinedb::Statement;
using machinedb::Transaction;

namespace {

// Row ids of the two hive rows that CreateSchema inserts; HKEY_LOCAL_MACHINE and HKEY_USERS map
// straight to them with no lookup.
constexpr std::int64_t kLocalMachineId = 1;
constexpr std::int64_t kUsersId = 2;
// Both limits count UTF-16 units: one path component in SplitPath, and one value name in
// RegSetValueExW.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

// Upper case per UTF-16 unit, as key and value names compare.
std::u16string Fold(std::u16string_view name) {
  // The locale is made once, on the first call, and then kept; if it can't be made, units at or
  // above 0x80 are left unchanged.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::u16string folded(name);
  for (char16_t& c : folded) {
    // ASCII is upper-cased without the locale, so the common case does not depend on it.
    if (c < 0x80) {
      c = UpperCaseAZ(c);
    } else if ((c < 0xD800 || c > 0xDFFF) && utf8) {
      wint_t upper = towupper_l(c, utf8);
      // An upper case that doesn't fit one UTF-16 unit is ignored, keeping the folded name the
      // same length as the input.
      if (upper <= 0xFFFF) c = static_cast<char16_t>(upper);
    }
  }
  return folded;
}

// The text stored in the fold columns and matched by the unique indexes; an insert and a later
// lookup must fold the same way, or the stored name would never be found again.
std::string FoldUtf8(std::u16string_view name) {
  // Most names are ASCII: folded and encoded in one pass.
  if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; })) {
    // For ASCII, each UTF-8 byte equals its UTF-16 unit, so this gives the same result as
    // Utf16ToUtf8(Fold(name)).
    std::string folded(name.size(), '\0');
    std::transform(name.begin(), name.end(), folded.begin(),
                   [](char16_t c) { return static_cast<char>(UpperCaseAZ(c)); });
    return folded;
  }
  return Utf16ToUtf8(Fold(name));
}

// A null name reads as empty; ViewOf borrows the caller's text, while View copies it.
std::u16string_view ViewOf(LPCWSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

std::u16string View(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// The self-relative bytes of a descriptor given in either form; empty when
// it is none.
std::vector<BYTE> SelfRelativeBytes(void* descriptor) {
  DWORD length = GetSecurityDescriptorLength(descriptor);
  if (!length) return {};
  std::vector<BYTE> bytes(length);
  const auto* p = static_cast<const BYTE*>(descriptor);
  // The Control word sits at bytes 2–3 in little-endian order, so bit 0x80 of byte 3 is the 0x8000
  // flag.
  if (p[3] & 0x80) {  // SE_SELF_RELATIVE
    std::memcpy(bytes.data(), p, length);
  } else if (!MakeSelfRelativeSD(descriptor, bytes.data(), &length)) {
    return {};
  }
  return bytes;
}

DWORD CreateSchema(Database& db) {
  // AUTOINCREMENT keeps SQLite from reusing the id of a deleted key, so a handle that still holds
  // a deleted id can't come to point at a newer key. The keys_child index refuses two sibling keys
  // whose names differ only in case.
  static const char* const kSchema[] = {
      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, name TEXT NOT NULL, "
      "fold TEXT NOT NULL, sd BLOB)",
      "CREATE UNIQUE INDEX keys_child ON keys(parent, fold)",
      "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, "
      "data BLOB)",
      "CREATE UNIQUE INDEX vals_name ON vals(key, fold)",
      "INSERT INTO keys(id, parent, name, fold) VALUES (1, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE')",
      "INSERT INTO keys(id, parent, name, fold) VALUES (2, NULL, 'HKEY_USERS', 'HKEY_USERS')",
  };
  // The statements run in order, and the first one that fails ends the schema with its error.
  for (const char* sql : kSchema)
    if (int rc = sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) return db.ErrorOf(rc);
  return ERROR_SUCCESS;
}

DWORD SeedRegistry(Database& db);

// The callback runs SeedRegistry only after CreateSchema succeeds. The database is never
// destroyed, so it stays usable during static destruction.
Database& RegistryDb() {
  static auto* db = new Database("registry.db", ERROR_REGISTRY_IO_FAILED, [](Database& d) {
    DWORD error = CreateSchema(d);
    return error ? error : SeedRegistry(d);
  });
  return *db;
}

// An open key: its row and the rights it was opened with.
struct KeyHandle {
  // Row id in keys; the row can be deleted while the handle stays open.
  std::int64_t id;
  // Rights checked by Allowed on each later call, stored without the view flags.
  REGSAM access;
};

// This lock guards only the handle set and is separate from the database lock.
std::mutex& HandleLock() {
  static auto* m = new std::mutex;
  return *m;
}
// The handles this process has opened and not yet closed; a pointer is dereferenced only after it
// is found here.
std::unordered_set<KeyHandle*>& Handles() {
  static auto* handles = new std::unordered_set<KeyHandle*>;
  return *handles;
}

bool IsPredefined(HKEY key) {
  auto value = reinterpret_cast<std::uintptr_t>(key);
  // The range of the predefined root handles, from HKEY_CLASSES_ROOT up to HKEY_DYN_DATA.
  return value >= 0x80000000u && value <= 0x80000006u;
}

// All below run with the registry lock held and the database open.

std::optional<std::int64_t> FindChild(Database& db, std::int64_t parent, std::u16string_view name) {
  // The match is on the fold, so asking for "software" finds a key stored as "SOFTWARE".
  Statement s = db.Query("SELECT id FROM keys WHERE parent = ? AND fold = ?");
  s.Bind(1, parent).Bind(2, FoldUtf8(name));
  if (s.Step() == SQLITE_ROW) return s.Int(0);
  return std::nullopt;
}

bool KeyExists(Database& db, std::int64_t id) {
  Statement s = db.Query("SELECT 1 FROM keys WHERE id = ?");
  s.Bind(1, id);
  return s.Step() == SQLITE_ROW;
}

DWORD InsertKey(Database& db, std::int64_t parent, std::u16string_view name, const void* sd, DWORD sdLength,
                std::int64_t& id) {
  Statement s = db.Query("INSERT INTO keys(parent, name, fold, sd) VALUES (?, ?, ?, ?)");
  // The name is kept as given, for enumeration; the fold is used for lookups, so an insert with a
  // sibling's fold fails on keys_child.
  s.Bind(1, parent).Bind(2, Utf16ToUtf8(name)).Bind(3, FoldUtf8(name));
  if (sd && sdLength)
    s.BindBlob(4, sd, sdLength);
  else
    s.BindNull(4);
  if (int rc = s.Step(); rc != SQLITE_DONE) return db.ErrorOf(rc);
  // Read right after Step, before any other insert on this connection can change it.
  id = sqlite3_last_insert_rowid(db.handle());
  return ERROR_SUCCESS;
}

// The components of a sub-key path. Empty components (a trailing or doubled
// separator) are skipped; a component longer than 255 characters is refused.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
  // Example: "A\\\\B\\" gives A and B. An empty path gives no parts, so Walk returns its start
  // row.
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find(u'\\', i);
    if (j == std::u16string_view::npos) j = path.size();
    if (j > i) {
      if (j - i > kMaxKeyNameLength) return false;
      parts.push_back(path.substr(i, j - i));
    }
    i = j + 1;
  }
  return true;
}

// The row and rights of a key opened by this process.
DWORD HandleRow(HKEY key, std::int64_t& id, REGSAM& access) {
  std::lock_guard lock(HandleLock());
  auto* handle = reinterpret_cast<KeyHandle*>(key);
  // Membership is checked under the lock before reading the record, so a closed handle gives
  // ERROR_INVALID_HANDLE and its freed memory is never read.
  if (!key || !Handles().contains(handle)) return ERROR_INVALID_HANDLE;
  id = handle->id;
  access = handle->access;
  return ERROR_SUCCESS;
}

// Whether a handle's row is known without asking the database: an opened
// key, or a hive whose row always exists.
bool RowIsFixed(HKEY key) { return !IsPredefined(key) || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS; }

// The row and rights of a handle for which RowIsFixed holds; the row may
// have been deleted since.
DWORD FixedRow(HKEY key, std::int64_t& id, REGSAM& access) {
  // The hives are granted every right; an opened key replaces this with the rights it was opened
  // with.
  access = KEY_ALL_ACCESS;
  if (key == HKEY_LOCAL_MACHINE) {
    id = kLocalMachineId;
    return ERROR_SUCCESS;
  }
  if (key == HKEY_USERS) {
    id = kUsersId;
    return ERROR_SUCCESS;
  }
  return HandleRow(key, id, access);
}

// The row of a key handle (predefined keys included). Creates
// HKLM\SOFTWARE\Classes when HKEY_CLASSES_ROOT is asked for and it is gone.
DWORD ResolveHandle(Database& db, HKEY key, std::int64_t& id, REGSAM& access, bool mayCreate = false) {
  if (RowIsFixed(key)) {
    if (DWORD e = FixedRow(key, id, access)) return e;
    // The hive rows are not checked because deleting them is refused; an opened key whose row is
    // gone gives ERROR_KEY_DELETED.
    return IsPredefined(key) || KeyExists(db, id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  // From here on, the only predefined key served is HKEY_CLASSES_ROOT; every other one is refused
  // as a handle.
  if (key != HKEY_CLASSES_ROOT) return ERROR_INVALID_HANDLE;
  access = KEY_ALL_ACCESS;
  std::int64_t software;
  // HKEY_CLASSES_ROOT has no row of its own and resolves to HKLM\SOFTWARE\Classes each time; a
  // read call gets ERROR_FILE_NOT_FOUND if that key is missing.
  auto found = FindChild(db, kLocalMachineId, u"SOFTWARE");
  if (found) {
    software = *found;
  } else if (!mayCreate) {
    return ERROR_FILE_NOT_FOUND;
  } else if (DWORD e = InsertKey(db, kLocalMachineId, u"SOFTWARE", nullptr, 0, software)) {
    return e;
  }
  if (auto classes = FindChild(db, software, u"Classes")) {
    id = *classes;
    return ERROR_SUCCESS;
  }
  if (!mayCreate) return ERROR_FILE_NOT_FOUND;
  return InsertKey(db, software, u"Classes", nullptr, 0, id);
}

// The answer to a handle without the rights a call needs: a deleted key
// says so first.
LSTATUS Refused(Database& db, std::int64_t id) {
  // Example: a handle opened without KEY_SET_VALUE whose key was then deleted gets
  // ERROR_KEY_DELETED, not ERROR_ACCESS_DENIED.
  return KeyExists(db, id) ? ERROR_ACCESS_DENIED : ERROR_KEY_DELETED;
}

// Walks `path` below `start`; creates missing keys when `create` (the last
// one with the security descriptor).
DWORD Walk(Database& db, std::int64_t start, std::u16string_view path, bool create, const void* sd, DWORD sdLength,
           std::int64_t& id, bool* created = nullptr) {
  std::vector<std::u16string_view> parts;
  if (!SplitPath(path, parts)) return ERROR_INVALID_PARAMETER;
  id = start;
  if (created) *created = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (auto child = FindChild(db, id, parts[i])) {
      id = *child;
      continue;
    }
    if (!create) return ERROR_FILE_NOT_FOUND;
    // With "A\\B", where A exists and B doesn't, only B is inserted: it gets the descriptor and
    // sets *created. Missing middle keys get no descriptor.
    bool last = i + 1 == parts.size();
    if (DWORD e = InsertKey(db, id, parts[i], last ? sd : nullptr, last ? sdLength : 0, id)) return e;
    if (created && last) *created = true;
  }
  return ERROR_SUCCESS;
}

HKEY NewKeyHandle(std::int64_t id, REGSAM access) {
  // The WOW64 flags choose a registry view rather than granting a right, so they are dropped
  // before rights are compared.
  auto* handle = new KeyHandle{id, access & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY)};
  std::lock_guard lock(HandleLock());
  Handles().insert(handle);
  return reinterpret_cast<HKEY>(handle);
}

// Copies bytes into a caller's buffer by the Windows rules.
LSTATUS CopyOut(std::span<const BYTE> bytes, BYTE* data, DWORD* size) {
  // With no size pointer the call can only succeed if it asks for no data.
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD room = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (room < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

LSTATUS CopyName(const std::u16string& name, LPWSTR buffer, DWORD* length) {
  if (!buffer || !length) return ERROR_INVALID_PARAMETER;
  // Room is counted with the terminator, while the length returned is without it: "Run" needs
  // *length of at least 4 and returns 3.
  if (name.size() + 1 > *length) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = u'\0';
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Answers to value reads given since the registry's last commit, so that a
// value read again and again costs no transaction. One is given again only
// while the commit mark is the one taken before it was read: then no process
// has committed since (no value set or deleted, no key made or deleted) and
// the database would answer the same. Any commit, here or in another process,
// empties it at the next read. Used with the registry lock held.
class ReadAnswers {
 public:
  // A kept answer can be a failure (ERROR_FILE_NOT_FOUND or ERROR_KEY_DELETED), so repeated misses
  // cost no query either.
  struct Answer {
    LSTATUS status;
    DWORD type;
    std::vector<BYTE> data;
  };

  const Answer* Find(const CommitMark& mark, std::int64_t id, std::string_view fold) const {
    // A changed mark only hides answers here; Keep is what clears them.
    if (mark != mark_) return nullptr;
    auto it = answers_.find(std::pair<std::int64_t, std::string_view>(id, fold));
    return it == answers_.end() ? nullptr : &it->second;
  }

  // After any clearing, every kept answer belongs to the mark given in the last call.
  void Keep(const CommitMark& mark, std::int64_t id, std::string_view fold, LSTATUS status, DWORD type,
            std::span<const BYTE> data) {
    // At 256 answers the whole map is dropped and filling starts again.
    if (mark != mark_ || answers_.size() >= kMaxAnswers) {
      answers_.clear();
      mark_ = mark;
    }
    // A value over 4096 bytes isn't kept, though any clearing above has already happened.
    if (data.size() > kMaxBytes) return;
    answers_.insert_or_assign(std::pair<std::int64_t, std::string>(id, fold),
                              Answer{status, type, std::vector<BYTE>(data.begin(), data.end())});
  }

 private:
  // A bound on the memory held: large values are read each time.
  static constexpr std::size_t kMaxAnswers = 256, kMaxBytes = 4096;
  // A transparent comparator lets Find search with a string_view key, with no string built for
  // each lookup.
  struct Less {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return std::pair<std::int64_t, std::string_view>(a.first, a.second) <
             std::pair<std::int64_t, std::string_view>(b.first, b.second);
    }
  };
  CommitMark mark_;
  std::map<std::pair<std::int64_t, std::string>, Answer, Less> answers_;
};

ReadAnswers& Answers() {
  static auto* answers = new ReadAnswers;
  return *answers;
}

// Opens the database and takes its lock for one call.
struct Call {
  std::unique_lock<std::mutex> lock;
  Database& db;
  DWORD status;
  // Members start in declaration order, so the lock is held before the database is opened and
  // checked.
  Call() : lock(RegistryDb().lock()), db(RegistryDb()), status(db.Ensure()) {}
};

// A call that needs 0 passes for any granted rights and only checks that the handle resolves.
bool Allowed(REGSAM granted, REGSAM needed) { return (granted & needed) == needed; }

// One call on an open key: the database, a transaction, the key's row and
// the check of the rights the call needs.
struct KeyCall {
  Call call;
  std::optional<Transaction> transaction;
  std::int64_t id = 0;
  REGSAM access = 0;
  LSTATUS status;

  // call is declared before status, so it already exists when status reads it. Each step runs only
  // while the earlier ones succeeded: open, transaction, row, rights.
  KeyCall(HKEY key, bool write, REGSAM needed, bool mayCreate = false) : status(Status(call.status)) {
    if (status) return;
    // The write flag chooses the kind of transaction; a write call that returns before Commit does
    // not commit.
    transaction.emplace(call.db, write);
    status = Status(transaction->status());
    if (!status) status = Status(ResolveHandle(call.db, key, id, access, mayCreate));
    // A lack of rights is reported after resolving, so a handle whose key is gone gives
    // ERROR_KEY_DELETED.
    if (!status && !Allowed(access, needed)) status = ERROR_ACCESS_DENIED;
  }
  static LSTATUS Status(DWORD error) { return static_cast<LSTATUS>(error); }
  Database& db() { return call.db; }
  LSTATUS Commit() { return Status(transaction->Commit()); }
};

// One call on a handle for which RowIsFixed holds: the database and the
// check of the rights, without a transaction (the one statement the call
// runs is its own).
struct FixedCall {
  Call call;
  std::int64_t id = 0;
  LSTATUS status;

  // Only the rights are checked here; whether the row still exists is checked by the caller's
  // single statement.
  FixedCall(HKEY key, REGSAM needed) : status(static_cast<LSTATUS>(call.status)) {
    if (status) return;
    REGSAM access = 0;
    if (DWORD e = FixedRow(key, id, access))
      status = static_cast<LSTATUS>(e);
    else if (!Allowed(access, needed))
      status = Refused(call.db, id);
  }
};

// Deletes the key `id` with every key below it and their values.
DWORD DeleteSubtree(Database& db, std::int64_t id, bool keepRoot) {
  static const char* const kDeleteValues =
      "DELETE FROM vals WHERE key IN (WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL "
      "SELECT k.id FROM keys k JOIN t ON k.parent = t.id) SELECT id FROM t)";
  static const char* const kDeleteKeys =
      "DELETE FROM keys WHERE id IN (WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL "
      "SELECT k.id FROM keys k JOIN t ON k.parent = t.id) SELECT id FROM t) AND (?2 = 0 OR id <> ?1)";
  {
    // Example: key 5 with child 7 and grandchild 9 gives t = {5, 7, 9}; the values of all three
    // are deleted before the keys.
    Statement s = db.Query(kDeleteValues);
    s.Bind(1, id);
    if (int rc = s.Step(); rc != SQLITE_DONE) return db.ErrorOf(rc);
  }
  Statement s = db.Query(kDeleteKeys);
  // With keepRoot, keys 7 and 9 go but 5 stays, although 5's values were already removed above.
  s.Bind(1, id).Bind(2, keepRoot ? 1 : 0);
  if (int rc = s.Step(); rc != SQLITE_DONE) return db.ErrorOf(rc);
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired,
                        const SECURITY_ATTRIBUTES* attributes, PHKEY result, DWORD* disposition) {
  if (remotereg::IsRemote(key)) return remotereg::CreateKey(key, subKey, 0, desired, result, disposition);
  if (!result) return ERROR_INVALID_PARAMETER;
  // A descriptor that is given but can't be converted is refused before the database lock is
  // taken.
  void* given = attributes ? attributes->lpSecurityDescriptor : nullptr;
  std::vector<BYTE> descriptor = SelfRelativeBytes(given);
  if (given && descriptor.empty()) return ERROR_INVALID_PARAMETER;
  const void* sd = descriptor.empty() ? nullptr : descriptor.data();
  DWORD sdLength = static_cast<DWORD>(descriptor.size());
  // The call opens a write transaction, with mayCreate so HKEY_CLASSES_ROOT can bring
  // SOFTWARE\Classes into being.
  KeyCall k(key, true, 0, true);
  if (k.status) return k.status;
  std::int64_t parent = k.id, id;
  bool created = false;
  std::u16string path = View(subKey);
  // Creating needs the right on the parent; opening an existing key does not.
  DWORD e = Walk(k.db(), parent, path, false, nullptr, 0, id);
  if (e == ERROR_FILE_NOT_FOUND) {
    if (!Allowed(k.access, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    // The second walk starts from the parent again and passes over the components that already
    // exist.
    e = Walk(k.db(), parent, path, true, sd, sdLength, id, &created);
  }
  if (e) return static_cast<LSTATUS>(e);
  // The handle is made only after a successful commit, so no handle ever names an uncommitted row.
  if (DWORD c = k.Commit()) return static_cast<LSTATUS>(c);
  *result = NewKeyHandle(id, desired);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  if (remotereg::IsRemote(key)) return remotereg::OpenKey(key, subKey, desired, result);
  if (!result) return ERROR_INVALID_PARAMETER;
  // A read transaction without mayCreate: through HKEY_CLASSES_ROOT, a missing SOFTWARE\Classes
  // gives ERROR_FILE_NOT_FOUND.
  KeyCall k(key, false, 0);
  if (k.status) return k.status;
  std::int64_t parent = k.id, id;
  if (DWORD e = Walk(k.db(), parent, View(subKey), false, nullptr, 0, id)) return static_cast<LSTATUS>(e);
  *result = NewKeyHandle(id, desired);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (remotereg::IsRemote(key)) return remotereg::CloseKey(key);
  // Predefined handles were never put in the set, so closing one does nothing and succeeds.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  std::lock_guard lock(HandleLock());
  auto* handle = reinterpret_cast<KeyHandle*>(key);
  // The handle is removed from the set before it is freed, and the lock keeps HandleRow from
  // reading it in between.
  if (!Handles().erase(handle)) return ERROR_INVALID_HANDLE;
  delete handle;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (remotereg::IsRemote(key)) return remotereg::SetValue(key, valueName, type, data, size);
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::u16string name = View(valueName);
  // The length limit counts UTF-16 units of the name as given, before any conversion.
  if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  const std::string utf8 = Utf16ToUtf8(name), fold = FoldUtf8(name);
  // The hives and opened keys take the transaction-free path; only HKEY_CLASSES_ROOT reaches the
  // KeyCall below.
  if (RowIsFixed(key)) {
    // One statement, its own transaction: the value goes in only while the
    // key's row is there, and no row changed means the key is gone.
    FixedCall k(key, KEY_SET_VALUE);
    if (k.status) return k.status;
    Statement s = k.call.db.Query(
        "INSERT INTO vals(key, name, fold, type, data) SELECT ?1, ?2, ?3, ?4, ?5 "
        "WHERE EXISTS (SELECT 1 FROM keys WHERE id = ?1) "
        "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.Bind(1, k.id).Bind(2, utf8).Bind(3, fold).Bind(4, type).BindBlob(5, data, size);
    if (int rc = s.Step(); rc != SQLITE_DONE) return static_cast<LSTATUS>(k.call.db.ErrorOf(rc));
    // An upsert that updates an existing value also counts as one change; zero changes only
    // happens when the EXISTS test failed.
    return sqlite3_changes(k.call.db.handle()) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  // mayCreate lets a value write through HKEY_CLASSES_ROOT create SOFTWARE\Classes first.
  KeyCall k(key, true, KEY_SET_VALUE, true);
  if (k.status) return k.status;
  {
    Statement s = k.db().Query(
        "INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.Bind(1, k.id).Bind(2, utf8).Bind(3, fold).Bind(4, type).BindBlob(5, data, size);
    if (int rc = s.Step(); rc != SQLITE_DONE) return static_cast<LSTATUS>(k.db().ErrorOf(rc));
  }
  return k.Commit();
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  // A remote key with a non-null reserved pointer falls through and is refused below, like a local
  // one.
  if (remotereg::IsRemote(key) && !reserved) return remotereg::QueryValue(key, valueName, type, data, size);
  if (reserved) return ERROR_INVALID_PARAMETER;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  const std::string fold = FoldUtf8(ViewOf(valueName));
  // On failure the caller's type, data and size are left untouched.
  auto deliver = [&](LSTATUS status, DWORD valueType, std::span<const BYTE> bytes) -> LSTATUS {
    if (status) return status;
    if (type) *type = valueType;
    return CopyOut(bytes, data, size);
  };
  if (RowIsFixed(key)) {
    FixedCall k(key, KEY_QUERY_VALUE);
    if (k.status) return k.status;
    // Taken before the read: while it stays the same, so does the answer.
    const std::optional<CommitMark> mark = k.call.db.LastCommit();
    if (mark) {
      // A kept answer is served only for this exact mark, key and fold.
      if (const ReadAnswers::Answer* kept = Answers().Find(*mark, k.id, fold))
        return deliver(kept->status, kept->type, kept->data);
    }
    // One statement reads the key's row and the value in one snapshot: no
    // row means the key is gone, a row without a type that the value is.
    Statement s = k.call.db.Query(
        "SELECT v.type, v.data FROM keys k LEFT JOIN vals v ON v.key = k.id AND v.fold = ?2 WHERE k.id = ?1");
    s.Bind(1, k.id).BindUnchanged(2, fold);
    const int rc = s.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return static_cast<LSTATUS>(k.call.db.ErrorOf(rc));
    // Example: key 12 exists without the value, so the joined row has a NULL type and the result
    // is ERROR_FILE_NOT_FOUND; key 12 deleted gives no row and ERROR_KEY_DELETED.
    const LSTATUS status = rc == SQLITE_DONE ? ERROR_KEY_DELETED : s.IsNull(0) ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    const DWORD valueType = status ? 0 : static_cast<DWORD>(s.Int(0));
    // The span points into the statement's row, so it is used while s is still alive; Keep copies
    // the bytes it keeps.
    const std::span<const BYTE> bytes = status ? std::span<const BYTE>() : s.BlobView(1);
    // With no mark, nothing is kept, and every read goes to the database.
    if (mark) Answers().Keep(*mark, k.id, fold, status, valueType, bytes);
    return deliver(status, valueType, bytes);
  }
  KeyCall k(key, false, KEY_QUERY_VALUE);
  if (k.status) return k.status;
  Statement s = k.db().Query("SELECT type, data FROM vals WHERE key = ? AND fold = ?");
  s.Bind(1, k.id).BindUnchanged(2, fold);
  const int rc = s.Step();
  // On this path a missing value is the only not-found case; the key's existence was already
  // checked by ResolveHandle.
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return static_cast<LSTATUS>(k.db().ErrorOf(rc));
  return deliver(ERROR_SUCCESS, static_cast<DWORD>(s.Int(0)), s.BlobView(1));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  if (remotereg::IsRemote(key)) return remotereg::DeleteValue(key, valueName);
  KeyCall k(key, true, KEY_SET_VALUE);
  if (k.status) return k.status;
  {
    Statement s = k.db().Query("DELETE FROM vals WHERE key = ? AND fold = ?");
    s.Bind(1, k.id).Bind(2, FoldUtf8(View(valueName)));
    if (int rc = s.Step(); rc != SQLITE_DONE) return static_cast<LSTATUS>(k.db().ErrorOf(rc));
  }
  // If nothing was deleted, the call returns before commit, so nothing is committed.
  if (sqlite3_changes(k.db().handle()) == 0) return ERROR_FILE_NOT_FOUND;
  return k.Commit();
}

LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM, DWORD) {
  if (remotereg::IsRemote(key)) return remotereg::DeleteKey(key, subKey);
  // A null sub-key is refused here, while RegDeleteTreeW reads null as meaning the key itself.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  KeyCall k(key, true, 0);
  if (k.status) return k.status;
  std::int64_t parent = k.id, id;
  if (DWORD e = Walk(k.db(), parent, subKey, false, nullptr, 0, id)) return static_cast<LSTATUS>(e);
  // The hive rows are never deleted, so FixedRow can trust them.
  if (id == kLocalMachineId || id == kUsersId) return ERROR_ACCESS_DENIED;
  {
    // Only a key with no sub-keys is deleted; any child gives ERROR_ACCESS_DENIED.
    Statement s = k.db().Query("SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    s.Bind(1, id);
    if (s.Step() == SQLITE_ROW) return ERROR_ACCESS_DENIED;
  }
  // For a key with no sub-keys, this removes the key's own row and its values.
  if (DWORD e = DeleteSubtree(k.db(), id, false)) return static_cast<LSTATUS>(e);
  return k.Commit();
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return RegDeleteKeyExW(key, subKey, 0, 0); }

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  if (remotereg::IsRemote(key)) return remotereg::DeleteTree(key, subKey);
  KeyCall k(key, true, 0);
  if (k.status) return k.status;
  std::int64_t parent = k.id, id;
  // With a null sub-key, the walk below returns the handle's own row, and only what is under it
  // goes, plus its values.
  const bool keepRoot = subKey == nullptr;
  if (DWORD e = Walk(k.db(), parent, View(subKey), false, nullptr, 0, id)) return static_cast<LSTATUS>(e);
  // An empty sub-key from a hive walks back to the hive itself and is refused:
  // RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"") gives ERROR_ACCESS_DENIED.
  if (!keepRoot && (id == kLocalMachineId || id == kUsersId)) return ERROR_ACCESS_DENIED;
  if (DWORD e = DeleteSubtree(k.db(), id, keepRoot)) return static_cast<LSTATUS>(e);
  return k.Commit();
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD*, LPWSTR keyClass,
                      DWORD* classLength, FILETIME* lastWriteTime) {
  if (remotereg::IsRemote(key)) return remotereg::EnumKey(key, index, name, nameLength);
  KeyCall k(key, false, KEY_ENUMERATE_SUB_KEYS);
  if (k.status) return k.status;
  // Each call runs the query again, ordered by fold, so index n is the nth name in
  // case-insensitive order at the time of that call.
  Statement s = k.db().Query("SELECT name FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
  s.Bind(1, k.id).Bind(2, static_cast<std::int64_t>(index));
  int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return static_cast<LSTATUS>(k.db().ErrorOf(rc));
  // Classes and write times aren't stored, so they read as empty and zero.
  if (keyClass && classLength && *classLength) keyClass[0] = u'\0';
  if (classLength) *classLength = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{};
  return CopyName(Utf8ToUtf16(s.Text(0)), name, nameLength);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, DWORD* valueNameLength, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataLength) {
  if (remotereg::IsRemote(key) && !reserved)
    return remotereg::EnumValue(key, index, valueName, valueNameLength, type, data, dataLength);
  if (reserved) return ERROR_INVALID_PARAMETER;
  KeyCall k(key, false, KEY_QUERY_VALUE);
  if (k.status) return k.status;
  // Rowid order is insertion order; an upsert updates its row in place, so a value that is
  // rewritten keeps its place.
  Statement s = k.db().Query("SELECT name, type, data FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?");
  s.Bind(1, k.id).Bind(2, static_cast<std::int64_t>(index));
  int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return static_cast<LSTATUS>(k.db().ErrorOf(rc));
  // The name is copied first; if it doesn't fit, the call returns ERROR_MORE_DATA without writing
  // type or data.
  if (LSTATUS e = CopyName(Utf8ToUtf16(s.Text(0)), valueName, valueNameLength)) return e;
  if (type) *type = static_cast<DWORD>(s.Int(1));
  return CopyOut(s.BlobView(2), data, dataLength);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, DWORD* classLength, DWORD*, DWORD* subKeys,
                         DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                         DWORD* maxValueLength, DWORD* securityDescriptorLength, FILETIME* lastWriteTime) {
  if (remotereg::IsRemote(key))
    return remotereg::QueryInfoKey(key, subKeys, maxSubKeyLength, values, maxValueNameLength, maxValueLength);
  KeyCall k(key, false, 0);
  if (k.status) return k.status;
  // All lengths are counted in UTF-16 units after converting each stored name; all three queries
  // run in one read transaction, so the counts agree.
  DWORD keyCount = 0, keyMax = 0, valueCount = 0, nameMax = 0, dataMax = 0, sdLength = 0;
  {
    Statement s = k.db().Query("SELECT name FROM keys WHERE parent = ?");
    s.Bind(1, k.id);
    while (s.Step() == SQLITE_ROW) {
      ++keyCount;
      keyMax = std::max<DWORD>(keyMax, static_cast<DWORD>(Utf8ToUtf16(s.Text(0)).size()));
    }
  }
  {
    Statement s = k.db().Query("SELECT name, length(data) FROM vals WHERE key = ?");
    s.Bind(1, k.id);
    while (s.Step() == SQLITE_ROW) {
      ++valueCount;
      nameMax = std::max<DWORD>(nameMax, static_cast<DWORD>(Utf8ToUtf16(s.Text(0)).size()));
      dataMax = std::max<DWORD>(dataMax, static_cast<DWORD>(s.Int(1)));
    }
  }
  {
    Statement s = k.db().Query("SELECT length(sd) FROM keys WHERE id = ?");
    s.Bind(1, k.id);
    // A key with no stored descriptor reports length 0.
    if (s.Step() == SQLITE_ROW) sdLength = static_cast<DWORD>(s.Int(0));
  }
  if (keyClass && classLength && *classLength) keyClass[0] = u'\0';
  if (classLength) *classLength = 0;
  if (subKeys) *subKeys = keyCount;
  if (maxSubKeyLength) *maxSubKeyLength = keyMax;
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = valueCount;
  if (maxValueNameLength) *maxValueNameLength = nameMax;
  if (maxValueLength) *maxValueLength = dataMax;
  if (securityDescriptorLength) *securityDescriptorLength = sdLength;
  if (lastWriteTime) *lastWriteTime = FILETIME{};
  return ERROR_SUCCESS;
}

// The temporary opens the database, resolves the handle and ends its transaction at the end of the
// statement; there is nothing more to flush.
LSTATUS RegFlushKey(HKEY key) { return KeyCall(key, false, 0).status; }

LSTATUS RegGetKeySecurity(HKEY key, DWORD, void* descriptor, DWORD* length) {
  if (!length) return ERROR_INVALID_PARAMETER;
  KeyCall k(key, false, 0);
  if (k.status) return k.status;
  Statement s = k.db().Query("SELECT sd FROM keys WHERE id = ?");
  s.Bind(1, k.id);
  // A key created without a descriptor gives ERROR_FILE_NOT_FOUND.
  if (s.Step() != SQLITE_ROW || s.IsNull(0)) return ERROR_FILE_NOT_FOUND;
  std::vector<BYTE> sd = s.Blob(0);
  // A buffer that is too small gives ERROR_INSUFFICIENT_BUFFER with the needed length, rather than
  // CopyOut's ERROR_MORE_DATA.
  if (*length < sd.size()) {
    *length = static_cast<DWORD>(sd.size());
    return ERROR_INSUFFICIENT_BUFFER;
  }
  return CopyOut(sd, static_cast<BYTE*>(descriptor), length);
}

LSTATUS RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!IsLocalMachineName(machineName)) return remotereg::Connect(machineName, key, result);
  if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS && key != HKEY_CLASSES_ROOT) return ERROR_INVALID_HANDLE;
  *result = key;
  return ERROR_SUCCESS;
}

namespace {

// What a fresh machine's registry holds.
DWORD SeedRegistry(Database& db) {
  // Seeding runs from the database's init callback once CreateSchema succeeds, inside the same
  // Database.
  MachineConfig machine = LoadMachineConfig();
  auto key = [&db](std::u16string_view path, std::int64_t& id) {
    // Every path is created under HKEY_LOCAL_MACHINE; a component that already exists is reused,
    // so SOFTWARE is made only once.
    return Walk(db, kLocalMachineId, path, true, nullptr, 0, id);
  };
  auto set = [&db](std::int64_t id, std::u16string_view name, DWORD type, const std::vector<BYTE>& data) {
    // A plain insert, not an upsert, so setting the same name twice on one key fails on vals_name.
    Statement s = db.Query("INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?)");
    s.Bind(1, id).Bind(2, Utf16ToUtf8(name)).Bind(3, FoldUtf8(name)).Bind(4, type).BindBlob(5, data.data(),
                                                                                             data.size());
    int rc = s.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : db.ErrorOf(rc);
  };
  // UTF-16LE with a terminator: sz(u"AB") gives 41 00 42 00 00 00, which is 6 bytes.
  auto sz = [](std::u16string_view text) {
    std::vector<BYTE> bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<BYTE>(c & 0xFF));
      bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
  };
  // An extra terminator ends the list, making a REG_MULTI_SZ of a single string: multi(u"AB")
  // gives 8 bytes.
  auto multi = [&sz](std::u16string_view text) {
    std::vector<BYTE> bytes = sz(text);
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
  };
  // Little-endian: dword(1) gives 01 00 00 00.
  auto dword = [](DWORD v) {
    return std::vector<BYTE>{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                             static_cast<BYTE>(v >> 24)};
  };

  std::int64_t id;
  // Each step runs only while e is 0, so the first failure is the value returned.
  DWORD e = key(u"SOFTWARE\\Classes", id);
  if (!e) e = key(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", id);
  if (!e) e = set(id, u"ProgramFilesDir", REG_SZ, sz(u"C:\\Program Files"));
  if (!e) e = set(id, u"CommonFilesDir", REG_SZ, sz(u"C:\\Program Files\\Common Files"));
  if (!e && machine.is64Bit) e = set(id, u"ProgramFilesDir (x86)", REG_SZ, sz(u"C:\\Program Files (x86)"));
  if (!e) e = key(u"SYSTEM\\CurrentControlSet\\Control", id);
  if (!e) e = set(id, u"WaitToKillServiceTimeout", REG_SZ, sz(u"20000"));
  for (const MachineAdapter& adapter : machine.adapters) {
    // After an error, the loop skips the remaining adapters, and adapters with no guid get no key.
    if (e || adapter.guid.empty()) continue;
    e = key(u"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\" + adapter.guid, id);
    if (!e) e = set(id, u"EnableDHCP", REG_DWORD, dword(adapter.dhcp ? 1 : 0));
    if (adapter.dhcp) {
      if (!e) e = set(id, u"DhcpIPAddress", REG_SZ, sz(adapter.address));
      if (!e) e = set(id, u"DhcpSubnetMask", REG_SZ, sz(adapter.mask));
    } else {
      if (!e) e = set(id, u"IPAddress", REG_MULTI_SZ, multi(adapter.address));
      if (!e) e = set(id, u"SubnetMask", REG_MULTI_SZ, multi(adapter.mask));
    }
  }
  return e;
}

}  // namespace
