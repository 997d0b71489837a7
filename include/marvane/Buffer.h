#pragma once

#include "marvane/Unknown.h"

/// Text or bytes on their way through an interface, in either direction.
///
/// To read one, take GetSize elements from GetReadPtr; they need not end in a zero. To fill one, call SetSize and, if
/// that succeeded, write through GetWritePtr. A callee neither keeps nor counts a buffer that it is given.
template <class T>
struct IQZBuffer : IUnknown {
    /// Valid until the buffer next changes.
    virtual const T* GetReadPtr() const = 0;
    virtual std::int32_t GetSize() const = 0;
    virtual T* GetWritePtr() = 0;
    /// Makes the buffer hold exactly this many elements. Callers always pass true for the flag.
    virtual HRESULT SetSize(std::int32_t count, bool keepContents) = 0;
};

inline constexpr _GUID IID_IQZStr = MakeZUID(1000);
inline constexpr _GUID IID_IQZWStr = MakeZUID(1001);
inline constexpr _GUID IID_IQZBlob = MakeZUID(1002);

/// Text in the character set of the process's locale.
struct IQZStr : IQZBuffer<char> {
    static constexpr const _GUID& kIID = IID_IQZStr;
};

/// Text with one Unicode code point in each element.
struct IQZWStr : IQZBuffer<wchar_t> {
    static constexpr const _GUID& kIID = IID_IQZWStr;
};

struct IQZBlob : IQZBuffer<unsigned char> {
    static constexpr const _GUID& kIID = IID_IQZBlob;
};
