#include "win/Directory.h"

#include <arpa/inet.h>
#include <ldap.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "win/KnownFolders.h"
#include "LogonToken.h"
#include "win/Machine.h"
#include "win/NetworkApi.h"
#include "win/RootCertificates.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

std::optional<DirectoryDomain> ParseDomainLine(const std::string& key, const std::string& value) {
  std::istringstream words(value);
  std::string dns, server, rest;
  if (key.empty() || !(words >> dns >> server) || (words >> rest)) return std::nullopt;
  DirectoryDomain d;
  d.netbiosName = Utf8ToUtf16(key);
  d.dnsName = Utf8ToUtf16(dns);
  std::size_t colon = server.rfind(':');
  if (colon != std::string::npos) {
    const std::string digits = server.substr(colon + 1);
    char* end = nullptr;
    unsigned long port = std::strtoul(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || port == 0 || port > 65535) return std::nullopt;
    d.port = static_cast<unsigned short>(port);
    server.resize(colon);
  }
  if (server.empty()) return std::nullopt;
  d.host = Utf8ToUtf16(server);
  return d;
}

}  // namespace

std::vector<DirectoryDomain> DirectoryDomains() {
  std::vector<DirectoryDomain> domains;
  auto ini = ReadIniFile((MachineRoot() / "machine.ini").string());
  for (const auto& [key, value] : ini["DOMAINS"])
    if (auto d = ParseDomainLine(key, value)) domains.push_back(std::move(*d));
  return domains;
}

std::optional<DirectoryDomain> FindDirectoryDomain(std::u16string_view name) {
  if (name.empty()) return std::nullopt;
  for (auto& d : DirectoryDomains())
    if (SameTextAZ(d.netbiosName, name) || SameTextAZ(d.dnsName, name)) return d;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Directory objects over LDAP.

namespace {

struct LdapCloser {
  void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using LdapHandle = std::unique_ptr<LDAP, LdapCloser>;

struct Endpoint {
  std::string host;  // an address or a name the certificate carries
  unsigned short port = 389;
};

struct ParsedPath {
  std::u16string server;  // empty: found from the DN
  enum class Kind { Object, RootDse, Default } kind = Kind::Object;
  std::u16string dn;
};

bool ServerNameIsSafe(std::u16string_view server) {
  if (server.empty()) return false;
  for (char16_t c : server)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
          c == u'-' || c == u'_'))
      return false;
  return true;
}

HRESULT ParsePath(std::u16string_view path, ParsedPath* out) {
  constexpr std::u16string_view scheme = u"LDAP://";
  if (path.size() < scheme.size() || path.substr(0, scheme.size()) != scheme) return E_ADS_BAD_PATHNAME;
  std::u16string_view rest = path.substr(scheme.size());
  if (rest.empty()) return E_ADS_BAD_PATHNAME;
  std::size_t slash = rest.find(u'/');
  std::size_t equals = rest.find(u'=');
  if (slash != std::u16string_view::npos) {
    out->server = rest.substr(0, slash);
    std::u16string_view object = rest.substr(slash + 1);
    if (SameTextAZ(object, u"RootDSE"))
      out->kind = ParsedPath::Kind::RootDse;
    else if (object.empty())
      return E_ADS_BAD_PATHNAME;
    else
      out->dn = object;
  } else if (equals == std::u16string_view::npos) {
    out->server = rest;
    out->kind = ParsedPath::Kind::Default;
  } else {
    out->dn = rest;
  }
  if (!out->server.empty() && !ServerNameIsSafe(out->server)) return E_ADS_BAD_PATHNAME;
  return S_OK;
}

// Whether the DN ends with the naming context at an RDN boundary.
bool EndsWithContext(std::u16string_view dn, std::u16string_view context) {
  if (context.empty() || dn.size() < context.size()) return false;
  if (!SameTextAZ(dn.substr(dn.size() - context.size()), context)) return false;
  return dn.size() == context.size() || dn[dn.size() - context.size() - 1] == u',';
}

std::optional<Endpoint> ResolveServer(const ParsedPath& path) {
  if (path.server.empty()) {
    std::optional<DirectoryDomain> best;
    for (auto& d : DirectoryDomains()) {
      std::u16string context = NamingContextOf(d.dnsName);
      if (EndsWithContext(path.dn, context) &&
          (!best || context.size() > NamingContextOf(best->dnsName).size()))
        best = d;
    }
    if (!best) return std::nullopt;
    return Endpoint{Utf16ToUtf8(best->host), best->port};
  }
  if (auto d = FindDirectoryDomain(path.server)) return Endpoint{Utf16ToUtf8(d->host), d->port};
  // Any other server: the machine's hosts file.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (WsGetAddrInfo(Utf16ToUtf8(path.server).c_str(), "389", &hints, &found) != 0 || !found)
    return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  WsFreeAddrInfo(found);
  return Endpoint{text, 389};
}

// The bind DN of an impersonated account, from "DOMAIN\user" or "user@dns".
std::optional<std::string> BindDnOf(const winlogon::Credentials& c) {
  std::u16string user = c.user, domain = c.domain;
  if (std::size_t at = user.find(u'@'); at != std::u16string::npos) {
    domain = user.substr(at + 1);
    user.resize(at);
  }
  if (user.empty() || domain.empty()) return std::nullopt;
  std::u16string context;
  if (auto d = FindDirectoryDomain(domain))
    context = NamingContextOf(d->dnsName);
  else if (domain.find(u'.') != std::u16string::npos)
    context = NamingContextOf(domain);
  else
    return std::nullopt;
  // The user name is one RDN value: escape what would change the DN.
  std::string value;
  for (char ch : Utf16ToUtf8(user)) {
    if (std::strchr(",+\"\\<>;=#", ch)) value += '\\';
    value += ch;
  }
  return "cn=" + value + ",cn=Users," + Utf16ToUtf8(context);
}

HRESULT Connect(const Endpoint& endpoint, LdapHandle* out) {
  LDAP* raw = nullptr;
  std::string uri = "ldap://" + endpoint.host + ":" + std::to_string(endpoint.port);
  if (ldap_initialize(&raw, uri.c_str()) != LDAP_SUCCESS || !raw) return HRESULT_SERVER_NOT_OPERATIONAL;
  LdapHandle ld(raw);
  int version = LDAP_VERSION3;
  ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval connectTimeout{5, 0};
  ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &connectTimeout);

  auto token = winlogon::ThreadCredentials();
  if (!token) {
    berval none{0, nullptr};
    int rc = ldap_sasl_bind_s(raw, "", LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) return HresultFromLdapResult(rc);
    *out = std::move(ld);
    return S_OK;
  }
  auto bindDn = BindDnOf(*token);
  if (!bindDn) return HresultFromLdapResult(LDAP_INVALID_CREDENTIALS);
  const std::string roots = TrustedRootCertificatesFile().string();
  int hard = LDAP_OPT_X_TLS_HARD, zero = 0;
  if (ldap_set_option(raw, LDAP_OPT_X_TLS_CACERTFILE, roots.c_str()) != LDAP_OPT_SUCCESS ||
      ldap_set_option(raw, LDAP_OPT_X_TLS_REQUIRE_CERT, &hard) != LDAP_OPT_SUCCESS ||
      ldap_set_option(raw, LDAP_OPT_X_TLS_NEWCTX, &zero) != LDAP_OPT_SUCCESS)
    return HRESULT_SERVER_NOT_OPERATIONAL;
  // No TLS, no password on the wire.
  if (ldap_start_tls_s(raw, nullptr, nullptr) != LDAP_SUCCESS) return HRESULT_SERVER_NOT_OPERATIONAL;
  std::string password = Utf16ToUtf8(token->password);
  berval secret{static_cast<ber_len_t>(password.size()), password.data()};
  int rc = ldap_sasl_bind_s(raw, bindDn->c_str(), LDAP_SASL_SIMPLE, &secret, nullptr, nullptr, nullptr);
  std::fill(password.begin(), password.end(), '\0');
  if (rc != LDAP_SUCCESS) return HresultFromLdapResult(rc);
  *out = std::move(ld);
  return S_OK;
}

