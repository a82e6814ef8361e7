/*
 * Opens directory objects named by LDAP paths and searches under them, with the domains of
 * machine.ini as the known servers. ADsOpenObject parses the path, resolves a host and port, binds
 * (anonymously, or as the thread's impersonated account over StartTLS) and reads the entry into an
 * LdapObject, which answers the IADs, IDirectorySearch and IADsContainer calls. Searches and child
 * enumerations both run an LdapSearch that reads one message at a time and pages with a cookie. An
 * opened object and everything reached from it share one connection, unbound when the last holder
 * goes. GetNextRow sets a per-thread error that ADsGetLastError reports, and counted searches add
 * to process-wide statistics under one mutex.
 */
#include "win/Directory.h"

#include <arpa/inet.h>
#include <ldap.h>
#include <netdb.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "win/KnownFolders.h"
#include "LogonToken.h"
#include "win/Machine.h"
#include "win/NetworkApi.h"
#include "win/RootCertificates.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

// Takes a line only when the key is non-empty and the value has exactly two words: a DNS name,
// then a server with an optional :port. Example: key CORP with value "corp.lan dc1:636" gives
// NetBIOS CORP, DNS corp.lan, host dc1 and port 636, while "corp.lan dc1" leaves the port as
// DirectoryDomain sets it.
std::optional<DirectoryDomain> ParseDomainLine(const std::string& key, const std::string& value) {
  std::istringstream words(value);
  std::string dns, server, rest;
  if (key.empty() || !(words >> dns >> server) || (words >> rest)) return std::nullopt;
  DirectoryDomain d;
  d.netbiosName = Utf8ToUtf16(key);
  d.dnsName = Utf8ToUtf16(dns);
  // The last colon splits off the port. A port that does not parse to the end of its text, or is 0
  // or above 65535, drops the whole line, so "dc1:" fails on its empty digits and ":636" fails
  // below on its empty host.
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

// Calls ReadIniFile on each call, and lines that ParseDomainLine rejects are skipped without any
// error.
std::vector<DirectoryDomain> DirectoryDomains() {
  std::vector<DirectoryDomain> domains;
  auto ini = ReadIniFile((MachineRoot() / "machine.ini").string());
  for (const auto& [key, value] : ini["DOMAINS"])
    if (auto d = ParseDomainLine(key, value)) domains.push_back(std::move(*d));
  return domains;
}

// Matches either the NetBIOS or the DNS name, ignoring the case of A to Z. The first matching line
// wins, and an empty name matches nothing.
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
// One bound connection, shared by an opened object and everything reached
// from it (searches, enumerators, children).
using LdapConnection = std::shared_ptr<LDAP>;

struct Endpoint {
  std::string host;  // an address or a name the certificate carries
  unsigned short port = 389;
};

// Object names a DN and RootDse the server's root entry. Default is a server with no DN, whose
// default naming context is read from the root entry when the path is opened.
struct ParsedPath {
  std::u16string server;  // empty: found from the DN
  enum class Kind { Object, RootDse, Default } kind = Kind::Object;
  std::u16string dn;
};

// Accepts only a non-empty run of ASCII letters, digits, dots, hyphens and underscores, so a
// colon, slash or space fails the path.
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
  // The suffix must be the whole DN or follow a comma, so a match that starts inside an RDN value
  // is not taken. An empty context never matches.
  if (context.empty() || dn.size() < context.size()) return false;
  if (!SameTextAZ(dn.substr(dn.size() - context.size()), context)) return false;
  return dn.size() == context.size() || dn[dn.size() - context.size() - 1] == u',';
}

// With no server, picks the configured domain whose naming context is the longest suffix of the
// DN. For CN=x,DC=eu,DC=corp,DC=lan with domains corp.lan and eu.corp.lan, eu.corp.lan wins. No
// match, as with an empty DN, yields nothing, which ADsOpenObject reports as a server that is not
// operational.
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
  // A server that names a configured domain by either name connects to that domain's host and
  // port, not to a host of that name.
  if (auto d = FindDirectoryDomain(path.server)) return Endpoint{Utf16ToUtf8(d->host), d->port};
  // Any other server: the machine's hosts file.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (WsGetAddrInfo(Utf16ToUtf8(path.server).c_str(), "389", &hints, &found) != 0 || !found)
    return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  // Only the first IPv4 address returned is used, as dotted text, on port 389.
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  WsFreeAddrInfo(found);
  return Endpoint{text, 389};
}

