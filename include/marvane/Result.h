/*
 * Packs success and failure into one signed 32-bit number whose sign alone tells them apart, and
 * names the codes that operations share.
 */
#pragma once

#include <cstdint>

/// The result of every component operation. Negative means failure.
using HRESULT = std::int32_t;

// Codes are written as unsigned hex and wrap on conversion: 0x80004005 becomes -2147467259, so a
// set top bit means failure.
constexpr HRESULT MakeHResult(std::uint32_t code) noexcept
{
    return static_cast<HRESULT>(code);
}

constexpr bool SUCCEEDED(HRESULT hr) noexcept
{
    return hr >= 0;
}

constexpr bool FAILED(HRESULT hr) noexcept
{
    return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
// Being positive, it passes SUCCEEDED; compare with S_OK to tell them apart.
inline constexpr HRESULT S_FALSE = 1; ///< A query found nothing.

inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);
