// The module's message codes: bits 16-31 the component (0xD100 the session
// manager, 0xD300 the operations), bits 0-15 the id of the text in the
// module's string table.
#pragma once

#include "win/WinTypes.h"

namespace corvane {

constexpr DWORD MSG_THREAD_HANDLE_NOT_DUPLICATED = 0xD1002000u;
constexpr DWORD MSG_COMMAND_HANDLER_NOT_CREATED = 0xD1002001u;
constexpr DWORD MSG_SESSION_NOT_CREATED = 0xD1002002u;
constexpr DWORD MSG_SESSION_ID_MISSING = 0xD1002003u;
constexpr DWORD MSG_CLIENT_ID_MISSING = 0xD1002004u;
constexpr DWORD MSG_UNHANDLED_EXCEPTION = 0xD1002005u;
constexpr DWORD MSG_NOT_ENOUGH_PARAMETERS = 0xD1002006u;

constexpr DWORD MSG_OPERATION_TERMINATED = 0xD3003000u;
constexpr DWORD MSG_OPERATION_CANCELED = 0xD3003001u;
constexpr DWORD MSG_THREAD_NOT_STARTED = 0xD3003002u;
constexpr DWORD MSG_UNABLE_TO_INITIATE = 0xD3003003u;
constexpr DWORD MSG_UNABLE_TO_INITIATE_IN_SESSION = 0xD3003004u;
constexpr DWORD MSG_CODE_NOT_SUPPORTED = 0xD3003005u;
constexpr DWORD MSG_UNABLE_TO_INITIALIZE = 0xD3003006u;
constexpr DWORD MSG_UNABLE_TO_FINALIZE = 0xD3003007u;

// The command that aborts running commands.
constexpr DWORD ABORT_COMMAND_CODE = 251;

}  // namespace corvane