// The names an impersonated account ("DOMAIN\user" or "user@dns") binds
// with, in the order they are tried: the user principal name (a given
// "user@dns" as it is, else the user at the domain's DNS name), the
// down-level "DOMAIN\user", and last the DN cn=<user>,cn=Users,<naming
// context> for a directory that takes no such names.
std::vector<std::string> BindNamesOf(const winlogon::Credentials& c) {
  std::u16string user = c.user, domain = c.domain;
  if (std::size_t at = user.find(u'@'); at != std::u16string::npos) {
    domain = user.substr(at + 1);
    user.resize(at);
  }
  if (user.empty() || domain.empty()) return {};
  std::u16string dns, netbios;
  if (domain.find(u'.') != std::u16string::npos)
    dns = domain;
  else
    netbios = domain;
  if (auto d = FindDirectoryDomain(domain)) {
    if (dns.empty()) dns = d->dnsName;
    if (netbios.empty()) netbios = d->netbiosName;
  }
  std::vector<std::string> names;
  if (!dns.empty()) names.push_back(Utf16ToUtf8(user + u'@' + dns));
  if (!netbios.empty()) names.push_back(Utf16ToUtf8(netbios + u'\\' + user));
  if (!dns.empty()) {
    // The user name is one RDN value: escape what would change the DN.
    std::string value;
    for (char ch : Utf16ToUtf8(user)) {
      // Each listed character is escaped wherever it stands in the value, so a user a,b binds as
      // cn=a\,b,...
      if (std::strchr(",+\"\\<>;=#", ch)) value += '\\';
      value += ch;
    }
    names.push_back("cn=" + value + ",cn=Users," + Utf16ToUtf8(NamingContextOf(dns)));
  }
  return names;
}

// Without impersonation, binds anonymously over plain LDAP. With an impersonated account, it first
// requires StartTLS against the trusted root certificates and then tries the account's bind names.
// On any failure before a successful bind, LdapHandle unbinds the handle as the function returns.
HRESULT Connect(const Endpoint& endpoint, LdapHandle* out) {
  LDAP* raw = nullptr;
  std::string uri = "ldap://" + endpoint.host + ":" + std::to_string(endpoint.port);
  if (ldap_initialize(&raw, uri.c_str()) != LDAP_SUCCESS || !raw) return HRESULT_SERVER_NOT_OPERATIONAL;
  LdapHandle ld(raw);
  int version = LDAP_VERSION3;
  // These options are set before any request. Version 3 is needed for StartTLS, referrals are not
  // chased (LdapSearch::Next skips search references), and the network timeout caps each connect
  // at 5 seconds.
  ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval connectTimeout{5, 0};
  ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &connectTimeout);

  auto token = winlogon::ThreadCredentials();
  if (!token) {
    // An empty DN with an empty password makes an anonymous simple bind.
    berval none{0, nullptr};
    int rc = ldap_sasl_bind_s(raw, "", LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) return HresultFromLdapResult(rc);
    *out = std::move(ld);
    return S_OK;
  }
  const std::vector<std::string> names = BindNamesOf(*token);
  // An account that yields no bind name fails as invalid credentials without any bind being sent.
  if (names.empty()) return HresultFromLdapResult(LDAP_INVALID_CREDENTIALS);
  const std::string roots = TrustedRootCertificatesFile().string();
  int hard = LDAP_OPT_X_TLS_HARD, zero = 0;
  // NEWCTX comes last so that the TLS context it builds takes the CA file and the hard certificate
  // check set just before it. With the hard check, StartTLS fails on a certificate that does not
  // verify.
  if (ldap_set_option(raw, LDAP_OPT_X_TLS_CACERTFILE, roots.c_str()) != LDAP_OPT_SUCCESS ||
      ldap_set_option(raw, LDAP_OPT_X_TLS_REQUIRE_CERT, &hard) != LDAP_OPT_SUCCESS ||
      ldap_set_option(raw, LDAP_OPT_X_TLS_NEWCTX, &zero) != LDAP_OPT_SUCCESS)
    return HRESULT_SERVER_NOT_OPERATIONAL;
  // No TLS, no password on the wire.
  if (ldap_start_tls_s(raw, nullptr, nullptr) != LDAP_SUCCESS) return HRESULT_SERVER_NOT_OPERATIONAL;
  std::string password = Utf16ToUtf8(token->password);
  // secret points into password, so those bytes must stay intact through every bind attempt in the
  // loop.
  berval secret{static_cast<ber_len_t>(password.size()), password.data()};
  // The next name only when the directory did not take this one as a name
  // at all: a refused password is tried once, and counts once against the
  // account's lockout.
  int rc = LDAP_INVALID_DN_SYNTAX;
  // Trace: a directory that answers the user principal name with invalid DN syntax but takes
  // CORP\alice gets two binds, and the loop stops with success. A wrong password stops the loop at
  // the first name with invalid credentials.
  for (std::size_t i = 0; i < names.size() && rc == LDAP_INVALID_DN_SYNTAX; ++i)
    rc = ldap_sasl_bind_s(raw, names[i].c_str(), LDAP_SASL_SIMPLE, &secret, nullptr, nullptr, nullptr);
  // Runs on success and failure alike, before any return. OPENSSL_cleanse is used so that the wipe
  // is not dropped as a dead store.
  OPENSSL_cleanse(password.data(), password.size());
  // No name of the account was taken: it is not the directory's.
  if (rc == LDAP_INVALID_DN_SYNTAX) rc = LDAP_INVALID_CREDENTIALS;
  if (rc != LDAP_SUCCESS) return HresultFromLdapResult(rc);
  *out = std::move(ld);
  return S_OK;
}

