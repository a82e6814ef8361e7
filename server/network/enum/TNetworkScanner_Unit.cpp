/*
 * Fills the network manager's entry tree with groups (domains or workgroups) and their machines,
 * in two ways: Active Directory through ADSI LDAP objects and searches, and the Computer Browser
 * list through network resource enumeration. EnumerateGroup picks the way by enumeration type (0
 * directory, 1 browse list, 2 both with the directory first) and folds the outcomes into done,
 * warning or failed plus a message. CollectDomains walks the requested names, resolves each
 * domain's DNS name, reads RootDSE through CollectGroupInfo, then lists the forest's domain
 * partitions into a TADDomainsList, whose BuildDomainTree turns them into linked group entries.
 * Directory steps run inside GuardedStep, which turns exceptions into a logged E_FAIL, and the
 * ones that may need other credentials run inside RunWithCredentialRetry. Each group enumeration
 * takes a fresh stamp from a shared counter and writes it on the directory entries it adds, so the
 * browse pass of the same run skips machines already placed.
 */
#include "TNetworkScanner_Unit.h"

#include <mutex>

#include "AltCredentialsUtils_Unit.h"
#include "Exception_Unit.h"
#include "NetworkScanUtils_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TPrefGroupEnumerationType_Unit.h"
#include "win/Files.h"
#include "win/Logon.h"
#include "win/NetworkApi.h"
#include "win/WinError.h"

namespace {

// Serialises NextEnumerationStamp; since the counter starts at 0 and is incremented before it is
// read, the first stamp handed out is 1.
std::mutex StampLock;
std::int32_t EnumerationStamp = 0;

// Ends the retry loop in RunWithCredentialRetry at once: a server in this state is not asked again
// with other credentials.
constexpr HRESULT HR_SERVER_NOT_OPERATIONAL = static_cast<HRESULT>(0x8007203Au);
// Bit 2 of userAccountControl (account disabled) and of systemFlags (a
// domain partition).
constexpr LONGLONG FlagBit2 = 0x2;

QString FromU16(const std::u16string& Text) { return QString::fromStdU16String(Text); }
std::u16string ToU16(const QString& Text) { return Text.toStdU16String(); }

// Drops a leading double backslash, so a browse name written as \\PC1 becomes PC1; a name without
// it passes unchanged.
QString StripUNC(const QString& Name) {
  return Name.startsWith(QLatin1String("\\\\")) ? Name.mid(2) : Name;
}

void LogWarning(const QString& Operation, const QString& Message) {
  if (TBaseLogManager* Log = LogManager()) Log->Log(Operation, Message, crcWarning, -1);
}

// An error that is not a directory code becomes a logged warning and E_FAIL.
HRESULT LoggedFailure(const QString& Operation, const QString& Message) {
  LogWarning(Operation, QStringLiteral("An error has occurred during operation execution: %1.").arg(Message));
  return E_FAIL;
}

// Runs a directory step: its HRESULT, or the logged E_FAIL of an exception.
template <typename F>
HRESULT GuardedStep(const QString& Operation, F&& Body) {
  try {
    return Body();
  } catch (const std::exception& E) {
    return LoggedFailure(Operation, QString::fromUtf8(E.what()));
  } catch (...) {
    PassForcedUnwind();
    return LoggedFailure(Operation, QStringLiteral("Unknown error"));
  }
}

void SetSearchPreferences(IDirectorySearch* Search) {
  // Subtree scope reaches every level below the container, and a page size of 100 makes the server
  // answer in pages, which EnumerateADComputers follows by asking again after each page ends.
  ADS_SEARCHPREF_INFO Preferences[3] = {
      {ADS_SEARCHPREF_SEARCH_SCOPE, ADS_SCOPE_SUBTREE, 0},
      {ADS_SEARCHPREF_CACHE_RESULTS, 0, 0},
      {ADS_SEARCHPREF_PAGESIZE, 100, 0},
  };
  Search->SetSearchPreference(Preferences, 3);
}

QString ColumnText(IDirectorySearch* Search, ADS_SEARCH_HANDLE Handle, const char16_t* Name) {
  ADS_SEARCH_COLUMN Column;
  // A failed read or a column with no value gives an empty string; only the first value of a
  // multi-valued column is kept.
  if (FAILED(Search->GetColumn(Handle, Name, &Column)) || Column.pADsValues.empty()) return QString();
  QString Text = QString::fromUtf8(Column.pADsValues.front());
  Search->FreeColumn(&Column);
  return Text;
}

bool ColumnBytes(IDirectorySearch* Search, ADS_SEARCH_HANDLE Handle, const char16_t* Name, std::string& Bytes) {
  ADS_SEARCH_COLUMN Column;
  if (FAILED(Search->GetColumn(Handle, Name, &Column)) || Column.pADsValues.empty()) return false;
  // Raw bytes are kept for objectGUID, which OctetStringToGUID then turns into text.
  Bytes = Column.pADsValues.front();
  Search->FreeColumn(&Column);
  return true;
}

LONGLONG ColumnInteger(IDirectorySearch* Search, ADS_SEARCH_HANDLE Handle, const char16_t* Name) {
  bool Ok = false;
  // A missing or non-numeric column reads as 0, so a computer whose userAccountControl cannot be
  // read counts as enabled.
  const LONGLONG Value = ColumnText(Search, Handle, Name).toLongLong(&Ok);
  return Ok ? Value : 0;
}

// A property through Get: text, or empty when it cannot be read.
QString PropertyText(IADs* Object, const char16_t* Name, HRESULT* Result = nullptr) {
  std::u16string Value;
  HRESULT HR = ADsGetText(*Object, Name, &Value);
  if (Result) *Result = HR;
  // The optional Result hands back the HRESULT of the read, which lets CollectGroupInfo stop at
  // the first RootDSE property it cannot read.
  return SUCCEEDED(HR) ? FromU16(Value) : QString();
}

LONGLONG PropertyInteger(IADs* Object, const char16_t* Name) {
  LONGLONG Value = 0;
  // A missing property reads as 0: for userAccountControl that means not disabled, for systemFlags
  // not a domain partition.
  return SUCCEEDED(ADsGetInteger(*Object, Name, &Value)) ? Value : 0;
}

QString ObjectGUIDOf(IADs* Object) {
  std::u16string GUID;
  if (FAILED(Object->get_GUID(&GUID))) return QString();
  // Text of 32 hex digits becomes the braced GUID form; any other text comes back as get_GUID gave
  // it.
  return TNetworkScanner::GUIDHexToString(FromU16(GUID));
}

QString ObjectName(IADs* Object) {
  std::u16string Name;
  if (FAILED(Object->get_Name(&Name))) return QString();
  return FromU16(Name);
}

bool ContainsText(const QStringList& List, const QString& Text) { return List.contains(Text, Qt::CaseInsensitive); }

TNetworkManager* Manager() { return GetNetworkManager(); }

// Ends an impersonation of the calling thread when the guard goes.
class TImpersonation {
 public:
  TImpersonation() = default;
  ~TImpersonation() { End(); }
  TImpersonation(const TImpersonation&) = delete;
  TImpersonation& operator=(const TImpersonation&) = delete;
  // Ending any earlier impersonation first keeps retries from stacking; Active is true only when
  // both the logon and the impersonation succeeded.
  bool Begin(const QString& User, const QString& Password) {
    End();
    Active = TNetworkScanner::ImpersonateWithCredentials(User, Password);
    return Active;
  }
  void End() {
    // Restores the thread's own token, so nothing that runs after the guard is gone still uses the
    // borrowed credentials.
    if (Active) RevertToSelf();
    Active = false;
  }
  bool IsActive() const { return Active; }

