// The directory domains a machine knows: [Domains] of machine.ini, one line
// per domain:
//
//   NETBIOS = dns.name host:port
//
// DsGetDcNameW (win/NetworkApi.h) answers from this table, and the
// directory calls reach a domain's server at its host:port.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/WinTypes.h"

constexpr ULONG DS_FORCE_REDISCOVERY = 0x00000001;
constexpr ULONG DS_DIRECTORY_SERVICE_REQUIRED = 0x00000010;
constexpr ULONG DS_RETURN_DNS_NAME = 0x40000000;

struct DirectoryDomain {
  std::u16string netbiosName;  // upper case, as the INI key is kept
  std::u16string dnsName;
  std::u16string host;
  unsigned short port = 389;
};

// Every well-formed line of [Domains]; lines without a DNS name or with a
// bad host:port are left out.
std::vector<DirectoryDomain> DirectoryDomains();
// The domain with that NetBIOS or DNS name, without regard to case.
std::optional<DirectoryDomain> FindDirectoryDomain(std::u16string_view name);

// Directory objects over LDAP.
//
// Paths: "LDAP://server/DN", "LDAP://server/RootDSE", "LDAP://server" (the
// default naming context of that server) and "LDAP://DN" (the domain whose
// naming context, DC=a,DC=b for a.b, is the longest one ending the DN). A
// server naming a domain of the table goes to its host:port; any other
// server name resolves through the machine's hosts file, port 389. A server
// part with characters other than letters, digits, ".", "-" and "_" is
// refused before any connection.
//
// Binding: when the calling thread impersonates a logon token, the
// connection first does StartTLS with the peer's certificate and host
// verified against the machine's trusted roots, then a simple bind as
// cn=<user>,cn=Users,<naming context of the user's domain> ("DOMAIN\user"
// or "user@dns.name"). The password never goes out without TLS: a failed
// StartTLS fails the open. Without a token the bind is anonymous.
constexpr HRESULT E_ADS_BAD_PATHNAME = static_cast<HRESULT>(0x80005000u);
constexpr HRESULT E_ADS_CANT_CONVERT_DATATYPE = static_cast<HRESULT>(0x8000500Cu);
constexpr HRESULT E_ADS_PROPERTY_NOT_FOUND = static_cast<HRESULT>(0x8000500Du);
constexpr HRESULT HRESULT_SERVER_NOT_OPERATIONAL = static_cast<HRESULT>(0x8007203Au);
constexpr DWORD ADS_SECURE_AUTHENTICATION = 0x1;

constexpr HRESULT S_ADS_NOMORE_ROWS = 0x00005012;
constexpr HRESULT E_ADS_COLUMN_NOT_SET = static_cast<HRESULT>(0x80005010u);

class IDirectorySearch;
class IADsContainer;

// One object of the directory.
class IADs {
 public:
  virtual ~IADs() = default;
  // The object's search and container faces; they live as long as the
  // object and share its connection.
  virtual HRESULT QueryDirectorySearch(IDirectorySearch** search) = 0;
  virtual HRESULT QueryContainer(IADsContainer** container) = 0;
  // The value of the first RDN.
  virtual HRESULT get_Name(std::u16string* name) = 0;
  // "computer" or "crossRef" when objectClass holds it, else the
  // structural class.
  virtual HRESULT get_Class(std::u16string* className) = 0;
  // objectGUID's 16 bytes as 32 upper-case hexadecimal digits.
  virtual HRESULT get_GUID(std::u16string* guid) = 0;
  // The values of a property, as the directory sends them ("distinguishedName"
  // is the entry's DN); E_ADS_PROPERTY_NOT_FOUND when it has none.
  virtual HRESULT Get(std::u16string_view property, std::vector<std::string>* values) = 0;
};

// The open object, or an error: 0x8007203A (unreachable, TLS failed or a
// password without TLS), 0x8007052E (credentials refused), 0x80070005,
// 0x80072030 (no such object), 0x80072020, E_ADS_BAD_PATHNAME, E_FAIL.
// user and password are not used: credentials come from the thread, and
// bind after a verified StartTLS as user@dns-domain, else DOMAIN\user, else
// (on a directory that takes neither as a name) cn=user,cn=Users,<domain>.
HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR user, LPCWSTR password, DWORD flags, std::unique_ptr<IADs>* object);