using Attributes = std::map<std::string, std::vector<std::string>>;

// How long a reply may take before the server counts as gone.
constexpr int kReplySeconds = 60;

// Lowers each byte through tolower on unsigned char. Attribute keys are stored lowered and every
// lookup lowers its name, so attribute names match in any case.
std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The value of a DN's first RDN.
std::string FirstRdnValue(const std::string& dn) {
  // Example: CN=Alice Smith,OU=Staff,DC=corp gives Alice Smith. A DN with no '=', such as the root
  // entry's empty DN, gives an empty string.
  std::size_t eq = dn.find('=');
  if (eq == std::string::npos) return {};
  std::size_t comma = dn.find(',', eq);
  return dn.substr(eq + 1, comma == std::string::npos ? std::string::npos : comma - eq - 1);
}

// Values are copied by length rather than up to a NUL, so binary values such as objectGUID keep
// every byte. Each attribute name is freed as the loop goes, and the BER cursor is freed at the
// end.
Attributes AttributesOf(LDAP* ld, LDAPMessage* entry) {
  Attributes attributes;
  BerElement* ber = nullptr;
  for (char* name = ldap_first_attribute(ld, entry, &ber); name; name = ldap_next_attribute(ld, entry, ber)) {
    berval** values = ldap_get_values_len(ld, entry, name);
    auto& list = attributes[Lower(name)];
    for (berval** v = values; v && *v; ++v) list.emplace_back((*v)->bv_val, (*v)->bv_len);
    ldap_value_free_len(values);
    ldap_memfree(name);
  }
  if (ber) ber_free(ber, 0);
  return attributes;
}

// Reads one entry with every user attribute, keys in lower case.
HRESULT ReadEntry(LDAP* ld, const std::string& dn, Attributes* attributes) {
  // A base-scope search reads only the entry at dn, and an empty dn reads the server's root entry.
  // structuralObjectClass is named because '*' asks only for user attributes, and get_Class uses
  // it. The result is held so it is freed on every return. A reply with no entry counts as no such
  // object.
  LDAPMessage* result = nullptr;
  char all[] = "*", structural[] = "structuralObjectClass";
  char* wanted[] = {all, structural, nullptr};
  timeval wait{kReplySeconds, 0};
  int rc = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", wanted, 0, nullptr, nullptr,
                             &wait, 0, &result);
  std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> hold(result, ldap_msgfree);
  if (rc != LDAP_SUCCESS) return HresultFromLdapResult(rc);
  LDAPMessage* entry = ldap_first_entry(ld, result);
  if (!entry) return HresultFromLdapResult(LDAP_NO_SUCH_OBJECT);
  *attributes = AttributesOf(ld, entry);
  return S_OK;
}

std::string DnOf(LDAP* ld, LDAPMessage* entry) {
  char* dn = ldap_get_dn(ld, entry);
  std::string text = dn ? dn : "";
  if (dn) ldap_memfree(dn);
  return text;
}

// Set by GetNextRow and read by ADsGetLastError on the same thread, so each thread sees only the
// outcome of its own last step.
thread_local DWORD LastDirectoryError = 0;

// Shared by every counted search across threads. Each read or write of Statistics holds
// StatisticsLock.
std::mutex StatisticsLock;
DirectorySearchStatistics Statistics;

