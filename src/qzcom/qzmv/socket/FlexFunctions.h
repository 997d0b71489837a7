#pragma once

#include "flexdata/KRFlex.h"
#include "marvane/Marvane.h"

#include <cstdint>
#include <memory>
#include <mutex>

class MarvaneBuffer;

/// The functions through which sockets and their buffers reach flex values. Each is null until the table is loaded.
struct QZMVFlexFunctionTable {
    decltype(&QZMVCKRFlexSetAttribute) pfnSetAttribute = nullptr;
    decltype(&QZMVCKRFlexCopy) pfnCopy = nullptr;
    decltype(&QZMVCKRFlexDelete) pfnDelete = nullptr;
    decltype(&QZMVCKRFlexGetSize) pfnGetSize = nullptr;
    decltype(&QZMVCKRFlexCreate) pfnCreate = nullptr;
};

/// Keeps that table for the process. Any thread may use it.
class MarvaneBufferMgr {
public:
    /// Fills the table with the library's own exports, the first time. It never changes afterwards.
    static HRESULT LoadCKRFlexFunctionPtrs() noexcept;
    static const QZMVFlexFunctionTable& Table() noexcept { return s_QZMVDLLFlexMgr; }

    /// A buffer that belongs to no socket; null without memory.
    static std::unique_ptr<MarvaneBuffer> CreateBuffer() noexcept;

private:
    static constinit inline QZMVFlexFunctionTable s_QZMVDLLFlexMgr;
    static constinit inline std::once_flag s_attemptedToLoadFuncPtrs;
    static constinit inline HRESULT s_hrLoadFuncPtrs = S_OK;
};

// These call through the table, which is loaded wherever a socket or a buffer exists. Until then they do nothing, and
// give null, 0 or E_UNEXPECTED.

/// A new value that holds the 32-bit integer 0. Throws std::bad_alloc.
CQZComPtr<IFlexData> CKRFlexCreate();

/// A new deep copy, or the integer 0 for a null source. After a failure the result is null.
HRESULT CKRFlexCopy(const IFlexData* pSource, IFlexData** ppCopy) noexcept;

/// Releases one reference.
void CKRFlexDelete(IFlexData* pValue) noexcept;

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

inline HRESULT SetAttributeF64(IFlexData* pTarget, const char* pszName, double number) noexcept
{
    return SetAttributeTo(pTarget, pszName, number);
}
