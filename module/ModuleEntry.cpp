// The library's entry: its identity, the six exports and the string table.
// Loading binds the agent's exports and creates the session manager;
// unloading destroys it.
#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "AgentEntryPoints.h"
#include "ShutdownSessions.h"
#include "values/ModuleApi.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace corvane {
namespace {

DusklaneSessionManager* g_manager = nullptr;

// Keeps the library mapped until the process ends: its workers, the
// signal handlers of its fault guard and the reapers of its helper
// processes run code of this library.
void PinLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PinLibrary), &info) && info.dli_fname)
      dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  });
}

__attribute__((constructor)) void OnProcessAttach() {
  g_manager = new DusklaneSessionManager();
  BindAgentEntryPoints();
  Agent().PinLibrary = &PinLibrary;
}

__attribute__((destructor)) void OnProcessDetach() {
  // A stop that left threads in the module's code leaves the manager to them,
  // still reachable from here, until the process ends.
  if (!g_manager || g_manager->HasAbandonedThreads()) return;
  delete g_manager;
  g_manager = nullptr;
}

template <std::size_t N>
void CopyText(MODULE_WCHAR* target, const char16_t (&text)[N]) {
  std::memcpy(target, text, N * sizeof(char16_t));
}

}  // namespace
}  // namespace corvane

using namespace corvane;

MODULE_EXPORT void GetInfo(MODULE_INFO* info) {
  CopyText(info->ModuleId, kModuleId);
  CopyText(info->DisplayName, kDisplayName);
  info->ModuleVersion = kModuleVersion;
  info->CommandRange = kCommandRange;
  info->AutoStart = kAutoStart;
}

MODULE_EXPORT uint32_t Initialize(uint32_t argc, const MODULE_WCHAR* const* argv, MODULE_RESULT* result,
                                  uint64_t context) {
  PinLibrary();
  SessionManagerInitializationContext call(static_cast<int32_t>(argc), argv, result, context);
  return g_manager->Initialize(&call);
}

MODULE_EXPORT uint32_t Finalize(MODULE_RESULT* result, uint64_t context) {
  SessionManagerInitializationContext call(0, nullptr, result, context);
  return g_manager->Finalize(&call);
}

MODULE_EXPORT uint32_t GetExecutionMode(uint32_t controlCode, uint32_t commandType, uint32_t argc,
                                        const MODULE_WCHAR* const* argv, MODULE_RESULT* result, uint64_t context) {
  PinLibrary();
  SessionManagerExecutionContext call(static_cast<int32_t>(argc), argv, result);
  return g_manager->GetExecutionMode(controlCode, commandType, call, context);
}

MODULE_EXPORT uint32_t ExecuteCommand(uint32_t controlCode, uint32_t commandType, uint32_t argc,
                                      const MODULE_WCHAR* const* argv, MODULE_RESULT* result, uint64_t context) {
  PinLibrary();
  SessionManagerExecutionContext call(static_cast<int32_t>(argc), argv, result);
  g_manager->ExecuteCommand(controlCode, commandType, call, context);
  return 0;
}

MODULE_EXPORT uint32_t OnWindowsSessionChange(uint32_t eventType, uint32_t sessionId, MODULE_RESULT*,
                                              uint64_t context) {
  PinLibrary();
  g_manager->OnWindowsSessionChange(eventType, sessionId, context);
  return 0;
}
