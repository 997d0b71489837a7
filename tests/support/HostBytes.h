#pragma once

#include "marvane/Buffer.h"
#include "marvane/Stream.h"

#include <algorithm>
#include <string>
#include <utility>

// A blob and a stream as a host would write them, over the bytes of a string.
namespace support {

/// For an object that lives on the stack and is never asked for another interface.
template <class Interface>
struct Uncounted : Interface {
    HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
};

struct HostBlob final : Uncounted<IQZBlob> {
    explicit HostBlob(std::string contents = {}) : bytes(std::move(contents)) {}

    const unsigned char* GetReadPtr() const override { return reinterpret_cast<const unsigned char*>(bytes.data()); }
    std::int32_t GetSize() const override { return static_cast<std::int32_t>(bytes.size()); }
    unsigned char* GetWritePtr() override { return reinterpret_cast<unsigned char*>(bytes.data()); }

    /// New bytes are not zero, so that those left unwritten show.
    HRESULT SetSize(std::int32_t count, bool) override
    {
        if (SUCCEEDED(result))
            bytes.assign(static_cast<std::size_t>(count), '\xEE');
        return result;
    }

    std::string bytes;
    HRESULT result = S_OK;
};

/// Reads take from the front, and writes add at the end.
struct HostStream final : Uncounted<ISequentialStream> {
    explicit HostStream(std::string contents = {}) : bytes(std::move(contents)) {}

    HRESULT Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) override
    {
        ++calls;
        *pcbRead = static_cast<std::uint32_t>(bytes.copy(static_cast<char*>(pv), cb));
        bytes.erase(0, *pcbRead);
        return result;
    }

    HRESULT Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten) override
    {
        ++calls;
        *pcbWritten = std::min(cb, writeLimit);
        bytes.append(static_cast<const char*>(pv), *pcbWritten);
        return result;
    }

    std::string bytes;
    HRESULT result = S_OK;
    std::uint32_t writeLimit = ~0U;
    int calls = 0;
};

} // namespace support