// A search on a connection, read one message at a time; with a page size,
// page after page through the paged-results control.
class LdapSearch {
 public:
  // Sends nothing yet: Start sends the first request. The search holds the connection open for as
  // long as it exists.
  LdapSearch(LdapConnection ld, std::string base, int scope, std::string filter, std::vector<std::string> wanted,
             int pageSize, bool counted)
      : ld_(std::move(ld)),
        base_(std::move(base)),
        scope_(scope),
        filter_(std::move(filter)),
        wanted_(std::move(wanted)),
        pageSize_(pageSize),
        counted_(counted) {}
  // An outstanding request is abandoned so that no further replies come for it. A counted search,
  // even one closed early, records the rows it read as a candidate for the most of any search.
  ~LdapSearch() {
    if (msgid_ >= 0) ldap_abandon_ext(ld_.get(), msgid_, nullptr, nullptr);
    if (cookie_.bv_val) ber_memfree(cookie_.bv_val);
    if (counted_) {
      std::lock_guard guard(StatisticsLock);
      Statistics.mostRowsOfOneSearch = std::max(Statistics.mostRowsOfOneSearch, rowsOfSearch_);
    }
  }
  LdapSearch(const LdapSearch&) = delete;
  LdapSearch& operator=(const LdapSearch&) = delete;

  // Sends the first request.
  HRESULT Start() { return Request(); }

  enum class Step { Row, PageEnd, End };
  // The next row into dn_/row_, the end of a page, the end, or an error.
  HRESULT Next(Step* step) {
    // Trace with page size 2 over three entries. Start sends page 1, and Next gives Row, Row, then
    // PageEnd when the result carries a cookie. The next call sends page 2 with that cookie, gives
    // Row, and then gives End once the cookie comes back empty. Without a page size, the first
    // result always ends the search. After End or any error, every later call gives End with S_OK.
    if (done_) {
      *step = Step::End;
      return S_OK;
    }
    // A negative msgid_ means no request is outstanding, which after PageEnd means the next page
    // is due.
    if (msgid_ < 0)
      if (HRESULT hr = Request(); FAILED(hr)) return Fail(hr);
    for (;;) {
      LDAPMessage* message = nullptr;
      timeval wait{kReplySeconds, 0};
      int type = ldap_result(ld_.get(), msgid_, LDAP_MSG_ONE, &wait, &message);
      std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> hold(message, ldap_msgfree);
      // Zero means a timeout after kReplySeconds and a negative value a failure, and either ends
      // the search. msgid_ is cleared so the destructor sends no abandon for it.
      if (type <= 0) {
        msgid_ = -1;
        return Fail(HRESULT_SERVER_NOT_OPERATIONAL);
      }
      if (type == LDAP_RES_SEARCH_ENTRY) {
        dn_ = DnOf(ld_.get(), message);
        row_ = AttributesOf(ld_.get(), message);
        // rowsOfPage_ restarts with each request, while rowsOfSearch_ runs across all pages.
        ++rowsOfPage_;
        ++rowsOfSearch_;
        if (counted_) {
          std::lock_guard guard(StatisticsLock);
          ++Statistics.rows;
          Statistics.mostRowsOfOnePage = std::max(Statistics.mostRowsOfOnePage, rowsOfPage_);
        }
        *step = Step::Row;
        return S_OK;
      }
      if (type != LDAP_RES_SEARCH_RESULT) continue;  // references are not followed
      // The final result finishes this request, so the destructor must not abandon it and the next
      // call must send a new one.
      msgid_ = -1;
      int rc = LDAP_OTHER;
      LDAPControl** controls = nullptr;
      if (ldap_parse_result(ld_.get(), message, &rc, nullptr, nullptr, nullptr, &controls, 0) != LDAP_SUCCESS)
        return Fail(HRESULT_SERVER_NOT_OPERATIONAL);
      std::unique_ptr<LDAPControl*, void (*)(LDAPControl**)> holdControls(controls, ldap_controls_free);
      // A server error ends the search. With paging, this can come on a later page, after earlier
      // rows have already been returned.
      if (rc != LDAP_SUCCESS) return Fail(HresultFromLdapResult(rc));
      // The previous cookie is released and cleared first. A result with no page control, or one
      // that does not parse, then ends the search instead of asking for the same page again.
      if (cookie_.bv_val) ber_memfree(cookie_.bv_val);
      cookie_ = berval{0, nullptr};
      if (pageSize_ > 0) {
        if (LDAPControl* paged = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr)) {
          ber_int_t estimate = 0;
          berval cookie{0, nullptr};
          // cookie_ takes the buffer the library allocated. It is freed at the next result or in
          // the destructor.
          if (ldap_parse_pageresponse_control(ld_.get(), paged, &estimate, &cookie) == LDAP_SUCCESS) cookie_ = cookie;
        }
      }
      if (cookie_.bv_len == 0) {
        done_ = true;
        *step = Step::End;
      } else {
        *step = Step::PageEnd;
      }
      return S_OK;
    }
  }

  const std::string& dn() const { return dn_; }
  const Attributes& row() const { return row_; }
  const LdapConnection& connection() const { return ld_; }

 private:
  HRESULT Fail(HRESULT hr) {
    done_ = true;
    return hr;
  }
  // Builds a NULL-ended attribute list that points into wanted_, which outlives the request. With
  // a page size, the paged-results control carries that size and the previous page's cookie, or
  // none for the first page, and it is freed once the request has gone out. A page is counted only
  // for counted, paged searches.
  HRESULT Request() {
    std::vector<char*> attributes;
    for (auto& a : wanted_) attributes.push_back(a.data());
    attributes.push_back(nullptr);
    LDAPControl* paged = nullptr;
    if (pageSize_ > 0 &&
        ldap_create_page_control(ld_.get(), static_cast<ber_int_t>(pageSize_), cookie_.bv_val ? &cookie_ : nullptr,
                                 0, &paged) != LDAP_SUCCESS)
      return E_FAIL;
    LDAPControl* controls[] = {paged, nullptr};
    int rc = ldap_search_ext(ld_.get(), base_.c_str(), scope_, filter_.c_str(), attributes.data(), 0,
                             paged ? controls : nullptr, nullptr, nullptr, 0, &msgid_);
    if (paged) ldap_control_free(paged);
    if (rc != LDAP_SUCCESS) {
      msgid_ = -1;
      return HresultFromLdapResult(rc);
    }
    rowsOfPage_ = 0;
    if (counted_ && pageSize_ > 0) {
      std::lock_guard guard(StatisticsLock);
      ++Statistics.pages;
    }
    return S_OK;
  }

  LdapConnection ld_;
  std::string base_;
  int scope_;
  std::string filter_;
  std::vector<std::string> wanted_;
  int pageSize_;
  bool counted_;
  int msgid_ = -1;
  berval cookie_{0, nullptr};
  bool done_ = false;
  unsigned long long rowsOfPage_ = 0, rowsOfSearch_ = 0;
  std::string dn_;
  Attributes row_;
};

