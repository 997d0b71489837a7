#pragma once

#include "marvane/Unknown.h"

inline constexpr _GUID IID_ISequentialStream{
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

/// A stream of bytes. Either operation may move fewer bytes than asked, and tells how many it did.
struct ISequentialStream : IUnknown {
    static constexpr const _GUID& kIID = IID_ISequentialStream;

    virtual HRESULT Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten) = 0;
};
