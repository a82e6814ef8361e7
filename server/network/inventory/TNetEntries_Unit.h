// The network entries of the inventory: the network root, domains and
// workgroups, organisational units and machines. Each is a row of
// network_entries and a node of the entries model; the links of the machine
// tree, the custom grouping and the machine queues refer to them.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <mutex>
#include <utility>

#include "TBaseServerModelTreeNode_Unit.h"
#include "win/WinTypes.h"

class TLinkTreeNode;
class TOleSerializationStream;

// Entry kinds as stored in the column type.
using TNetEntryType = std::uint8_t;
constexpr TNetEntryType netNetwork = 0;
constexpr TNetEntryType netGroup = 1;
constexpr TNetEntryType netOrgUnit = 2;
constexpr TNetEntryType netMachine = 3;
// What a link without an entry reports as its kind.
constexpr std::int32_t netNoEntry = 4;

// The longest texts an entry keeps besides its name (the columns of
// network_entries; the password as the console's field takes it, stored
// scrambled).
constexpr int NetEntryDNSNameLength = 255;
constexpr int NetEntryMACAddressLength = 17;
constexpr int NetEntryUserNameLength = 80;
constexpr int NetEntryPasswordLength = 127;

// A set of kinds: bit n stands for kind n.
using TNetEntryTypes = std::uint8_t;
constexpr TNetEntryTypes NetTypes(TNetEntryType Kind) { return static_cast<TNetEntryTypes>(1u << Kind); }
constexpr bool InNetTypes(TNetEntryTypes Set, int Kind) { return Kind >= 0 && Kind < 8 && (Set & (1u << Kind)); }

// The columns of the current row, handed to the entry being built.
class INetEntryDataProvider {
 public:
  virtual ~INetEntryDataProvider() = default;
  virtual std::int32_t GetLinksCount() = 0;
  virtual QString GetUserName() = 0;
  virtual QString GetPassword() = 0;
};

class IMachineNetEntryDataProvider : public INetEntryDataProvider {
 public:
  virtual QString GetMACAddress() = 0;
  virtual std::int32_t GetIPAddress() = 0;
};

class TAbstractNetEntry : public TBaseServerModelTreeNode {
 public:
  TAbstractNetEntry(TAbstractTreeModel* Model, int ID, TAbstractNetEntry* Parent, const QString& Name,
                    const QString& ObjectGUID, const QString& DNSName);
  ~TAbstractNetEntry() override;

  bool SetParent(TBaseTreeNode* NewParent) override;
  void SetName(const QString& Value) override;
  void LoadFromStream(TOleSerializationStream& Stream) override;
  void SaveToStream(TOleSerializationStream& Stream) override;
  void CheckStream(TOleSerializationStream& Stream) override;
  virtual void LoadFromDataProvider(INetEntryDataProvider& Provider);
  virtual TNetEntryType GetEntryType() const = 0;
  virtual bool IsRemovable();
  virtual QString GetDisplayName();

  // The parent as an entry (none for the model's root).
  TAbstractNetEntry* GetParentEntry() const;

  QString GetObjectGUID() const;
  void SetObjectGUID(const QString& Value);
  QString GetDNSName() const;
  void SetDNSName(const QString& Value);
  QString GetActualNetName() const;
  std::int32_t GetLinksCount() const { return LinksCount; }
  void SetLinksCount(std::int32_t Value) { LinksCount = Value; }
  std::int32_t EnumerationStamp = -1;

  TAbstractNetEntry* FindParentOfType(TNetEntryType Kind) const;
  TAbstractNetEntry* FindChildByName(const QString& Name, TNetEntryType Kind, TNetEntryTypes Descend) const;
  TAbstractNetEntry* FindChildByObjectGUID(const QString& GUID, TNetEntryType Kind, TNetEntryTypes Descend) const;

  void AddLink(TLinkTreeNode* Link);
  void RemoveLink(TLinkTreeNode* Link);
  // The link registered last whose links model shows the given view.
  TLinkTreeNode* FindLink(std::int32_t LinkView);
  QList<TLinkTreeNode*> GetLinks();