class LdapObject;

// Owns the one-level search of a container. ADsEnumerateNext reaches it through a dynamic_cast,
// and the search keeps the connection open while the enumerator lives.
class LdapEnumerator : public IADsEnumerator {
 public:
  explicit LdapEnumerator(std::unique_ptr<LdapSearch> search) : search_(std::move(search)) {}
  LdapSearch& search() { return *search_; }

 private:
  std::unique_ptr<LdapSearch> search_;
};

// One object serves all three interfaces, so QueryDirectorySearch and QueryContainer hand back the
// object itself, valid only while it lives. Its attributes are those read when it was opened or
// enumerated, and no getter goes back to the server.
class LdapObject : public IADs, public IDirectorySearch, public IADsContainer {
 public:
  LdapObject(LdapConnection ld, std::string dn, Attributes attributes)
      : ld_(std::move(ld)), dn_(std::move(dn)), attributes_(std::move(attributes)) {}

  HRESULT QueryDirectorySearch(IDirectorySearch** search) override {
    if (!search) return E_POINTER;
    *search = this;
    return S_OK;
  }
  HRESULT QueryContainer(IADsContainer** container) override {
    if (!container) return E_POINTER;
    *container = this;
    return S_OK;
  }

  // The root entry, with its empty DN, has an empty name.
  HRESULT get_Name(std::u16string* name) override {
    if (!name) return E_POINTER;
    *name = Utf8ToUtf16(FirstRdnValue(dn_));
    return S_OK;
  }
  // computer is checked before crossRef, so an entry carrying both reports computer, in this
  // spelling whatever case the server used. Otherwise the class is the structuralObjectClass
  // value, else the first objectClass value. Example: objectClass top, person, user, computer
  // gives computer.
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
  // Needs exactly 16 bytes. It writes 32 upper-case hex digits in stored byte order, without
  // dashes or braces, so bytes 0x01 0xAB start the text with 01AB.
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
  // distinguishedName is answered from the stored DN, even for entries whose attributes lack it.
  // Other names match in any case, and an attribute with no values counts as absent.
  HRESULT Get(std::u16string_view property, std::vector<std::string>* values) override {
    if (!values) return E_POINTER;
    std::string key = Lower(Utf16ToUtf8(property));
    if (key == "distinguishedname") {
      *values = {dn_};
      return S_OK;
    }
    auto it = attributes_.find(key);
    if (it == attributes_.end() || it->second.empty()) return E_ADS_PROPERTY_NOT_FOUND;
    *values = it->second;
    return S_OK;
  }