 private:
  bool Active = false;
};

// Walks a container's children one level down, with each child's class;
// Visit answers false to stop. Fails only when the walk cannot begin.
HRESULT ForEachChild(IADs* Parent, const std::function<bool(IADs* Child, const QString& ClassName)>& Visit) {
  // Only a missing container interface or enumerator is reported as a failure; once the walk has
  // begun, a failed fetch or a fetch of zero children ends it with S_OK.
  IADsContainer* Container = nullptr;
  if (HRESULT HR = Parent->QueryContainer(&Container); FAILED(HR)) return HR;
  std::unique_ptr<IADsEnumerator> Enumerator;
  if (HRESULT HR = ADsBuildEnumerator(Container, &Enumerator); FAILED(HR)) return HR;
  for (;;) {
    std::vector<std::unique_ptr<IADs>> Children;
    ULONG Fetched = 0;
    if (FAILED(ADsEnumerateNext(Enumerator.get(), 1, &Children, &Fetched)) || Fetched == 0) break;
    IADs* Child = Children.front().get();
    std::u16string ClassName;
    // A child whose class cannot be read is visited with an empty class name.
    Child->get_Class(&ClassName);
    if (!Visit(Child, FromU16(ClassName))) break;
  }
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Browse-list records

QString TNetResourceRecord::GetName() const {
  // A record with no remote name has an empty name and is never matched by FindByName.
  return RemoteName ? StripUNC(FromU16(*RemoteName)) : QString();
}

// The text pointers point into this record's own strings, so the returned structure is usable only
// while the record lives and its fields stay unchanged; an absent field gives a null pointer.
NETRESOURCEW TNetResourceRecord::AsNetResource() {
  NETRESOURCEW R;
  R.dwScope = Scope;
  R.dwType = Type;
  R.dwDisplayType = DisplayType;
  R.dwUsage = Usage;
  auto Text = [](std::optional<std::u16string>& T) { return T ? T->data() : nullptr; };
  R.lpLocalName = Text(LocalName);
  R.lpRemoteName = Text(RemoteName);
  R.lpComment = Text(Comment);
  R.lpProvider = Text(Provider);
  return R;
}

void TNetResourcesList::Add(const NETRESOURCEW& Resource) {
  auto Record = std::make_unique<TNetResourceRecord>();
  Record->Scope = Resource.dwScope;
  Record->Type = Resource.dwType;
  Record->DisplayType = Resource.dwDisplayType;
  Record->Usage = Resource.dwUsage;
  // Null and empty text stay distinct, so AsNetResource can give back a null pointer wherever the
  // enumerated resource had one.
  auto Copy = [](LPWSTR Text) -> std::optional<std::u16string> {
    if (!Text) return std::nullopt;
    return std::u16string(Text);
  };
  Record->LocalName = Copy(Resource.lpLocalName);
  Record->RemoteName = Copy(Resource.lpRemoteName);
  Record->Comment = Copy(Resource.lpComment);
  Record->Provider = Copy(Resource.lpProvider);
  Items.push_back(std::move(Record));
}

TNetResourceRecord* TNetResourcesList::FindByName(const QString& Name) const {
  // Compares without the UNC prefix and ignoring case, so looking up PC1 finds a record whose
  // remote name is \\pc1.
  for (const auto& Item : Items)
    if (Item->RemoteName && Item->GetName().compare(Name, Qt::CaseInsensitive) == 0) return Item.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Forest domains

TADDomainListEntry* TADDomainsList::Add() {
  // Each entry is owned by the list; the returned pointer stays valid when the vector grows,
  // because only the owning pointers move.
  Items.push_back(std::make_unique<TADDomainListEntry>());
  return Items.back().get();
}

// Links each entry to the entry whose distinguished name equals its trustParent, ignoring case, in
// both directions; an entry whose parent is not in the list gets its trustParent cleared and stays
// a root, with a warning.
void TADDomainsList::BuildHierarchy() {
  for (auto& Item : Items) {
    if (Item->TrustParent.isEmpty()) continue;
    TADDomainListEntry* ParentItem = nullptr;
    for (auto& Candidate : Items)
      if (Candidate->DistinguishedName.compare(Item->TrustParent, Qt::CaseInsensitive) == 0) {
        ParentItem = Candidate.get();
        break;
      }
    if (ParentItem) {
      ParentItem->Domain->Children.append(Item->Domain.get());
      Item->Domain->Parent = ParentItem->Domain.get();
    } else {
      Item->TrustParent.clear();
      LogWarning(QStringLiteral("Build Domains Hierarchy"),
                 QStringLiteral("'%1' Domain parent cannot be found in Active Directory forest. It is added as a root "
                                "domain to the Network Browser.")
                     .arg(Item->Domain->NetBIOSName));
    }
  }
}

TADDomainEntry* TADDomainsList::FindDomain(const QString& NetBIOSName) const {
  for (const auto& Item : Items)
    if (Item->Domain->NetBIOSName.compare(NetBIOSName, Qt::CaseInsensitive) == 0) return Item->Domain.get();
  return nullptr;
}

TADDomainListEntry* TADDomainsList::FindItem(const QString& DistinguishedName) const {
  // Unlike FindDomain, this lookup is exact and case-sensitive.
  for (const auto& Item : Items)
    if (Item->DistinguishedName == DistinguishedName) return Item.get();
  return nullptr;
}

// Touches domains, gets or adds their groups, links them and returns new ones. With AllGroups
// every listed domain is touched; otherwise, with Hierarchy, each requested domain and its
// ancestors; with neither, nothing. Only marked groups reach Groups and have their info collected.
void TADDomainsList::BuildDomainTree(bool AllGroups, bool Hierarchy, QList<TAbstractNetEntry*>& Groups,
                                     const QStringList& RequestedNames, QStringList& ProcessedNames) {
  if (Hierarchy) BuildHierarchy();

  // Each group is paired with the first domain that touched it; the linking pass only joins groups
  // that were both touched.
  struct TTouched {
    TADDomainEntry* Domain;
    TAbstractNetEntry* Group;
  };
  std::vector<TTouched> Touched;
  QList<TAbstractNetEntry*> Marked;
  auto Touch = [&](TADDomainEntry* Domain, bool MarkWhenNew) {
    // Hierarchy doubles as SearchExisting, so in hierarchy mode an existing group under the
    // network root is reused instead of a new one added.
    TAbstractNetEntry* Group = TNetworkScanner::GetOrAddGroup(Domain->NetBIOSName, Hierarchy, false);
    if (!Group) return;
    // The group takes the domain's NetBIOS name exactly as the directory spells it.
    if (Group->GetName() != Domain->NetBIOSName) Group->SetName(Domain->NetBIOSName);
    Group->SetDNSName(Domain->DNSName);
    if (MarkWhenNew && !Marked.contains(Group)) Marked.append(Group);
    // A group touched twice is recorded once; two requested child domains that share a root touch
    // that root twice, and only the first pair is kept.
    for (const TTouched& T : Touched)
      if (T.Group == Group) return;
    Touched.push_back({Domain, Group});
  };

  if (AllGroups) {
    for (auto& Item : Items)
      Touch(Item->Domain.get(), !ContainsText(ProcessedNames, Item->Domain->NetBIOSName));
  } else if (Hierarchy) {
    for (const QString& Name : RequestedNames)
      for (TADDomainEntry* Domain = FindDomain(Name); Domain; Domain = Domain->Parent)
        Touch(Domain, !ContainsText(ProcessedNames, Domain->NetBIOSName) &&
                          ContainsText(RequestedNames, Domain->NetBIOSName));
  }

  // Linking needs at least two touched groups; for each domain with a group, its children's groups
  // are moved under it, and the browser link is renewed only when SetParent returns true.
  if (Hierarchy && Touched.size() > 1) {
    auto GroupOf = [&Touched](TADDomainEntry* Domain) -> TAbstractNetEntry* {
      for (const TTouched& T : Touched)
        if (T.Domain->NetBIOSName.compare(Domain->NetBIOSName, Qt::CaseInsensitive) == 0) return T.Group;
      return nullptr;
    };
    for (auto& Item : Items) {
      TAbstractNetEntry* ParentGroup = GroupOf(Item->Domain.get());
      if (!ParentGroup) continue;
      for (TADDomainEntry* Child : Item->Domain->Children) {
        TAbstractNetEntry* ChildGroup = GroupOf(Child);
        if (!ChildGroup || ChildGroup == ParentGroup) continue;
        if (ChildGroup->SetParent(ParentGroup)) Manager()->EnsureBrowserLink(ChildGroup);
      }
    }
  }

  // Marked groups are returned in touch order; CollectGroupInfo adds each to ProcessedNames, so
  // CollectDomains skips it later, and the forest data it reads is discarded.
  for (TAbstractNetEntry* Group : Marked) {
    Groups.append(Group);
    TADForestInfo Ignored;
    TNetworkScanner::CollectGroupInfo(Group, ProcessedNames, Ignored);
  }
}

// ---------------------------------------------------------------------------
// Names and texts

QString TNetworkScanner::FirstRDNValue(const QString& DistinguishedName) {
  // Gives the value of the first component: DC=corp,DC=example gives corp; a name with no comma,
  // such as DC=corp, gives an empty string.
  const qsizetype Comma = DistinguishedName.indexOf(QLatin1Char(','));
  const qsizetype Equals = DistinguishedName.indexOf(QLatin1Char('='));
  if (Comma < 0 || Equals > Comma) return QString();
  return DistinguishedName.mid(Equals + 1, Comma - Equals - 1);
}

// Drops everything through the first '=', then replaces each ',type=' by a dot:
// DC=corp,DC=example,DC=com gives corp.example.com, and CN=a,OU=b gives a.b.
QString TNetworkScanner::DNToDNSName(const QString& DistinguishedName) {
  QString Text = DistinguishedName;
  const qsizetype First = Text.indexOf(QLatin1Char('='));
  Text.remove(0, First + 1);
  for (;;) {
    const qsizetype Comma = Text.indexOf(QLatin1Char(','));
    if (Comma < 0) break;
    const qsizetype Equals = Text.indexOf(QLatin1Char('='), Comma);
    if (Equals < 0) break;
    Text.replace(Comma, Equals - Comma + 1, QLatin1Char('.'));
  }
  return Text;
}

// Only exactly 32 hex digits are converted; the first three groups are byte-reversed and the last
// two kept, so 00112233445566778899AABBCCDDEEFF gives {33221100-5544-7766-8899-AABBCCDDEEFF}, in
// upper case.
QString TNetworkScanner::GUIDHexToString(const QString& Text) {
  if (Text.size() != 32) return Text;
  for (QChar C : Text)
    if (!C.isDigit() && !(C.toUpper() >= QLatin1Char('A') && C.toUpper() <= QLatin1Char('F'))) return Text;
  const QString U = Text.toUpper();
  auto Digits = [&U](int From, int To) { return U.mid(From - 1, To - From + 1); };  // positions from 1
  return QLatin1Char('{') + Digits(7, 8) + Digits(5, 6) + Digits(3, 4) + Digits(1, 2) + QLatin1Char('-') +
         Digits(11, 12) + Digits(9, 10) + QLatin1Char('-') + Digits(15, 16) + Digits(13, 14) + QLatin1Char('-') +
         Digits(17, 20) + QLatin1Char('-') + Digits(21, 32) + QLatin1Char('}');
}

QString TNetworkScanner::OctetStringToGUID(const std::string& Bytes) {
  // Two upper-case digits per byte, high half first; 16 bytes give the 32 digits GUIDHexToString
  // converts, any other length stays plain hex.
  static const char Hex[] = "0123456789ABCDEF";
  QString Text;
  for (unsigned char B : Bytes) {
    Text += QLatin1Char(Hex[B >> 4]);
    Text += QLatin1Char(Hex[B & 15]);
  }
  return GUIDHexToString(Text);
}

// dc1.corp.example.com gives corp.example.com; a name with no dot gives an empty string.
QString TNetworkScanner::DNSSuffix(const QString& HostName) {
  const qsizetype Dot = HostName.indexOf(QLatin1Char('.'));
  return Dot < 0 ? QString() : HostName.mid(Dot + 1);
}

DWORD TNetworkScanner::GetDomainDNSName(const QString& DomainName, QString& DNSName) {
  const std::u16string Name = ToU16(DomainName);
  DOMAIN_CONTROLLER_INFOW* Info = nullptr;
  // Asks for a controller with directory service and its DNS name; on ERROR_NO_SUCH_DOMAIN it asks
  // once more with forced rediscovery. DNSName is left untouched on any failure, and the Win32
  // code, 0 on success, is returned.
  DWORD Result = DsGetDcNameW(nullptr, Name.c_str(), nullptr, nullptr,
                              DS_DIRECTORY_SERVICE_REQUIRED | DS_RETURN_DNS_NAME, &Info);
  if (Result == ERROR_NO_SUCH_DOMAIN)
    Result = DsGetDcNameW(nullptr, Name.c_str(), nullptr, nullptr,
                          DS_DIRECTORY_SERVICE_REQUIRED | DS_RETURN_DNS_NAME | DS_FORCE_REDISCOVERY, &Info);
  if (Result == ERROR_SUCCESS && Info) {
    DNSName = Info->DomainName ? QString::fromUtf16(Info->DomainName) : QString();
    NetApiBufferFree(Info);
  }
  return Result;
}

// ---------------------------------------------------------------------------
// Impersonation

bool TNetworkScanner::ImpersonateWithCredentials(const QString& QualifiedUserName, const QString& Password) {
  QString Domain, User;
  // A name that ParseAccountName cannot split is refused before any logon is tried.
  if (!ParseAccountName(QualifiedUserName, Domain, User)) return false;
  const std::u16string U = ToU16(User), D = ToU16(Domain);
  std::u16string P = ToU16(Password);
  HANDLE Token = nullptr;
  // New-credentials logon keeps the local identity and uses the given account for network access
  // only, which suits directory binds to other domains.
  bool Ok = LogonUserW(U.c_str(), D.c_str(), P.c_str(), LOGON32_LOGON_NEW_CREDENTIALS,
                       LOGON32_PROVIDER_WINNT50, &Token);
  // The password copy is zeroed whether or not the logon succeeded.
  std::fill(P.begin(), P.end(), u'\0');
  if (!Ok) return false;
  Ok = ImpersonateLoggedOnUser(Token);
  // Closing the token after ImpersonateLoggedOnUser does not end the impersonation; the caller
  // must still revert.
  CloseHandle(Token);
  return Ok;
}

// Returns 0 or the last Win32 error; on success the calling thread stays impersonated until it
// reverts.
DWORD TNetworkScanner::ImpersonateNetworkService() {
  HANDLE Token = nullptr;
  if (!LogonUserW(u"NetworkService", u"NT AUTHORITY", u"", LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50,
                  &Token))
    return GetLastError();
  DWORD Result = ImpersonateLoggedOnUser(Token) ? ERROR_SUCCESS : GetLastError();
  CloseHandle(Token);
  return Result;
}

// Runs Step first under stored alternate credentials, if any; on a result other than S_OK or a
// non-operational server it asks for credentials (prefilled with the last entered user) and
// impersonates them. A cancelled prompt ends the loop, and Step runs at most three times. Entered
// credentials are kept as the group's session credentials only when impersonation is active, the
// final result succeeded and at least one prompt was answered.
HRESULT TNetworkScanner::RunWithCredentialRetry(TAbstractNetEntry* Group, const TCredentialStep& Step) {
  HRESULT Result = E_FAIL;
  TImpersonation Impersonation;
  QString User, Password;
  if (FindAlternateCredentials(Group, User, Password)) Impersonation.Begin(User, Password);
  QString EnteredUser, EnteredPassword;
  int Prompts = 0;
  bool GoOn = true;
  while (GoOn && Prompts < 3) {
    Result = Step();
    GoOn = Result != S_OK && Result != HR_SERVER_NOT_OPERATIONAL;
    if (!GoOn) break;
    QString Qualified, AskedUser = EnteredUser, AskedPassword;
    if (!AskAlternateCredentials(Group, Qualified, AskedUser, AskedPassword)) break;
    EnteredUser = AskedUser;
    EnteredPassword = AskedPassword;
    Impersonation.Begin(Qualified, EnteredPassword);
    ++Prompts;
  }
  if (Impersonation.IsActive() && SUCCEEDED(Result) && Prompts > 0)
    Group->SetSessionCredentials(EnteredUser, EnteredPassword);
  return Result;
}

// ---------------------------------------------------------------------------
// Browse list

namespace {

// Keeps only domain resources with a remote name, and skips NT AUTHORITY in any case.
void CollectBrowseDomain(const NETRESOURCEW& Resource, void*, void* Context) {
  if (Resource.dwDisplayType != RESOURCEDISPLAYTYPE_DOMAIN || !Resource.lpRemoteName) return;
  if (QString::fromUtf16(Resource.lpRemoteName).compare(QLatin1String("NT AUTHORITY"), Qt::CaseInsensitive) == 0)
    return;
  static_cast<TNetResourcesList*>(Context)->Add(Resource);
}

struct TBrowseGroupContext {
  TAbstractNetEntry* Group;
  std::int32_t Stamp;
};

// Only server resources count; a machine already carrying this run's stamp was placed by the
// directory pass and is not added again. The tree lock covers only the lookup, so AddEntry runs
// without it.
void EnterBrowseMachine(const NETRESOURCEW& Resource, void*, void* Context) {
  if (Resource.dwDisplayType != RESOURCEDISPLAYTYPE_SERVER || !Resource.lpRemoteName) return;
  auto* C = static_cast<TBrowseGroupContext*>(Context);
  const QString Name = StripUNC(QString::fromUtf16(Resource.lpRemoteName));
  bool Current = false;
  {
    TTreeModelLock Guard(*Manager()->GetEntriesModel());
    TAbstractNetEntry* Found = Manager()->FindEntry(C->Group, netMachine, QString(), Name);
    Current = Found && Found->EnumerationStamp == C->Stamp;
  }
  if (!Current)
    Manager()->AddEntry(Name, C->Group, true, true, netMachine, QString(), QString());
}

}  // namespace

DWORD TNetworkScanner::EnumerateBrowseDomains(TNetResourcesList& List) {
  // A null container starts the enumeration at the top of the network.
  return EnumerateNetResources(nullptr, nullptr, CollectBrowseDomain, &List);
}

// Browse names are upper-cased; the manager's local group name is appended when missing, ignoring
// case.
void TNetworkScanner::GetBrowseDomainNames(const TNetResourcesList& List, QStringList& Names) {
  for (int i = 0; i < List.Count(); ++i) Names.append(List.GetItem(i)->GetName().toUpper());
  TNetworkManager* M = Manager();
  const QString Local = M ? M->GetLocalGroupName() : QString();
  if (!Local.isEmpty() && !ContainsText(Names, Local)) Names.append(Local);
}

DWORD TNetworkScanner::EnumerateGroupViaBrowseList(TAbstractNetEntry* Group, TNetResourceRecord* Resource,
                                                   std::int32_t Stamp) {
  // Without a browse record for the group there is nothing to enumerate; the record must outlive
  // the call, since Container points into it.
  if (!Resource) return ERROR_NO_BROWSER_SERVERS_FOUND;
  NETRESOURCEW Container = Resource->AsNetResource();
  TBrowseGroupContext Context{Group, Stamp};
  return EnumerateNetResources(&Container, nullptr, EnterBrowseMachine, &Context);
}

// ---------------------------------------------------------------------------
// Directory

bool TNetworkScanner::HasComputers(IDirectorySearch* Container) {
  // True when a search for computers anywhere below the container returns at least one row; a
  // search that cannot start counts as none.
  SetSearchPreferences(Container);
  const LPCWSTR Attributes[] = {u"Name"};
  ADS_SEARCH_HANDLE Handle = nullptr;
  if (FAILED(Container->ExecuteSearch(u"(ObjectClass=computer)", Attributes, 1, &Handle))) return false;
  const HRESULT First = Container->GetNextRow(Handle);
  Container->CloseSearchHandle(Handle);
  return SUCCEEDED(First) && First != S_ADS_NOMORE_ROWS;
}

// Adds every enabled computer in the container's whole subtree directly under Parent, with no
// organisational units. The returned value is that of ExecuteSearch, not of the rows.
HRESULT TNetworkScanner::EnumerateADComputers(IADs* Container, TAbstractNetEntry* Parent, std::int32_t Stamp) {
  IDirectorySearch* Search = nullptr;
  if (HRESULT HR = Container->QueryDirectorySearch(&Search); FAILED(HR)) return HR;
  SetSearchPreferences(Search);
  const LPCWSTR Attributes[] = {u"userAccountControl", u"Name", u"objectGUID", u"dNSHostName"};
  ADS_SEARCH_HANDLE Handle = nullptr;
  const HRESULT Result = Search->ExecuteSearch(u"(ObjectClass=computer)", Attributes, 4, &Handle);
  if (FAILED(Result)) return Result;
  struct TClose {
    IDirectorySearch* Search;
    ADS_SEARCH_HANDLE Handle;
    ~TClose() { Search->CloseSearchHandle(Handle); }
  } Close{Search, Handle};
  for (;;) {
    const HRESULT Row = Search->GetNextRow(Handle);
    // A page ends with S_ADS_NOMORE_ROWS while ERROR_MORE_DATA says the server has more pages, so
    // the row is asked for again.
    if (Row == S_ADS_NOMORE_ROWS && GetADsLastErrorCode() == ERROR_MORE_DATA) continue;
    if (Row != S_OK) break;
    // Disabled accounts are skipped before any other column is read.
    if (ColumnInteger(Search, Handle, u"userAccountControl") & FlagBit2) continue;
    const QString Name = ColumnText(Search, Handle, u"Name");
    std::string GUIDBytes;
    const QString GUID = ColumnBytes(Search, Handle, u"objectGUID", GUIDBytes) ? OctetStringToGUID(GUIDBytes) : QString();
    const QString DNSName = ColumnText(Search, Handle, u"dNSHostName");
    if (Name.isEmpty()) continue;
    TAbstractNetEntry* Entry = Manager()->AddEntry(Name, Parent, true, true, netMachine, DNSName, GUID);
    // The stamp marks the machine as found in this run, so the browse pass of the same
    // EnumerateGroup call does not add it again.
    Entry->EnumerationStamp = Stamp;
  }
  return Result;
}

// Mirrors the directory: computers directly in the container become machine entries, and any other
// child with at least one computer somewhere below becomes an organisational unit entry, walked in
// turn. A child lacking a search or container interface stops the walk of its level. The result is
// the walk's failure, else the outcome of the last walked unit.
HRESULT TNetworkScanner::EnumerateADStructure(IADs* Container, TAbstractNetEntry* Parent, std::int32_t Stamp) {
  HRESULT Result = S_OK;
  const HRESULT Walk = ForEachChild(Container, [&](IADs* Child, const QString& ClassName) {
    if (ClassName.compare(QLatin1String("computer"), Qt::CaseInsensitive) == 0) {
      if (PropertyInteger(Child, u"userAccountControl") & FlagBit2) return true;
      const QString DNSName = PropertyText(Child, u"dNSHostName");
      const QString GUID = ObjectGUIDOf(Child);
      const QString Name = ObjectName(Child);
      TAbstractNetEntry* Entry = Manager()->AddEntry(Name, Parent, true, true, netMachine, DNSName, GUID);
      Entry->EnumerationStamp = Stamp;
      return true;
    }
    IDirectorySearch* Search = nullptr;
    if (FAILED(Child->QueryDirectorySearch(&Search))) return false;
    if (!HasComputers(Search)) return true;
    IADsContainer* ChildContainer = nullptr;
    if (FAILED(Child->QueryContainer(&ChildContainer))) return false;
    TAbstractNetEntry* Unit =
        Manager()->AddEntry(ObjectName(Child), Parent, true, true, netOrgUnit, QString(), ObjectGUIDOf(Child));
    Unit->EnumerationStamp = Stamp;
    Result = EnumerateADStructure(Child, Unit, Stamp);
    return true;
  });
  return FAILED(Walk) ? Walk : Result;
}

HRESULT TNetworkScanner::EnumerateADPath(const QString& Path, TAbstractNetEntry* Group, std::int32_t Stamp) {
  return GuardedStep(QStringLiteral("Enumerate Domain"), [&]() -> HRESULT {
    const std::u16string P = ToU16(Path);
    std::unique_ptr<IADs> Container;
    // No user and password means the bind uses the thread's current identity, which may be an
    // impersonation begun by the caller.
    if (HRESULT HR = ADsOpenObject(P.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &Container); FAILED(HR))
      return HR;
    return IsDomainStructureRespected() ? EnumerateADStructure(Container.get(), Group, Stamp)
                                        : EnumerateADComputers(Container.get(), Group, Stamp);
  });
}

HRESULT TNetworkScanner::EnumerateGroupViaAD(TAbstractNetEntry* Group, std::int32_t Stamp) {
  // Stored alternate credentials are impersonated for the whole call and end when the guard is
  // destroyed on return.
  TImpersonation Impersonation;
  QString User, Password;
  if (FindAlternateCredentials(Group, User, Password)) Impersonation.Begin(User, Password);
  QString DNSName;
  if (DWORD Error = GetDomainDNSName(Group->GetActualNetName(), DNSName)) return HRESULT_FROM_WIN32(Error);
  return EnumerateADPath(QStringLiteral("LDAP://") + DNSName, Group, Stamp);
}

// Reads RootDSE from the server named by the group and fills Forest, stopping at the first
// property that fails; fields filled so far stay. The group name joins ProcessedNames whether or
// not the read succeeded.
HRESULT TNetworkScanner::CollectGroupInfo(TAbstractNetEntry* Group, QStringList& ProcessedNames,
                                          TADForestInfo& Forest) {
  const HRESULT Result = RunWithCredentialRetry(Group, [&]() -> HRESULT {
    return GuardedStep(QStringLiteral("Collect domain info"), [&]() -> HRESULT {
      const std::u16string RootPath = ToU16(QStringLiteral("LDAP://%1/RootDSE").arg(Group->GetName()));
      std::unique_ptr<IADs> Root;
      if (HRESULT HR = ADsOpenObject(RootPath.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &Root); FAILED(HR))
        return HR;
      HRESULT HR = S_OK;
      const QString HostName = PropertyText(Root.get(), u"dnsHostName", &HR);
      if (FAILED(HR)) return HR;
      // A host name dc1.corp.example.com gives the group the DNS name corp.example.com.
      Group->SetDNSName(DNSSuffix(HostName));
      Forest.ConfigurationNamingContext = PropertyText(Root.get(), u"configurationNamingContext", &HR);
      if (FAILED(HR)) return HR;
      const QString RootDomain = PropertyText(Root.get(), u"rootDomainNamingContext", &HR);
      if (FAILED(HR)) return HR;
      // DC=corp,DC=example,DC=com gives the root name corp and the root DNS name corp.example.com.
      Forest.RootDomainName = FirstRDNValue(RootDomain);
      Forest.RootDomainDNSName = DNToDNSName(RootDomain);
      const QString DefaultContext = PropertyText(Root.get(), u"defaultNamingContext", &HR);
      if (FAILED(HR)) return HR;
      const std::u16string DomainPath = ToU16(QStringLiteral("LDAP://") + DefaultContext);
      std::unique_ptr<IADs> Domain;
      if (HR = ADsOpenObject(DomainPath.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &Domain); FAILED(HR))
        return HR;
      Group->SetObjectGUID(ObjectGUIDOf(Domain.get()));
      return S_OK;
    });
  });
  ProcessedNames.append(Group->GetName());
  return Result;
}

// Lists the forest's partitions under the configuration naming context with the root group's
// credentials; each crossRef with bit 2 of systemFlags set becomes a list entry.
HRESULT TNetworkScanner::CollectForestDomains(TAbstractNetEntry* RootGroup, TADDomainsList& List,
                                              const QString& ConfigurationNamingContext) {
  return RunWithCredentialRetry(RootGroup, [&]() -> HRESULT {
    return GuardedStep(QStringLiteral("Collect Active Directory Domains"), [&]() -> HRESULT {
      const std::u16string Path = ToU16(QStringLiteral("LDAP://CN=Partitions,") + ConfigurationNamingContext);
      std::unique_ptr<IADs> Partitions;
      if (HRESULT HR = ADsOpenObject(Path.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &Partitions);
          FAILED(HR))
        return HR;
      return ForEachChild(Partitions.get(), [&](IADs* Child, const QString& ClassName) {
        if (ClassName.compare(QLatin1String("crossRef"), Qt::CaseInsensitive) != 0) return true;
        if (!(PropertyInteger(Child, u"systemFlags") & FlagBit2)) return true;
        TADDomainListEntry* Item = List.Add();
        Item->Domain->NetBIOSName = PropertyText(Child, u"nETBIOSName");
        // nCName is a distinguished name, converted to dotted form.
        Item->Domain->DNSName = DNToDNSName(PropertyText(Child, u"nCName"));
        Item->DistinguishedName = PropertyText(Child, u"distinguishedName");
        Item->TrustParent = PropertyText(Child, u"trustParent");
        return true;
      });
    });
  });
}

// ---------------------------------------------------------------------------
// One group

int TNetworkScanner::EnumerateGroup(TAbstractNetEntry* Group, int EnumerationType, QString& Message,
                                    TNetResourceRecord* BrowseResource) {
  // The stamp is taken before either pass, so directory entries already carry it when the browse
  // pass checks for it.
  const std::int32_t Stamp = NextEnumerationStamp();
  const int T = EnumerationType;
  const HRESULT A = (T == 0 || T == 2) ? EnumerateGroupViaAD(Group, Stamp) : S_OK;
  DWORD B = 0;
  if (T == 1 || T == 2)
    B = BrowseResource ? EnumerateGroupViaBrowseList(Group, BrowseResource, Stamp) : ERROR_BAD_NET_NAME;
  const QString GroupName = Group->GetName();
  auto M = [&GroupName](const QString& Way) {
    return QStringLiteral("The '%1' Group could not be enumerated via %2.").arg(GroupName, Way);
  };
  const QString AD = QStringLiteral("Active Directory"), Browser = QStringLiteral("Computer Browser");
  // One way alone gives done or failed. Both ways: both failing gives failed with both texts, one
  // failing gives a warning naming it, both working gives done. A type other than 0, 1 or 2 runs
  // nothing and ends done.
  if (T == 1) {
    if (B == 0) return egrDone;
    Message = M(Browser) + QLatin1Char(' ') + SysErrorText(B);
    return egrFailed;
  }
  if (T == 0) {
    if (A >= 0) return egrDone;
    // A negative HRESULT is a failure; its bits are passed as unsigned to SysErrorText.
    Message = M(AD) + QLatin1Char(' ') + SysErrorText(static_cast<std::uint32_t>(A)) + QLatin1Char(' ') +
              QStringLiteral("It might be a workgroup, and to scan it as workgroup, you should select 'Use both "
                             "Active Directory and Computer Browser service' enumeration type on the 'Enumeration "
                             "Options' preference page.");
    return egrFailed;
  }
  if (A < 0 && B != 0) {
    Message = M(QStringLiteral("both %1 and %2").arg(AD, Browser)) + QLatin1Char(' ') +
              QStringLiteral("Active Directory method: %1 Computer Browser method: %2")
                  .arg(SysErrorText(static_cast<std::uint32_t>(A)), SysErrorText(B));
    return egrFailed;
  }
  if (A >= 0) {
    if (B == 0) return egrDone;
    Message = M(Browser) + QLatin1Char(' ') + SysErrorText(B);
    return egrWarning;
  }
  Message = M(AD) + QLatin1Char(' ') + SysErrorText(static_cast<std::uint32_t>(A));
  return egrWarning;
}

// ---------------------------------------------------------------------------
// Groups and forests

TAbstractNetEntry* TNetworkScanner::GetOrAddGroup(const QString& Name, bool SearchExisting, bool UpdateNames) {
  // With SearchExisting, a group of that name under the network root is looked up under the tree
  // lock and reused after its browser link is ensured; otherwise, or when none is found, a new one
  // is added under the root.
  TNetworkManager* M = Manager();
  TAbstractNetEntry* Root = M->GetNetworkRootEntry();
  if (SearchExisting && Root) {
    TAbstractNetEntry* Found = nullptr;
    {
      TTreeModelLock Guard(*M->GetEntriesModel());
      Found = Root->FindChildByName(Name, netGroup, NetTypes(netGroup));
    }
    if (Found) {
      M->EnsureBrowserLink(Found);
      return Found;
    }
  }
  return M->AddEntry(Name, Root, UpdateNames, true, netGroup, QString(), QString());
}

// Returns, in Groups, each requested group and the forest groups found through it. Only directory
// types go past adding the group; forest work also needs AllGroups or hierarchy.
void TNetworkScanner::CollectDomains(const QStringList& Names, bool AllGroups, QList<TAbstractNetEntry*>& Groups) {
  const bool H = IsDomainHierarchyRespected();
  const std::int32_t Type = GetEnumerationType();
  const bool AD = Type == 0 || Type == 2;
  QStringList ProcessedNames, ProcessedForests;
  for (const QString& Name : Names) {
    // Names already handled, directly or through an earlier forest's tree, are skipped, so no
    // group is returned twice.
    if (ContainsText(ProcessedNames, Name)) continue;
    TAbstractNetEntry* G = GetOrAddGroup(Name, H, true);
    Groups.append(G);
    if (!AD) continue;
    QString DNSName;
    const DWORD Found = GetDomainDNSName(G->GetActualNetName(), DNSName);
    // A domain the locator cannot find gets an empty DNS name and no directory work.
    G->SetDNSName(Found == ERROR_SUCCESS ? DNSName : QString());
    if (Found != ERROR_SUCCESS) continue;
    TADForestInfo Forest;
    if (CollectGroupInfo(G, ProcessedNames, Forest) < 0 || !(AllGroups || H)) continue;
    TAbstractNetEntry* R = GetOrAddGroup(Forest.RootDomainName, H, false);
    R->SetDNSName(Forest.RootDomainDNSName);
    // The forest root is returned and read only when not yet processed and either every group is
    // wanted or, in hierarchy mode, it was requested; if that read fails the forest is skipped.
    if (!ContainsText(ProcessedNames, Forest.RootDomainName) &&
        (AllGroups || (H && ContainsText(Names, Forest.RootDomainName)))) {
      Groups.append(R);
      TADForestInfo RootForest;
      if (CollectGroupInfo(R, ProcessedNames, RootForest) < 0) continue;
    }
    // Each forest, keyed by its configuration naming context, is listed once; it is marked done
    // even when listing its domains failed.
    if (ContainsText(ProcessedForests, Forest.ConfigurationNamingContext)) continue;
    TADDomainsList List;
    if (CollectForestDomains(R, List, Forest.ConfigurationNamingContext) >= 0)
      List.BuildDomainTree(AllGroups, H, Groups, Names, ProcessedNames);
    ProcessedForests.append(Forest.ConfigurationNamingContext);
  }
}

// Every call returns a new value, serialised by StampLock.
std::int32_t TNetworkScanner::NextEnumerationStamp() {
  std::lock_guard Guard(StampLock);
  return ++EnumerationStamp;
}

// The thread's last extended ADSI error, or 0 when it cannot be read; the message and provider
// texts are discarded.
DWORD GetADsLastErrorCode() {
  DWORD Error = 0;
  char16_t Text[254], Provider[254];
  if (FAILED(ADsGetLastError(&Error, Text, 254, Provider, 254))) return 0;
  return Error;
}
