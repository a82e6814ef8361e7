// The accounts that WNetAddConnection2W gave for other machines' shares.
#pragma once

#include <memory>
#include <string>

#include "win/HostWire.h"

namespace shares {

// Connects to `machine` for share calls: with the account given to
// WNetAddConnection2W for it, else as hostwire::Connect does. The last
// connection per machine and account is kept; `fresh` makes a new one.
DWORD Connect(std::u16string_view machine, std::shared_ptr<hostwire::Connection>& connection, bool fresh = false);
void Remember(std::u16string_view machine, const hostwire::Credentials& credentials);
bool Forget(std::u16string_view machine);
// The account a WNetAddConnection2W gave for `machine`, if any.
bool RememberedAccount(std::u16string_view machine, hostwire::Credentials& credentials);

}  // namespace shares