  // IDirectorySearch
  HRESULT SetSearchPreference(const ADS_SEARCHPREF_INFO* preferences, DWORD count) override {
    // Every preference is processed, even after one is refused. Each gets dwStatus 0 when taken
    // and 1 when refused, written through a cast onto the caller's array, and any refusal makes
    // the call return E_INVALIDARG. Values apply only to searches executed afterwards. The scope
    // is stored unchanged as the LDAP scope, a page size of 0 turns paging off, and the cache and
    // size-limit preferences are accepted without effect.
    if (count && !preferences) return E_POINTER;
    HRESULT result = S_OK;
    for (DWORD i = 0; i < count; ++i) {
      ADS_SEARCHPREF_INFO& p = const_cast<ADS_SEARCHPREF_INFO&>(preferences[i]);
      p.dwStatus = 0;
      switch (p.dwSearchPref) {
        case ADS_SEARCHPREF_SEARCH_SCOPE:
          if (p.vValue < ADS_SCOPE_BASE || p.vValue > ADS_SCOPE_SUBTREE) {
            p.dwStatus = 1;
            result = E_INVALIDARG;
          } else {
            scope_ = static_cast<int>(p.vValue);
          }
          break;
        case ADS_SEARCHPREF_PAGESIZE:
          if (p.vValue < 0 || p.vValue > 1000000) {
            p.dwStatus = 1;
            result = E_INVALIDARG;
          } else {
            pageSize_ = static_cast<int>(p.vValue);
          }
          break;
        case ADS_SEARCHPREF_CACHE_RESULTS:  // rows are never cached here
        case ADS_SEARCHPREF_SIZE_LIMIT:
          break;
        default:
          p.dwStatus = 1;
          result = E_INVALIDARG;
      }
    }
    return result;
  }
  HRESULT ExecuteSearch(LPCWSTR filter, const LPCWSTR* attributes, DWORD count, ADS_SEARCH_HANDLE* handle) override;
  HRESULT GetNextRow(ADS_SEARCH_HANDLE handle) override;
  HRESULT GetColumn(ADS_SEARCH_HANDLE handle, LPCWSTR name, ADS_SEARCH_COLUMN* column) override;
  // Column values are copies, so clearing them frees everything the column holds.
  HRESULT FreeColumn(ADS_SEARCH_COLUMN* column) override {
    if (!column) return E_POINTER;
    column->pADsValues.clear();
    return S_OK;
  }
  HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle) override;

  const LdapConnection& connection() const { return ld_; }
  const std::string& dn() const { return dn_; }

 private:
  LdapConnection ld_;
  std::string dn_;
  Attributes attributes_;
  // A new object searches its subtree without paging until SetSearchPreference changes that.
  int scope_ = ADS_SCOPE_SUBTREE;
  int pageSize_ = 0;
};

}  // namespace

// The handle that ExecuteSearch gives out. owner lets each call refuse a handle made by another
// object, and hasRow says whether GetColumn has a current row.
struct ADsSearch {
  std::unique_ptr<LdapSearch> search;
  LdapObject* owner = nullptr;
  bool hasRow = false;
};