// The first value of a property as text, or as an integer
// (E_ADS_CANT_CONVERT_DATATYPE when it is not a decimal integer).
HRESULT ADsGetText(IADs& object, std::u16string_view property, std::u16string* value);
HRESULT ADsGetInteger(IADs& object, std::u16string_view property, LONGLONG* value);

// The HRESULT of an LDAP result code.
HRESULT HresultFromLdapResult(int ldapResult);
// The naming context of a DNS domain name: a.b gives DC=a,DC=b.
std::u16string NamingContextOf(std::u16string_view dnsName);

// Searches.
enum ADS_SEARCHPREF_ENUM : DWORD {
  ADS_SEARCHPREF_SIZE_LIMIT = 2,
  ADS_SEARCHPREF_SEARCH_SCOPE = 5,
  ADS_SEARCHPREF_PAGESIZE = 7,
  ADS_SEARCHPREF_CACHE_RESULTS = 11,
};
enum ADS_SCOPEENUM : LONGLONG { ADS_SCOPE_BASE = 0, ADS_SCOPE_ONELEVEL = 1, ADS_SCOPE_SUBTREE = 2 };
struct ADS_SEARCHPREF_INFO {
  ADS_SEARCHPREF_ENUM dwSearchPref;
  LONGLONG vValue;  // an integer, or 0/1 for a Boolean preference
  DWORD dwStatus = 0;
};
struct ADsSearch;
using ADS_SEARCH_HANDLE = ADsSearch*;
struct ADS_SEARCH_COLUMN {
  std::u16string pszAttrName;
  std::vector<std::string> pADsValues;  // as the directory sends them
};

// A search below the object, by default over its subtree. With a page size
// the rows come in pages of the paged-results control: at a page's end
// GetNextRow answers S_ADS_NOMORE_ROWS with ADsGetLastError 234
// (ERROR_MORE_DATA), and the next call asks for the next page; after the
// last page it answers S_ADS_NOMORE_ROWS with 0. Results are never cached:
// a search closed early abandons what the server has not sent.
//
// "Name" is the value of the entry's first RDN, "distinguishedName" its DN;
// other columns are read by attribute name, E_ADS_COLUMN_NOT_SET when the
// row has none.
class IDirectorySearch {
 public:
  virtual ~IDirectorySearch() = default;
  virtual HRESULT SetSearchPreference(const ADS_SEARCHPREF_INFO* preferences, DWORD count) = 0;
  virtual HRESULT ExecuteSearch(LPCWSTR filter, const LPCWSTR* attributes, DWORD count,
                                ADS_SEARCH_HANDLE* handle) = 0;
  virtual HRESULT GetNextRow(ADS_SEARCH_HANDLE handle) = 0;
  virtual HRESULT GetColumn(ADS_SEARCH_HANDLE handle, LPCWSTR name, ADS_SEARCH_COLUMN* column) = 0;
  virtual HRESULT FreeColumn(ADS_SEARCH_COLUMN* column) = 0;
  virtual HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle) = 0;
};

// The children of a container, one level down, in the directory's order.
class IADsContainer {
 public:
  virtual ~IADsContainer() = default;
};
class IADsEnumerator {
 public:
  virtual ~IADsEnumerator() = default;
};
HRESULT ADsBuildEnumerator(IADsContainer* container, std::unique_ptr<IADsEnumerator>* enumerator);
// Up to `count` children appended to *children; S_FALSE when fewer came
// (the end), an error when the directory failed.
HRESULT ADsEnumerateNext(IADsEnumerator* enumerator, ULONG count, std::vector<std::unique_ptr<IADs>>* children,
                         ULONG* fetched);

// The extended error of the calling thread's last directory call.
HRESULT ADsGetLastError(DWORD* error, LPWSTR errorBuffer, DWORD errorBufferLength, LPWSTR nameBuffer,
                        DWORD nameBufferLength);

// What the searches of this process asked of directory servers, for
// benchmarks: pages requested by IDirectorySearch, searches executed, rows
// given by GetNextRow, the most rows of one page and of one search.
struct DirectorySearchStatistics {
  unsigned long long pages = 0;
  unsigned long long searches = 0;
  unsigned long long rows = 0;
  unsigned long long mostRowsOfOnePage = 0;
  unsigned long long mostRowsOfOneSearch = 0;
};
DirectorySearchStatistics GetDirectorySearchStatistics();
void ResetDirectorySearchStatistics();
