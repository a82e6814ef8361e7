// Wendral.messages.dll: the texts of the agent's event ids and event
// categories, for whoever reads the agent's event-log records. The agent
// copies this library into its messages folder and names it in the
// registry key of its event source; it never loads it itself.
#include "win/StringResources.h"

extern "C" {
__attribute__((visibility("default"))) extern const DUSKLANE_STRING_ENTRY DusklaneStringTable[];
const DUSKLANE_STRING_ENTRY DusklaneStringTable[] = {
    // Categories.
    {1, u"Service"},
    {2, u"Modules"},
    {3, u"Commands"},
    {4, u"General"},
    // Results of commands and events of modules.
    {0x40000101, u"%1"},
    {0x40000102, u"%1: %2"},
    {0x80001001, u"%1: %2 (code %3)"},
    {0x80001002, u"%1 (code %2)"},
    {0x80001003, u"The '%1' module finished a command with the warning %2."},
    {0x80001005, u"%1: %2 (code %3)"},
    {0xC0001101, u"%1: %2 (code %3, control code %4)"},
    {0xC0001102, u"%1: %2 (code %3, control code %4, parameters:%5)"},
    {0xC0001103, u"%1 (code %2)"},
    {0xC0001104, u"The '%1' module failed control code %3 with the error %2."},
    {0xC0001105, u"The '%1' module failed control code %3 with the error %2. Parameters:%4"},
    {0xC0001107, u"%1: %2 (code %3)"},
    {0, nullptr},
};
}
