/*
 * Defines the agent's string table as id and text pairs ended by a null text, and exports it a
 * second time under a library-wide name.
 */
#include "core/AgentStrings.h"

#include <iterator>

// Id 4096 + n is the text of message code 0xD2001000 + n; for example 4103 is
// MSG_RESULT_NOT_SAVED, 0xD2001007. %1 and %2 mark parameter slots, and since id 0 appears twice,
// the end is marked by the null text rather than the id.
const DUSKLANE_STRING_ENTRY AgentStringTable[] = {
    {0, u"the module"},
    {1, u"%1 (%2)."},
    {4096, u"The '%1' module could not be loaded. %2"},
    {4097, u"The '%1' control code is not supported by any of the modules."},
    {4098, u"Control code %1 execution by the '%2' module was requested and this module is stopped now."},
    {4099, u"The '%1' module is already started."},
    {4100, u"The '%1' module is already stopped or has not been started."},
    {4101, u"The module can not execute the command in parallel."},
    {4102, u"The client session to execute the command is not found."},
    {4103, u"The service has failed to save the '%1' command result. %2"},
    {4104, u"The module is not responding."},
    {4105, u"An unhandled Win32 exception error has occurred. Status code: %1."},
    {4106, u"The service has failed to prepare for the command execution. %1"},
    {4107, u"Could not read the command parameters. %1"},
    {4108, u"The worker thread to execute the command could not be created. %1"},
    {4109, u"The service has failed to locate the command executing modules. %1"},
    {4110, u"The command execution status is unknown."},
    {4111, u"The '%1' control code is not supported by the '%2' module."},
    {4112, u"The list of Modules defined for command execution is invalid. Provided module IDs: %1."},
    {4113, u"The '%1' module could not be stopped because it is currently in use."},
    {4114, u"Could not retrieve the '%1' environment variable. %2"},
    {0, nullptr},
};

// The same table under the name by which string tables are found in a
// library, so that the agent's library carries its texts as a module does.
extern "C" {
// std::size counts the terminator too, so the alias declares the same extent as the table it
// names.
__attribute__((visibility("default"), alias("AgentStringTable"))) extern const DUSKLANE_STRING_ENTRY
    DusklaneStringTable[std::size(AgentStringTable)];
}