namespace {

// Example: attributes name and mail request only mail, while name alone requests LDAP_NO_ATTRS, so
// the server sends DNs only. A count of 0xFFFFFFFF, or count 0 with a null list, requests every
// user attribute. An empty non-null list requests none. The search starts at this object's DN with
// its current scope and page size, and it is counted only once its first request has gone out. The
// caller owns the handle until CloseSearchHandle.
HRESULT LdapObject::ExecuteSearch(LPCWSTR filter, const LPCWSTR* attributes, DWORD count, ADS_SEARCH_HANDLE* handle) {
  if (!filter || !handle || (count && !attributes)) return E_POINTER;
  *handle = nullptr;
  // Name and distinguishedName come from the entry's DN.
  std::vector<std::string> wanted;
  for (DWORD i = 0; i < count; ++i) {
    std::string name = Utf16ToUtf8(attributes[i]);
    std::string key = Lower(name);
    if (key != "name" && key != "distinguishedname") wanted.push_back(name);
  }
  if (count == 0xFFFFFFFF || (!count && !attributes)) wanted = {"*"};
  if (wanted.empty()) wanted = {LDAP_NO_ATTRS};
  auto search = std::make_unique<LdapSearch>(ld_, dn_, scope_, Utf16ToUtf8(filter), std::move(wanted), pageSize_, true);
  if (HRESULT hr = search->Start(); FAILED(hr)) return hr;
  {
    std::lock_guard guard(StatisticsLock);
    ++Statistics.searches;
  }
  *handle = new ADsSearch{std::move(search), this, false};
  return S_OK;
}

// Results for page size 2 over three rows: S_OK, S_OK, then S_ADS_NOMORE_ROWS with last error
// ERROR_MORE_DATA, which tells the caller to call again for the next page. After that come S_OK,
// then S_ADS_NOMORE_ROWS with last error 0. hasRow is cleared first, so a page end, the end or a
// failure leaves GetColumn nothing to read.
HRESULT LdapObject::GetNextRow(ADS_SEARCH_HANDLE handle) {
  if (!handle || handle->owner != this) return E_INVALIDARG;
  handle->hasRow = false;
  LdapSearch::Step step;
  if (HRESULT hr = handle->search->Next(&step); FAILED(hr)) {
    LastDirectoryError = 0;
    return hr;
  }
  switch (step) {
    case LdapSearch::Step::Row:
      handle->hasRow = true;
      LastDirectoryError = 0;
      return S_OK;
    case LdapSearch::Step::PageEnd:
      LastDirectoryError = ERROR_MORE_DATA;
      return S_ADS_NOMORE_ROWS;
    case LdapSearch::Step::End:
      break;
  }
  LastDirectoryError = 0;
  return S_ADS_NOMORE_ROWS;
}

// name and distinguishedName come from the row's DN, since ExecuteSearch never requests them.
// Other columns copy the row's values. pszAttrName keeps the caller's pointer, not a copy.
HRESULT LdapObject::GetColumn(ADS_SEARCH_HANDLE handle, LPCWSTR name, ADS_SEARCH_COLUMN* column) {
  if (!handle || handle->owner != this || !name || !column) return E_INVALIDARG;
  if (!handle->hasRow) return E_ADS_COLUMN_NOT_SET;
  std::string key = Lower(Utf16ToUtf8(name));
  column->pszAttrName = name;
  if (key == "name") {
    column->pADsValues = {FirstRdnValue(handle->search->dn())};
    return S_OK;
  }
  if (key == "distinguishedname") {
    column->pADsValues = {handle->search->dn()};
    return S_OK;
  }
  auto it = handle->search->row().find(key);
  if (it == handle->search->row().end() || it->second.empty()) return E_ADS_COLUMN_NOT_SET;
  column->pADsValues = it->second;
  return S_OK;
}

// Deleting the handle destroys its search, which abandons an unfinished request and records its
// row count.
HRESULT LdapObject::CloseSearchHandle(ADS_SEARCH_HANDLE handle) {
  if (!handle || handle->owner != this) return E_INVALIDARG;
  delete handle;
  return S_OK;
}

}  // namespace

// Each dot-separated label becomes a DC component, so corp.lan gives DC=corp,DC=lan. An empty name
// gives an empty context, which EndsWithContext never matches.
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

// Maps a lost connection, a failed connect and a timeout to the server-not-operational code, a few
// other results to fixed HRESULTs, and every other non-success result to E_FAIL.
HRESULT HresultFromLdapResult(int ldapResult) {
  switch (ldapResult) {
    case LDAP_SUCCESS: return S_OK;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
    case LDAP_TIMEOUT: return HRESULT_SERVER_NOT_OPERATIONAL;
    case LDAP_INVALID_CREDENTIALS: return static_cast<HRESULT>(0x8007052Eu);
    case LDAP_INSUFFICIENT_ACCESS: return static_cast<HRESULT>(0x80070005u);
    case LDAP_NO_SUCH_OBJECT: return static_cast<HRESULT>(0x80072030u);
    case LDAP_OPERATIONS_ERROR:  // also an anonymous search where a bind is needed
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_UNWILLING_TO_PERFORM: return static_cast<HRESULT>(0x80072020u);
    default: return E_FAIL;
  }
}

// The user, password and flags arguments are unnamed and unused: the bind account comes from the
// thread's impersonation in Connect. On any failure, object stays empty.
HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR, LPCWSTR, DWORD, std::unique_ptr<IADs>* object) {
  if (!path || !object) return E_POINTER;
  object->reset();
  ParsedPath parsed;
  if (HRESULT hr = ParsePath(path, &parsed); FAILED(hr)) return hr;
  auto endpoint = ResolveServer(parsed);
  if (!endpoint) return HRESULT_SERVER_NOT_OPERATIONAL;
  LdapHandle bound;
  if (HRESULT hr = Connect(*endpoint, &bound); FAILED(hr)) return hr;
  // The handle moves into a shared_ptr with the same closer. The opened object, its searches and
  // its children then share the connection, and the last of them unbinds it.
  LdapConnection ld(bound.release(), LdapCloser());
  std::string dn = Utf16ToUtf8(parsed.dn);
  // RootDSE and Default paths both read the root entry first. RootDSE is returned as an object
  // with an empty DN, while Default takes its DN from defaultNamingContext and then reads that
  // entry.
  if (parsed.kind != ParsedPath::Kind::Object) {
    Attributes root;
    if (HRESULT hr = ReadEntry(ld.get(), "", &root); FAILED(hr)) return hr;
    if (parsed.kind == ParsedPath::Kind::RootDse) {
      *object = std::make_unique<LdapObject>(ld, "", std::move(root));
      return S_OK;
    }
    auto context = root.find("defaultnamingcontext");
    if (context == root.end() || context->second.empty()) return HresultFromLdapResult(LDAP_NO_SUCH_OBJECT);
    dn = context->second.front();
  }
  Attributes attributes;
  if (HRESULT hr = ReadEntry(ld.get(), dn, &attributes); FAILED(hr)) return hr;
  *object = std::make_unique<LdapObject>(ld, dn, std::move(attributes));
  return S_OK;
}

