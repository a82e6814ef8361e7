// The machine's trusted root certificates, for TLS peers that must be
// verified.
#pragma once

#include <filesystem>

// One PEM file: certs/roots.pem in the machine root when it exists, else
// the system's CA bundle.
std::filesystem::path TrustedRootCertificatesFile();
