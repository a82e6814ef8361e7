/*
 * Provides UUID creation, text formatting and freeing on top of libuuid, converting between its
 * 16-byte form and the UUID struct's fields. UuidToStringW returns a malloc'd lowercase string,
 * which RpcStringFreeW releases.
 */
#include "win/Rpc.h"

#include <uuid/uuid.h>

#include <cstdlib>
#include <cstring>

RPC_STATUS UuidCreate(UUID* uuid) {
  if (!uuid) return RPC_S_INVALID_ARG;
  uuid_t raw;
  uuid_generate_random(raw);
  // The first three fields are big-endian in the byte form.
  uuid->Data1 = (DWORD{raw[0]} << 24) | (DWORD{raw[1]} << 16) | (DWORD{raw[2]} << 8) | raw[3];
  uuid->Data2 = static_cast<WORD>((raw[4] << 8) | raw[5]);
  uuid->Data3 = static_cast<WORD>((raw[6] << 8) | raw[7]);
  // Data4 is copied byte for byte, without reordering.
  std::memcpy(uuid->Data4, raw + 8, 8);
  return RPC_S_OK;
}

RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* text) {
  if (!uuid || !text) return RPC_S_INVALID_ARG;
  uuid_t raw;
  raw[0] = static_cast<BYTE>(uuid->Data1 >> 24);
  raw[1] = static_cast<BYTE>(uuid->Data1 >> 16);
  raw[2] = static_cast<BYTE>(uuid->Data1 >> 8);
  raw[3] = static_cast<BYTE>(uuid->Data1);
  raw[4] = static_cast<BYTE>(uuid->Data2 >> 8);
  raw[5] = static_cast<BYTE>(uuid->Data2);
  raw[6] = static_cast<BYTE>(uuid->Data3 >> 8);
  raw[7] = static_cast<BYTE>(uuid->Data3);
  std::memcpy(raw + 8, uuid->Data4, 8);
  // The buffer holds the 36 characters plus the NUL that uuid_unparse_lower writes. All 37 are
  // widened, NUL included.
  char narrow[37];
  uuid_unparse_lower(raw, narrow);
  auto* wide = static_cast<char16_t*>(std::malloc(sizeof(narrow) * sizeof(char16_t)));
  if (!wide) return RPC_S_OUT_OF_MEMORY;
  for (std::size_t i = 0; i < sizeof(narrow); ++i) wide[i] = static_cast<char16_t>(narrow[i]);
  *text = wide;
  return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(RPC_WSTR* text) {
  if (!text) return RPC_S_INVALID_ARG;
  // The pointer is cleared after freeing, so the caller's variable never keeps a dangling string.
  std::free(*text);
  *text = nullptr;
  return RPC_S_OK;
}
