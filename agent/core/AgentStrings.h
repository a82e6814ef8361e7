// The agent's own message codes and string table.
#pragma once

#include "values/TextResources.h"

// Message codes: 0xD2001000 + n is the text of string id 4096 + n.
constexpr DWORD MSG_MODULE_NOT_LOADED = 0xD2001000;
constexpr DWORD MSG_CONTROL_CODE_NOT_SUPPORTED = 0xD2001001;
constexpr DWORD MSG_MODULE_STOPPED = 0xD2001002;
constexpr DWORD MSG_MODULE_ALREADY_STARTED = 0xD2001003;
constexpr DWORD MSG_MODULE_ALREADY_STOPPED = 0xD2001004;
constexpr DWORD MSG_CANNOT_EXECUTE_IN_PARALLEL = 0xD2001005;
constexpr DWORD MSG_CLIENT_SESSION_NOT_FOUND = 0xD2001006;
constexpr DWORD MSG_RESULT_NOT_SAVED = 0xD2001007;
constexpr DWORD MSG_MODULE_NOT_RESPONDING = 0xD2001008;
constexpr DWORD MSG_UNHANDLED_EXCEPTION = 0xD2001009;
constexpr DWORD MSG_PREPARE_FAILED = 0xD200100A;
constexpr DWORD MSG_PARAMETERS_NOT_READ = 0xD200100B;
constexpr DWORD MSG_WORKER_NOT_CREATED = 0xD200100C;
constexpr DWORD MSG_MODULES_NOT_LOCATED = 0xD200100D;
constexpr DWORD MSG_STATUS_UNKNOWN = 0xD200100E;
constexpr DWORD MSG_CODE_NOT_SUPPORTED_BY_MODULE = 0xD200100F;
constexpr DWORD MSG_INVALID_MODULE_LIST = 0xD2001010;
constexpr DWORD MSG_MODULE_IN_USE = 0xD2001011;
constexpr DWORD MSG_ENVIRONMENT_VARIABLE = 0xD2001012;

// The table itself (ends with a null text).
extern const DUSKLANE_STRING_ENTRY AgentStringTable[];

// The agent reads its own texts from its table directly, so that no
// module's table can ever stand in for it.
inline TextSource AgentStrings() { return TextSource::Table(AgentStringTable); }