using Attributes = std::map<std::string, std::vector<std::string>>;

// Reads one entry with every user attribute, keys in lower case.
HRESULT ReadEntry(LDAP* ld, const std::string& dn, Attributes* attributes) {
  LDAPMessage* result = nullptr;
  char all[] = "*", structural[] = "structuralObjectClass";
  char* wanted[] = {all, structural, nullptr};
  int rc = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", wanted, 0, nullptr, nullptr,
                             nullptr, 0, &result);
  std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> hold(result, ldap_msgfree);
  if (rc != LDAP_SUCCESS) return HresultFromLdapResult(rc);
  LDAPMessage* entry = ldap_first_entry(ld, result);
  if (!entry) return HresultFromLdapResult(LDAP_NO_SUCH_OBJECT);
  BerElement* ber = nullptr;
  for (char* name = ldap_first_attribute(ld, entry, &ber); name; name = ldap_next_attribute(ld, entry, ber)) {
    std::string key = name;
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    berval** values = ldap_get_values_len(ld, entry, name);
    auto& list = (*attributes)[key];
    for (berval** v = values; v && *v; ++v) list.emplace_back((*v)->bv_val, (*v)->bv_len);
    ldap_value_free_len(values);
    ldap_memfree(name);
  }
  if (ber) ber_free(ber, 0);
  return S_OK;
}

class LdapObject : public IADs {
 public:
  LdapObject(std::string dn, Attributes attributes) : dn_(std::move(dn)), attributes_(std::move(attributes)) {}

