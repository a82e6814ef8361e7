/*
 * Turns a host name into a dotted IPv4 string. A literal dotted address comes back unchanged.
 * Empty names, names with an embedded NUL and names under "invalid" fail with WSAHOST_NOT_FOUND.
 * Any other name goes to WsGetAddrInfo for an IPv4 stream address, and the first result is
 * formatted back to text.
 */
#include "win/NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "win/NetworkApi.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

// "invalid" and every name below it, in any case, with or without the
// final dot.
bool IsInvalidName(std::string_view host) {
  // Dropping one trailing dot makes "a.invalid." compare like "a.invalid".
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::u16string_view invalid = u"invalid";
  const std::u16string name = Utf8ToUtf16(host);
  if (name.size() < invalid.size()) return false;
  const std::u16string_view tail = std::u16string_view(name).substr(name.size() - invalid.size());
  if (!SameTextAZ(tail, invalid)) return false;
  // The match must be the whole name or a whole last label. "invalid" and "a.invalid" pass, but
  // "notinvalid" fails because the character before the tail is not a dot.
  return name.size() == invalid.size() || name[name.size() - invalid.size() - 1] == u'.';
}

// Sets the last error and returns the same code, so a caller can fail in one statement.
DWORD Fail(DWORD code) {
  SetLastError(code);
  return code;
}

}  // namespace

DWORD LookupHostIPv4(std::string_view Host, std::string& Address) {
  const std::string host(Host);
  in_addr dotted{};
  if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
    Address = host;
    return ERROR_SUCCESS;
  }
  if (host.empty() || host.find('\0') != std::string::npos || IsInvalidName(Host)) return Fail(WSAHOST_NOT_FOUND);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // The machine's own resolver (its hosts file), never this computer's.
  addrinfo* found = nullptr;
  if (const int code = WsGetAddrInfo(host.c_str(), nullptr, &hints, &found); code != 0)
    return Fail(static_cast<DWORD>(code));
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  WsFreeAddrInfo(found);
  Address = text;
  return ERROR_SUCCESS;
}
