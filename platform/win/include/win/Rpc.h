// UUIDs of the RPC run time, from libuuid (random, version 4).
#pragma once

#include "win/WinTypes.h"

struct UUID {
  DWORD Data1 = 0;
  WORD Data2 = 0;
  WORD Data3 = 0;
  BYTE Data4[8] = {};
};

using RPC_STATUS = LONG;
using RPC_WSTR = char16_t*;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
constexpr RPC_STATUS RPC_S_UUID_LOCAL_ONLY = 1824;

RPC_STATUS UuidCreate(UUID* uuid);
// The 36-character lower-case text form without braces; free it with
// RpcStringFreeW.
RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* text);
RPC_STATUS RpcStringFreeW(RPC_WSTR* text);
