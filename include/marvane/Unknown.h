#pragma once

#include "marvane/Result.h"

#include <cstdint>

/// Marks one of the C functions that a library exports.
#define MARVANE_API extern "C" __attribute__((visibility("default")))

/// Identifies a class or an interface.
struct _GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const _GUID&, const _GUID&) = default;
};

inline constexpr _GUID IID_IUnknown{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr _GUID IID_IClassFactory{1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr _GUID IID_BaseZUID{0x55DF0000, 0xAE32, 0x11D3, {0xAD, 0x4D, 0x00, 0x50, 0x04, 0x16, 0x95, 0x9D}};

/// The identifier of one of the library's own classes (small numbers) or interfaces (1000 and up).
constexpr _GUID MakeZUID(std::int32_t number) noexcept
{
    _GUID id = IID_BaseZUID;
    id.Data1 += static_cast<std::uint32_t>(number);
    return id;
}

/// The root of every interface. An interface is a table of slots in the order of its declaration, and that order is
/// the binary contract: an object may be written in any language. No interface has a virtual destructor, since it
/// would take up slots; an object deletes itself with its last Release. No exception leaves an operation.
///
/// Every interface names its own identifier as kIID.
struct IUnknown {
    static constexpr const _GUID& kIID = IID_IUnknown;

    /// Gives another interface of the same object with a reference of its own, or E_NOINTERFACE and null.
    virtual HRESULT QueryInterface(const _GUID& iid, void** ppv) = 0;
    /// Both return the new count.
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};
