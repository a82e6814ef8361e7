/* The binary interface between the agent and its plug-in modules: the
 * blocks that cross it and the signatures of the exports on both sides.
 * Plain C, UTF-16 texts; every export is a C function exported by name. */
#ifndef DUSKLANE_MODULE_API_H
#define DUSKLANE_MODULE_API_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef char16_t MODULE_WCHAR;

/* Filled by the module's GetInfo; the agent does not clear it first. */
typedef struct MODULE_INFO {
  MODULE_WCHAR ModuleId[39];     /* GUID in braces, NUL-terminated */
  MODULE_WCHAR DisplayName[257]; /* at most 256 characters and a NUL */
  uint32_t ModuleVersion;
  uint32_t CommandRange; /* bits 0-15 first control code, bits 16-31 last, inclusive */
  uint32_t AutoStart;    /* nonzero: started with the service */
} MODULE_INFO;

/* The outcome of one call into a module. The agent zeroes it and sets Valid
 * to 1; both blocks it points to belong to the process heap. */
typedef struct MODULE_RESULT {
  uint32_t Valid; /* 0: the module could not produce a result */
  uint32_t Severity;
  uint32_t ResultCode;
  uint32_t Reserved1;
  void* InsertionStrings; /* REG_MULTI_SZ layout, or null */
  uint32_t InsertionStringsSize;
  uint32_t SystemError;
  uint32_t DataType; /* REG_SZ, REG_BINARY, REG_DWORD or REG_MULTI_SZ */
#if UINTPTR_MAX > 0xFFFFFFFFu
  uint32_t Reserved2;
#endif
  void* Data;
  uint32_t DataSize; /* 0: no value */
#if UINTPTR_MAX > 0xFFFFFFFFu
  uint32_t Reserved3;
#endif
} MODULE_RESULT;

/* Module exports. The execution context is the unique id of the agent's
 * executable that makes the call. */
typedef uint32_t (*MODULE_GET_INFO)(MODULE_INFO* info);
typedef uint32_t (*MODULE_INITIALIZE)(uint32_t argc, const MODULE_WCHAR* const* argv, MODULE_RESULT* result,
                                      uint64_t context);
typedef uint32_t (*MODULE_FINALIZE)(MODULE_RESULT* result, uint64_t context);
typedef uint32_t (*MODULE_GET_EXECUTION_MODE)(uint32_t controlCode, uint32_t commandType, uint32_t argc,
                                              const MODULE_WCHAR* const* argv, MODULE_RESULT* result,
                                              uint64_t context);
typedef uint32_t (*MODULE_EXECUTE_COMMAND)(uint32_t controlCode, uint32_t commandType, uint32_t argc,
                                           const MODULE_WCHAR* const* argv, MODULE_RESULT* result,
                                           uint64_t context);
typedef uint32_t (*MODULE_ON_WINDOWS_SESSION_CHANGE)(uint32_t eventType, uint32_t sessionId,
                                                     MODULE_RESULT* result, uint64_t context);

/* Execution modes a module answers. */
#define MODULE_EXECUTION_RUN_NOW 0u
#define MODULE_EXECUTION_REFUSE 1u
#define MODULE_EXECUTION_WAIT 2u

/* Agent exports, for modules. */
typedef void (*AGENT_UPDATE_COMMAND_PROGRESS)(const MODULE_WCHAR* moduleId, uint64_t context, uint32_t waitHint);
typedef uint32_t (*AGENT_LOG_MODULE_EVENT)(const MODULE_WCHAR* moduleId, uint32_t category, uint32_t messageCode,
                                           uint32_t severity, uint32_t count, const MODULE_WCHAR* const* strings,
                                           uint32_t systemError);
typedef uint32_t (*AGENT_LOAD_MODULE_STRING)(const MODULE_WCHAR* moduleId, uint32_t stringId,
                                             MODULE_WCHAR* buffer, uint32_t* capacity);
typedef uint32_t (*AGENT_THREAD_START)(void* parameter);
typedef uint32_t (*AGENT_GET_THREAD)(const MODULE_WCHAR* moduleId, void** thread, AGENT_THREAD_START start,
                                     void* parameter, uint32_t suspended);
typedef uint32_t (*AGENT_QUERY_VERSION)(void);

#define MODULE_INFO_SIZE 604u

#ifdef __cplusplus
}
#define MODULE_API_ASSERT(condition, text) static_assert(condition, text)
#else
#define MODULE_API_ASSERT(condition, text) _Static_assert(condition, text)
#endif

MODULE_API_ASSERT(sizeof(MODULE_INFO) == 604, "MODULE_INFO is 604 bytes");
MODULE_API_ASSERT(offsetof(MODULE_INFO, ModuleId) == 0, "ModuleId");
MODULE_API_ASSERT(offsetof(MODULE_INFO, DisplayName) == 78, "DisplayName");
MODULE_API_ASSERT(offsetof(MODULE_INFO, ModuleVersion) == 592, "ModuleVersion");
MODULE_API_ASSERT(offsetof(MODULE_INFO, CommandRange) == 596, "CommandRange");
MODULE_API_ASSERT(offsetof(MODULE_INFO, AutoStart) == 600, "AutoStart");

MODULE_API_ASSERT(offsetof(MODULE_RESULT, Valid) == 0, "Valid");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, Severity) == 4, "Severity");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, ResultCode) == 8, "ResultCode");
#if UINTPTR_MAX > 0xFFFFFFFFu
MODULE_API_ASSERT(sizeof(MODULE_RESULT) == 56, "MODULE_RESULT is 56 bytes");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, InsertionStrings) == 16, "InsertionStrings");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, InsertionStringsSize) == 24, "InsertionStringsSize");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, SystemError) == 28, "SystemError");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, DataType) == 32, "DataType");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, Data) == 40, "Data");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, DataSize) == 48, "DataSize");
#else
MODULE_API_ASSERT(sizeof(MODULE_RESULT) == 40, "MODULE_RESULT is 40 bytes");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, InsertionStrings) == 16, "InsertionStrings");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, InsertionStringsSize) == 20, "InsertionStringsSize");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, SystemError) == 24, "SystemError");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, DataType) == 28, "DataType");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, Data) == 32, "Data");
MODULE_API_ASSERT(offsetof(MODULE_RESULT, DataSize) == 36, "DataSize");
#endif

#undef MODULE_API_ASSERT

#endif
