// Network enumeration: the groups (domains and workgroups) to scan, the
// directory's domain hierarchy of each forest, and the machines of each group
// from the directory (flat or in the structure of organisational units) or
// from the browse list. Everything found is entered through the network
// manager's AddEntry.
//
// The routines run on command threads; each impersonates on its own and ends
// every impersonation before it returns.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/Directory.h"
#include "win/NetResources.h"
#include "win/WinTypes.h"

class TAbstractNetEntry;

// A copy of one browse-list record with its four texts.
struct TNetResourceRecord {
  DWORD Scope = 0;
  DWORD Type = 0;
  DWORD DisplayType = 0;
  DWORD Usage = 0;
  std::optional<std::u16string> LocalName;
  std::optional<std::u16string> RemoteName;
  std::optional<std::u16string> Comment;
  std::optional<std::u16string> Provider;

  // The remote name without a leading "\\" (empty without one).
  QString GetName() const;
  // A NETRESOURCEW whose texts point into this record.
  NETRESOURCEW AsNetResource();
};

class TNetResourcesList {
 public:
  void Add(const NETRESOURCEW& Resource);
  void Clear() { Items.clear(); }
  int Count() const { return static_cast<int>(Items.size()); }
  TNetResourceRecord* GetItem(int Index) const { return Items[static_cast<std::size_t>(Index)].get(); }
  // The record whose name (GetName) equals Name without regard to case.
  TNetResourceRecord* FindByName(const QString& Name) const;

 private:
  std::vector<std::unique_ptr<TNetResourceRecord>> Items;
};

// One domain of a forest.
class TADDomainEntry {
 public:
  QString NetBIOSName;
  QString DNSName;
  QList<TADDomainEntry*> Children;  // not owned
  TADDomainEntry* Parent = nullptr;
};

class TADDomainListEntry {
 public:
  TADDomainListEntry() : Domain(std::make_unique<TADDomainEntry>()) {}
  QString DistinguishedName;  // of the domain's cross-reference object
  QString TrustParent;        // of the parent's cross-reference object; empty for a root
  std::unique_ptr<TADDomainEntry> Domain;
};

class TADDomainsList {
 public:
  std::vector<std::unique_ptr<TADDomainListEntry>> Items;

  TADDomainListEntry* Add();
  // Links each domain to its parent; a missing parent makes it a root, with
  // a warning in the log.
  void BuildHierarchy();
  TADDomainEntry* FindDomain(const QString& NetBIOSName) const;
  TADDomainListEntry* FindItem(const QString& DistinguishedName) const;
  // Makes the forest's groups (all of them, or the requested ones with their
  // ancestors), nests them when the hierarchy is respected, and collects the
  // information of those not processed yet, appending them to Groups.
  void BuildDomainTree(bool AllGroups, bool Hierarchy, QList<TAbstractNetEntry*>& Groups,
                       const QStringList& RequestedNames, QStringList& ProcessedNames);
};

struct TADForestInfo {
  QString ConfigurationNamingContext;
  QString RootDomainName;
  QString RootDomainDNSName;
};

// The result of one group's enumeration (EnumerateGroup).
constexpr int egrDone = 0;
constexpr int egrWarning = 1;
constexpr int egrFailed = 2;

// One step run under a group's credentials: its HRESULT.
using TCredentialStep = std::function<HRESULT()>;

class TNetworkScanner {
 public:
  TNetworkScanner() = delete;

  // Names and texts.
  static QString FirstRDNValue(const QString& DistinguishedName);
  static QString DNToDNSName(const QString& DistinguishedName);
  static QString GUIDHexToString(const QString& Text);
  static QString OctetStringToGUID(const std::string& Bytes);
  static QString DNSSuffix(const QString& HostName);
  // 0 or the Windows error of the domain controller look-up.
  static DWORD GetDomainDNSName(const QString& DomainName, QString& DNSName);

  // Impersonation; every one is ended with RevertToSelf.
  static bool ImpersonateWithCredentials(const QString& QualifiedUserName, const QString& Password);
  static DWORD ImpersonateNetworkService();
  // Runs Step under the group's credentials; when it is refused (neither 0
  // nor 0x8007203A) clients are asked for other credentials, at most three
  // times. Credentials that made it succeed become the group's session
  // credentials.
  static HRESULT RunWithCredentialRetry(TAbstractNetEntry* Group, const TCredentialStep& Step);

  // Browse list.
  static DWORD EnumerateBrowseDomains(TNetResourcesList& List);
  static void GetBrowseDomainNames(const TNetResourcesList& List, QStringList& Names);
  static DWORD EnumerateGroupViaBrowseList(TAbstractNetEntry* Group, TNetResourceRecord* Resource,
                                           std::int32_t Stamp);

  // Directory.
  static bool HasComputers(IDirectorySearch* Container);
  static HRESULT EnumerateADComputers(IADs* Container, TAbstractNetEntry* Parent, std::int32_t Stamp);
  static HRESULT EnumerateADStructure(IADs* Container, TAbstractNetEntry* Parent, std::int32_t Stamp);
  static HRESULT EnumerateADPath(const QString& Path, TAbstractNetEntry* Group, std::int32_t Stamp);
  static HRESULT EnumerateGroupViaAD(TAbstractNetEntry* Group, std::int32_t Stamp);
  static HRESULT CollectGroupInfo(TAbstractNetEntry* Group, QStringList& ProcessedNames, TADForestInfo& Forest);
  static HRESULT CollectForestDomains(TAbstractNetEntry* RootGroup, TADDomainsList& List,
                                      const QString& ConfigurationNamingContext);

  // One group's machines with EnumerationType 0 (directory), 1 (browse
  // list) or 2 (both): egrDone, egrWarning or egrFailed with Message.
  static int EnumerateGroup(TAbstractNetEntry* Group, int EnumerationType, QString& Message,
                            TNetResourceRecord* BrowseResource);

  // Groups and forests.
  static TAbstractNetEntry* GetOrAddGroup(const QString& Name, bool SearchExisting, bool UpdateNames);
  // The groups to enumerate for Names (all groups: every domain of each
  // forest found), in order, each with its directory information.
  static void CollectDomains(const QStringList& Names, bool AllGroups, QList<TAbstractNetEntry*>& Groups);

  // The process-wide enumeration stamp.
  static std::int32_t NextEnumerationStamp();
};

// The code ADsGetLastError reports, or 0 when the call fails.
DWORD GetADsLastErrorCode();
