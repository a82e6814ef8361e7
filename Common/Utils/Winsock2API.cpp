/*
 * Forwards getaddrinfo and freeaddrinfo to ws2_32.dll, looking each function up again on every
 * call. A binding failure becomes getaddrinfo's result through the lambda, while freeaddrinfo
 * simply returns.
 */
#include "Winsock2API.h"

#include "ExternalFuncDefenitions_Unit.h"

namespace Winsock2API {

int getaddrinfo(const char* NodeName, const char* ServiceName, const addrinfo* Hints, addrinfo** Result) {
  return CallDllFunction<int(const char*, const char*, const addrinfo*, addrinfo**)>(
      u"ws2_32.dll", "getaddrinfo", [](DWORD Err) { return static_cast<int>(Err); }, NodeName, ServiceName, Hints,
      Result);
}

void freeaddrinfo(addrinfo* List) {
  HMODULE Module = nullptr;
  FARPROC Function = nullptr;
  // A nonzero result from LoadDllFunction means the function could not be bound, so the list is
  // not passed on.
  if (LoadDllFunction(u"ws2_32.dll", "freeaddrinfo", Module, Function)) return;
  reinterpret_cast<void (*)(addrinfo*)>(Function)(List);
  // The module reference taken for this one call is released once the call returns.
  FreeDllKeepError(Module);
}

}  // namespace Winsock2API
