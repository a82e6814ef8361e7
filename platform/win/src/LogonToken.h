// The calling thread's logon token, for the calls that reach other machines.
#pragma once

#include <memory>
#include <string>

#include "win/HostWire.h"

namespace winlogon {

using Credentials = hostwire::Credentials;

// The token the calling thread impersonates, or null.
std::shared_ptr<const Credentials> ThreadCredentials();

}  // namespace winlogon
