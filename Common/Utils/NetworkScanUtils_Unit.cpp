/*
 * Walks the Windows network neighbourhood of disk resources with WNetOpenEnumW and
 * WNetEnumResourceW. Network providers are entered recursively, while domains and servers go to
 * Callback with the unchanged ParentNode and Context; other kinds are skipped. Errors pass through
 * ResolveExtendedNetError, which swaps ERROR_EXTENDED_ERROR for the provider's own code.
 */
#include "NetworkScanUtils_Unit.h"

#include <cstring>
#include <memory>
#include <new>

#include "win/WinError.h"

namespace {
constexpr DWORD BufferSize = 512000;
}

void ResolveExtendedNetError(DWORD& Error) {
  if (Error != ERROR_EXTENDED_ERROR) return;
  WCHAR Text[255], Provider[255];
  DWORD ProviderError = 0;
  if (WNetGetLastErrorW(&ProviderError, Text, 255, Provider, 255) == 0) Error = ProviderError;
}

DWORD EnumerateNetResources(NETRESOURCEW* Container, void* ParentNode, TNetResourceCallback Callback,
                            void* Context) {
  HANDLE Enum = nullptr;
  DWORD Result = WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER, Container, &Enum);
  if (Result) {
    ResolveExtendedNetError(Result);
    return Result;
  }
  // One buffer is reused and zeroed before each batch.
  std::unique_ptr<BYTE[]> Buffer(new (std::nothrow) BYTE[BufferSize]);
  if (!Buffer) {
    WNetCloseEnum(Enum);
    return ERROR_OUTOFMEMORY;
  }
  for (;;) {
    std::memset(Buffer.get(), 0, BufferSize);
    // 0xFFFFFFFF asks for as many entries as fit. A single entry larger than the 512000-byte
    // buffer is reported as ERROR_NOT_ENOUGH_MEMORY.
    DWORD Count = 0xFFFFFFFF;
    DWORD Size = BufferSize;
    DWORD Error = WNetEnumResourceW(Enum, &Count, Buffer.get(), &Size);
    if (Error == ERROR_NO_MORE_ITEMS) break;
    if (Error == ERROR_MORE_DATA && Size > BufferSize) Error = ERROR_NOT_ENOUGH_MEMORY;
    if (Error) {
      ResolveExtendedNetError(Error);
      Result = Error;
      break;
    }
    auto* Resources = reinterpret_cast<NETRESOURCEW*>(Buffer.get());
    for (DWORD i = 0; i < Count; ++i) {
      NETRESOURCEW& Resource = Resources[i];
      // The error of a nested enumeration is dropped, so one unreachable provider does not end the
      // walk.
      if (Resource.dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK)
        EnumerateNetResources(&Resource, ParentNode, Callback, Context);
      else if (Resource.dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN ||
               Resource.dwDisplayType == RESOURCEDISPLAYTYPE_SERVER)
        Callback(Resource, ParentNode, Context);
    }
  }
  // The handle is closed on every path after opening. A close error is reported only when the walk
  // itself succeeded.
  DWORD CloseError = WNetCloseEnum(Enum);
  if (!Result) Result = CloseError;
  return Result;
}
