// Basic Windows types, result codes and macros as the Windows SDK spells them.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using HRESULT = std::int32_t;
using WCHAR = char16_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;

#ifndef TRUE
// Guarded so that a TRUE or FALSE already defined by a system header is kept rather than
// redefined.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// An HRESULT succeeds when its sign bit is clear, so S_FALSE (1) counts as success and every code
// spelled 0x8... fails.
constexpr bool SUCCEEDED(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) noexcept { return hr < 0; }

// Turns the unsigned spelling of a code such as 0x80004005 into the signed, negative HRESULT.
constexpr HRESULT MAKE_HRESULT_U(DWORD value) noexcept { return static_cast<HRESULT>(value); }

constexpr DWORD FACILITY_WIN32 = 7;
constexpr DWORD FACILITY_ITF = 4;

// HRESULT_FROM_WIN32: 0 stays 0, a negative value is already an HRESULT.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) noexcept {
  // Example: code 5 becomes 5 | (7 << 16) | 0x80000000 = 0x80070005, E_ACCESSDENIED; only the
  // code's low 16 bits are kept, and a DWORD of 0x80000000 or more passes through unchanged.
  return static_cast<HRESULT>(code) <= 0
             ? static_cast<HRESULT>(code)
             : static_cast<HRESULT>((code & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_UNEXPECTED = MAKE_HRESULT_U(0x8000FFFFu);
constexpr HRESULT E_NOTIMPL = MAKE_HRESULT_U(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MAKE_HRESULT_U(0x80004002u);
constexpr HRESULT E_POINTER = MAKE_HRESULT_U(0x80004003u);
constexpr HRESULT E_ABORT = MAKE_HRESULT_U(0x80004004u);
constexpr HRESULT E_FAIL = MAKE_HRESULT_U(0x80004005u);
// These three are HRESULT_FROM_WIN32 of the Win32 codes 5, 14 and 87.
constexpr HRESULT E_ACCESSDENIED = MAKE_HRESULT_U(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MAKE_HRESULT_U(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MAKE_HRESULT_U(0x80070057u);
