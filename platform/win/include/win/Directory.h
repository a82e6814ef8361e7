// The directory domains a machine knows: [Domains] of machine.ini, one line
// per domain:
//
//   NETBIOS = dns.name host:port
//
// DsGetDcNameW (win/NetworkApi.h) answers from this table, and the
// directory calls reach a domain's server at its host:port.
#pragma once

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
