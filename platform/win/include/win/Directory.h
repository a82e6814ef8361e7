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
constexpr HRESULT E_ADS_PROPERTY_NOT_FOUND = static_cast<HRESULT>(0x8000500Du);
constexpr HRESULT HRESULT_SERVER_NOT_OPERATIONAL = static_cast<HRESULT>(0x8007203Au);
constexpr DWORD ADS_SECURE_AUTHENTICATION = 0x1;

// One object of the directory.
class IADs {
 public:
  virtual ~IADs() = default;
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
// user and password are not used: credentials come from the thread.
HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR user, LPCWSTR password, DWORD flags, std::unique_ptr<IADs>* object);

// The first value of a property as text, or as an integer.
HRESULT ADsGetText(IADs& object, std::u16string_view property, std::u16string* value);
HRESULT ADsGetInteger(IADs& object, std::u16string_view property, LONGLONG* value);

// The HRESULT of an LDAP result code.
HRESULT HresultFromLdapResult(int ldapResult);
// The naming context of a DNS domain name: a.b gives DC=a,DC=b.
std::u16string NamingContextOf(std::u16string_view dnsName);