  HRESULT get_Name(std::u16string* name) override {
    if (!name) return E_POINTER;
    std::size_t eq = dn_.find('=');
    std::size_t comma = dn_.find(',');
    *name = eq == std::string::npos ? std::u16string() : Utf8ToUtf16(dn_.substr(eq + 1, comma == std::string::npos ? std::string::npos : comma - eq - 1));
    return S_OK;
  }
  HRESULT get_Class(std::u16string* className) override {
    if (!className) return E_POINTER;
    auto it = attributes_.find("objectclass");
    if (it == attributes_.end() || it->second.empty()) return E_ADS_PROPERTY_NOT_FOUND;
    for (const char* wanted : {"computer", "crossRef"})
      for (const auto& c : it->second)
        if (SameTextAZ(Utf8ToUtf16(c), Utf8ToUtf16(wanted))) {
          *className = Utf8ToUtf16(wanted);
          return S_OK;
        }
    auto structural = attributes_.find("structuralobjectclass");
    *className = Utf8ToUtf16(structural != attributes_.end() && !structural->second.empty()
                                 ? structural->second.front()
                                 : it->second.front());
    return S_OK;
  }
  HRESULT get_GUID(std::u16string* guid) override {
    if (!guid) return E_POINTER;
    auto it = attributes_.find("objectguid");
    if (it == attributes_.end() || it->second.empty() || it->second.front().size() != 16)
      return E_ADS_PROPERTY_NOT_FOUND;
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    guid->clear();
    for (unsigned char b : it->second.front()) {
      guid->push_back(digits[b >> 4]);
      guid->push_back(digits[b & 15]);
    }
    return S_OK;
  }
  HRESULT Get(std::u16string_view property, std::vector<std::string>* values) override {
    if (!values) return E_POINTER;
    std::string key = Utf16ToUtf8(property);
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (key == "distinguishedname") {
      *values = {dn_};
      return S_OK;
    }
    auto it = attributes_.find(key);
    if (it == attributes_.end() || it->second.empty()) return E_ADS_PROPERTY_NOT_FOUND;
    *values = it->second;
    return S_OK;
  }

 private:
  std::string dn_;
  Attributes attributes_;
};

}  // namespace

std::u16string NamingContextOf(std::u16string_view dnsName) {
  std::u16string context;
  std::size_t start = 0;
  while (start <= dnsName.size() && !dnsName.empty()) {
    std::size_t dot = dnsName.find(u'.', start);
    if (!context.empty()) context += u',';
    context += u"DC=";
    context += dnsName.substr(start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
    if (dot == std::u16string_view::npos) break;
    start = dot + 1;
  }
  return context;
}

HRESULT HresultFromLdapResult(int ldapResult) {
  switch (ldapResult) {
    case LDAP_SUCCESS: return S_OK;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
    case LDAP_TIMEOUT: return HRESULT_SERVER_NOT_OPERATIONAL;
    case LDAP_INVALID_CREDENTIALS: return static_cast<HRESULT>(0x8007052Eu);
    case LDAP_INSUFFICIENT_ACCESS: return static_cast<HRESULT>(0x80070005u);
    case LDAP_NO_SUCH_OBJECT: return static_cast<HRESULT>(0x80072030u);
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_UNWILLING_TO_PERFORM: return static_cast<HRESULT>(0x80072020u);
    default: return E_FAIL;
  }
}

HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR, LPCWSTR, DWORD, std::unique_ptr<IADs>* object) {
  if (!path || !object) return E_POINTER;
  object->reset();
  ParsedPath parsed;
  if (HRESULT hr = ParsePath(path, &parsed); FAILED(hr)) return hr;
  auto endpoint = ResolveServer(parsed);
  if (!endpoint) return HRESULT_SERVER_NOT_OPERATIONAL;
  LdapHandle ld;
  if (HRESULT hr = Connect(*endpoint, &ld); FAILED(hr)) return hr;
  std::string dn = Utf16ToUtf8(parsed.dn);
  if (parsed.kind != ParsedPath::Kind::Object) {
    Attributes root;
    if (HRESULT hr = ReadEntry(ld.get(), "", &root); FAILED(hr)) return hr;
    if (parsed.kind == ParsedPath::Kind::RootDse) {
      *object = std::make_unique<LdapObject>("", std::move(root));
      return S_OK;
    }
    auto context = root.find("defaultnamingcontext");
    if (context == root.end() || context->second.empty()) return HresultFromLdapResult(LDAP_NO_SUCH_OBJECT);
    dn = context->second.front();
  }
  Attributes attributes;
  if (HRESULT hr = ReadEntry(ld.get(), dn, &attributes); FAILED(hr)) return hr;
  *object = std::make_unique<LdapObject>(dn, std::move(attributes));
  return S_OK;
}

HRESULT ADsGetText(IADs& object, std::u16string_view property, std::u16string* value) {
  std::vector<std::string> values;
  if (HRESULT hr = object.Get(property, &values); FAILED(hr)) return hr;
  *value = Utf8ToUtf16(values.front());
  return S_OK;
}

HRESULT ADsGetInteger(IADs& object, std::u16string_view property, LONGLONG* value) {
  std::vector<std::string> values;
  if (HRESULT hr = object.Get(property, &values); FAILED(hr)) return hr;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(values.front().c_str(), &end, 10);
  if (errno || end == values.front().c_str() || *end) return static_cast<HRESULT>(0x8000500Eu);
  *value = v;
  return S_OK;
}
