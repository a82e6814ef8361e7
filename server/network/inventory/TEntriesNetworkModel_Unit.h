// The entries model: every network entry of the inventory as a tree model
// over network_entries of the data database, with the search-or-create
// operation through which entries come into the inventory.
#pragma once

#include <QHash>
#include <QSqlRecord>
#include <QString>

#include <memory>
#include <mutex>

#include "TAbstractTreeModel_Unit.h"
#include "TNetEntries_Unit.h"

// The common base of the entries model and the links models: their tables
// lie in the data database.
class TAbstractNetworkModel : public TAbstractTreeModel {
 protected:
  bool GetDatabaseIndex() override { return true; }
};

// The key of the stored passwords: the String "NetEntryPasswordKey" under
// "Security" in the program's settings, with the built-in default.
extern const QString NetEntryPasswordKeyDefault;
QString ReadNetEntryPasswordKey();
// The column form of a password and back (an empty password is NULL; a
// column that is not hex codes reads as empty).
QString ScrambleNetEntryPassword(const QString& Password, const QString& Key);
QString UnscrambleNetEntryPassword(const QString& Column, const QString& Key);

// Where the columns of network_entries are in the rows of a load (found
// once per load instead of by name in every row).
struct TNetEntryColumns {
  int ID = -1, ParentID = -1, Name = -1, DNSName = -1, ObjectGUID = -1, Type = -1, LinksCount = -1, UserName = -1,
      Password = -1, MACAddress = -1, IPAddress = -1;
  explicit TNetEntryColumns(const QSqlRecord& Row);
};

// The columns of the row being loaded, the password unscrambled.
class TQueryNetEntryDataProvider : public IMachineNetEntryDataProvider {
 public:
  TQueryNetEntryDataProvider(const QSqlRecord& Row, const TNetEntryColumns& Columns, const QString& Key)
      : Row(Row), Columns(Columns), Key(Key) {}
  std::int32_t GetLinksCount() override;
  QString GetUserName() override;
  QString GetPassword() override;
  QString GetMACAddress() override;
  std::int32_t GetIPAddress() override;

 private:
  const QSqlRecord& Row;
  const TNetEntryColumns& Columns;
  const QString& Key;
};

class TEntriesNetworkModel : public TAbstractNetworkModel {
 public:
  // Reads the password key from the settings.
  TEntriesNetworkModel();

  TAbstractNetEntry* GetRootEntry() const { return static_cast<TAbstractNetEntry*>(GetRoot()); }

  TAbstractNetEntry* FindEntry(const QString& Name, TAbstractNetEntry* Parent, TNetEntryType Kind,
                               const QString& ObjectGUID);
  // A new entry under Parent (the root without one); not yet stored.
  TAbstractNetEntry* CreateEntry(const QString& Name, TAbstractNetEntry* Parent, TNetEntryType Kind,
                                 const QString& DNSName, const QString& ObjectGUID);
  TAbstractNetEntry* FindOrAddEntry(const QString& Name, TAbstractNetEntry* Parent, TNetEntryType Kind,
                                    const QString& DNSName, const QString& ObjectGUID, bool UpdateNames, bool Move);
  void UpdateEntryNames(TAbstractNetEntry* Entry, const QString& Name, const QString& DNSName,
                        const QString& ObjectGUID);
  TAbstractNetEntry* FindEntryByID(int ID) { return static_cast<TAbstractNetEntry*>(FindNodeByID(ID)); }
  // Whether the model still lists Entry with that id (hold Lock: a listed
  // entry is not freed while it is held). Entry is only read when listed.
  bool IsLiveEntry(TAbstractNetEntry* Entry, int ID);
  // Every live entry by its id (the links models' loads look entries up
  // through it instead of walking the list once per row).
  QHash<int, TAbstractNetEntry*> IndexByID();

  static void LoadMaxEntryID(const QString& DatabaseName, const QString& SessionName);
  static int NextEntryID();
  static void ResetEntryID();

  QString GetPasswordKey() const { return PasswordKey; }

 protected:
  QString GetChangeSQL(int Kind) override;
  void SetChangeParams(int Kind, QVariantMap& Params, TBaseModelTreeNode* Node) override;
  QString GetSelectSQL() override;
  TBaseModelTreeNode* CreateNodeFromRecord(const QSqlRecord& Row, int& ID, int& ParentID) override;
  TBaseModelTreeNode* CreateRootNode() override;
  void NotifyBeforeLoad(const QString& DatabaseName, const QString& SessionName) override;

 private:
  const QString PasswordKey;
  // The columns of the load that runs.
  std::unique_ptr<TNetEntryColumns> LoadColumns;
};

// A process-wide counter of row ids: -1 until set from the table's largest
// id, then handed out one by one, whichever thread asks.
class TRowIDCounter {
 public:
  // Sets the counter to the MAX(id) that SQL answers (0 for an empty table).
  void LoadMax(const QString& DatabaseName, const QString& SessionName, const QString& SQL);
  int Next();
  void Reset();

 private:
  std::mutex Lock;
  int Last = -1;
};

// The current time as the tables store it.
QVariant NowTimestamp();
// An empty text as a NULL of the string type.
QVariant TextOrNull(const QString& Text);