// Returns only the first value. LdapObject::Get fails on an empty list, so front() has an element
// for that class.
HRESULT ADsGetText(IADs& object, std::u16string_view property, std::u16string* value) {
  std::vector<std::string> values;
  if (HRESULT hr = object.Get(property, &values); FAILED(hr)) return hr;
  *value = Utf8ToUtf16(values.front());
  return S_OK;
}

// The whole first value must be a decimal number that fits in long long. 42 gives 42, while 42x,
// an empty value or 99999999999999999999 (ERANGE) gives E_ADS_CANT_CONVERT_DATATYPE. Leading
// whitespace and a sign are accepted, as strtoll allows.
HRESULT ADsGetInteger(IADs& object, std::u16string_view property, LONGLONG* value) {
  std::vector<std::string> values;
  if (HRESULT hr = object.Get(property, &values); FAILED(hr)) return hr;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(values.front().c_str(), &end, 10);
  if (errno || end == values.front().c_str() || *end) return E_ADS_CANT_CONVERT_DATATYPE;
  *value = v;
  return S_OK;
}

HRESULT ADsBuildEnumerator(IADsContainer* container, std::unique_ptr<IADsEnumerator>* enumerator) {
  // Works only on an LdapObject, and any other container gives E_NOINTERFACE. The search is not
  // counted in the statistics. It asks for '*' and structuralObjectClass so that each child has
  // what get_Class needs.
  if (!container || !enumerator) return E_POINTER;
  enumerator->reset();
  auto* object = dynamic_cast<LdapObject*>(container);
  if (!object) return E_NOINTERFACE;
  // One level down, without paging: the searches of a walk below it page
  // on the same connection, and a server keeps one paged search per
  // connection.
  auto search = std::make_unique<LdapSearch>(object->connection(), object->dn(), LDAP_SCOPE_ONELEVEL,
                                             "(objectClass=*)",
                                             std::vector<std::string>{"*", "structuralObjectClass"}, 0, false);
  if (HRESULT hr = search->Start(); FAILED(hr)) return hr;
  *enumerator = std::make_unique<LdapEnumerator>(std::move(search));
  return S_OK;
}

HRESULT ADsEnumerateNext(IADsEnumerator* enumerator, ULONG count, std::vector<std::unique_ptr<IADs>>* children,
                         ULONG* fetched) {
  // Appends up to count children to the vector without clearing it, each sharing the search's
  // connection and copying the current row. S_FALSE means the search ended first, and a count of 0
  // returns S_OK with nothing read. A page end is skipped, and the next call to Next sends the
  // following request.
  if (fetched) *fetched = 0;
  auto* e = dynamic_cast<LdapEnumerator*>(enumerator);
  if (!e || !children) return E_POINTER;
  ULONG got = 0;
  while (got < count) {
    LdapSearch::Step step;
    if (HRESULT hr = e->search().Next(&step); FAILED(hr)) return hr;
    if (step == LdapSearch::Step::End) break;
    if (step != LdapSearch::Step::Row) continue;
    children->push_back(std::make_unique<LdapObject>(e->search().connection(), e->search().dn(), e->search().row()));
    ++got;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

HRESULT ADsGetLastError(DWORD* error, LPWSTR errorBuffer, DWORD errorBufferLength, LPWSTR nameBuffer,
                        DWORD nameBufferLength) {
  // Only the numeric error is kept. Each text buffer with room gets an empty string.
  if (!error) return E_POINTER;
  *error = LastDirectoryError;
  if (errorBuffer && errorBufferLength) errorBuffer[0] = u'\0';
  if (nameBuffer && nameBufferLength) nameBuffer[0] = u'\0';
  return S_OK;
}

DirectorySearchStatistics GetDirectorySearchStatistics() {
  // Returns a copy taken under the lock, so all counters come from one moment.
  std::lock_guard guard(StatisticsLock);
  return Statistics;
}

void ResetDirectorySearchStatistics() {
  // Zeroes every counter. Searches still open keep their own row counts and add them to the fresh
  // totals.
  std::lock_guard guard(StatisticsLock);
  Statistics = {};
}
