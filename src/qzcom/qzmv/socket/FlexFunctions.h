#pragma once

#include "flexdata/KRFlex.h"

#include <cstdint>

// What the socket, its buffer and the exported functions do with flex values, whoever implements them.

/// A new value that holds the 32-bit integer 0. Throws std::bad_alloc.
CQZComPtr<IFlexData> CKRFlexCreate();

/// A new deep copy, or the integer 0 for a null source. After a failure the result is null.
HRESULT CKRFlexCopy(const IFlexData* pSource, IFlexData** ppCopy) noexcept;

/// The length of the value's packet; 0 for null.
std::int32_t CKRFlexGetSize(const IFlexData* pValue) noexcept;

HRESULT CKRFlexSetAttribute(IFlexData* pTarget, const char* pszName, IFlexData* pValue) noexcept;

/// The same with a number or a text: whatever CKRFlex::Init takes.
template <class T>
HRESULT SetAttributeTo(IFlexData* pTarget, const char* pszName, T content) noexcept
{
    CKRFlex value;
    const HRESULT hr = value.Init(content);
    return FAILED(hr) ? hr : CKRFlexSetAttribute(pTarget, pszName, &value);
}
