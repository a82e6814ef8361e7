// The domain-membership test and the current user's name in a chosen
// format live with the other shared units in Common/Utils (the domain test
// in NetworkUtils_Unit, the user name in SecurityUtils_Unit); both answer
// from the machine's machine.ini and session table through the bound
// system functions. This header keeps one include for both.
#pragma once

#include "NetworkUtils_Unit.h"
#include "SecurityUtils_Unit.h"
