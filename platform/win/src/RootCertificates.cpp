/*
 * Prefers the machine's own roots.pem under MachineRoot, and falls back to the system CA bundle
 * path when that file is not a regular file.
 */
#include "win/RootCertificates.h"

#include <system_error>

#include "win/KnownFolders.h"

std::filesystem::path TrustedRootCertificatesFile() {
  const std::filesystem::path machine = MachineRoot() / "certs" / "roots.pem";
  std::error_code ec;
  if (std::filesystem::is_regular_file(machine, ec)) return machine;
  return "/etc/ssl/certs/ca-certificates.crt";
}