  // Stored and session credentials; the stored pair is written, or the
  // entry deleted when that makes it removable.
  void SetCredentials(const QString& UserName, const QString& Password);
  void ClearCredentials() { SetCredentials(QString(), QString()); }
  void SetSessionCredentials(const QString& UserName, const QString& Password);
  bool GetCredentials(QString& UserName, QString& Password) const;
  // The stored pair (what the row holds; the password only in memory).
  QString GetStoredUserName() const;
  QString GetStoredPassword() const;

 protected:
  // Stores Value and writes the entry; the old value comes back when the
  // write fails. The fields lock is never held while the row is written.
  template <typename T, typename V>
  void SetField(T& Field, V&& Value) {
    T Old;
    {
      std::lock_guard Guard(FieldsLock);
      Old = Field;
      Field = std::forward<V>(Value);
    }
    try {
      Changed();
    } catch (...) {
      std::lock_guard Guard(FieldsLock);
      Field = std::move(Old);
      throw;
    }
  }

  // Guards the fields below (and the machine's) against readers on other
  // threads; held only for the copy.
  mutable std::mutex FieldsLock;

 private:
  // Guards Links; never held while anything else is called.
  mutable std::mutex EntryLock;
  QList<TLinkTreeNode*> Links;
  QString ObjectGUID;
  QString UserName;
  QString Password;
  QString DNSName;
  QString SessionUserName;
  QString SessionPassword;
  std::int32_t LinksCount = 0;
};

class TNetworkNetEntry : public TAbstractNetEntry {
 public:
  TNetworkNetEntry(TAbstractTreeModel* Model, TAbstractNetEntry* Parent, int ID);
  ~TNetworkNetEntry() override { ReleaseComPeer(); }
  TNetEntryType GetEntryType() const override { return netNetwork; }
  bool IsRemovable() override { return false; }
};

class TGroupNetEntry : public TAbstractNetEntry {
 public:
  using TAbstractNetEntry::TAbstractNetEntry;
  ~TGroupNetEntry() override { ReleaseComPeer(); }
  TNetEntryType GetEntryType() const override { return netGroup; }
};

class TOrgUnitNetEntry : public TAbstractNetEntry {
 public:
  using TAbstractNetEntry::TAbstractNetEntry;
  ~TOrgUnitNetEntry() override { ReleaseComPeer(); }
  TNetEntryType GetEntryType() const override { return netOrgUnit; }
};

class TMachineNetEntry : public TAbstractNetEntry {
 public:
  TMachineNetEntry(TAbstractTreeModel* Model, int ID, TAbstractNetEntry* Parent, const QString& Name,
                   const QString& ObjectGUID, const QString& DNSName);
  ~TMachineNetEntry() override { ReleaseComPeer(); }
  TNetEntryType GetEntryType() const override { return netMachine; }
  void LoadFromStream(TOleSerializationStream& Stream) override;
  void SaveToStream(TOleSerializationStream& Stream) override;
  void CheckStream(TOleSerializationStream& Stream) override;
  void LoadFromDataProvider(INetEntryDataProvider& Provider) override;
  QString GetDisplayName() override;

  QString GetMACAddress() const;
  void SetMACAddress(const QString& Value);
  std::int32_t GetIPAddress() const;
  void SetIPAddress(std::int32_t Value);
  QString GetIPAddressText() const;
  // Resolves the DNS name, else the name; 0 or the last attempt's error.
  DWORD ResolveIPAddress();

  bool NeedsDataCollection = false;

 private:
  QString MACAddress;
  std::int32_t IPAddress = -1;
};

// Resolves the DNS name, else the name: 0 and the address, or the last
// attempt's error.
DWORD ResolveMachineAddress(const QString& DNSName, const QString& Name, DWORD& Address);

// A machine's display name: its actual net name, with " (a.b.c.d)" once
// its address is known (not -1).
QString MachineDisplayName(const QString& ActualNetName, std::int32_t Address);

// Writes the entries that stay and deletes those that became removable,
// with their removable ancestors. All belong to one entries model.
void UpdateOrDeleteNetEntries(const QList<TAbstractNetEntry*>& Entries);
void UpdateOrDeleteNetEntry(TAbstractNetEntry* Entry);
