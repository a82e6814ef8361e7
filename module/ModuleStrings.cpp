// The module's string table: the texts of its message codes (the code's low
// 16 bits) and the two texts of system errors.
#include "win/StringResources.h"

// Each entry pairs the low 16 bits of a message code with its text. For example,
// MSG_OPERATION_CANCELED (0xD3003001) is looked up as 12289 (0x3001). %1 and %2 take the insertion
// strings in order. The entry with a null text ends the table, so a lookup stops there.
extern "C" __attribute__((visibility("default"))) const DUSKLANE_STRING_ENTRY DusklaneStringTable[] = {
    {0, u"the module"},
    {1, u"%1 (%2)."},
    {8192, u"%1"},
    {8193, u"The command handler could not be created."},
    {8194, u"The session could not be created to handle the command."},
    {8195, u"Session ID is not provided for a sessional command."},
    {8196, u"Client ID is not provided for a command."},
    {8197, u"An unhandled Win32 exception error has occurred. Status code: %1."},
    {8198, u"There is not enough parameters for executing a command."},
    {12288, u"Operation was terminated."},
    {12289, u"Operation was canceled by user."},
    {12290, u"Failed to execute operation. Operation thread could not be started. %1"},
    {12291, u"Unable to initiate operation. %1"},
    {12292, u"Unable to initiate operation for %1 user session. %2"},
    {12293, u"Command code '%1' is not supported by the module."},
    {12294, u"Unable to initialize operation. %1"},
    {12295, u"Unable to finalize operation. %1"},
    {0, nullptr},
};
