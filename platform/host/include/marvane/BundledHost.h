#pragma once

#include "marvane/Buffer.h"
#include "marvane/Host.h"

#include <exception>
#include <string>
#include <string_view>

/// The class creator of libmarvane_host, for a program that has no sockets and threads of its own to lend:
///
///     QZSetGXClassCreator(MarvaneHostCreateClass);
///
/// Its sockets raise their events on one thread, which lasts as long as the process.
MARVANE_API IUnknown* MarvaneHostCreateClass(int kind);

/// Text for a host to pass to the library, or to have it fill. It lives where its owner puts it and is not counted.
class CHostStr final : public IQZStr {
public:
    CHostStr() = default;
    explicit CHostStr(std::string_view text) : m_text(text) {}

    /// The characters of any IQZStr, for as long as it stays unchanged.
    static std::string_view View(const IQZStr& text) noexcept
    {
        return {text.GetReadPtr(), static_cast<std::size_t>(text.GetSize())};
    }

    const std::string& Text() const noexcept { return m_text; }

    HRESULT QueryInterface(const _GUID& iid, void** ppv) override
    {
        *ppv = iid == IID_IUnknown || iid == kIID ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }

    const char* GetReadPtr() const override { return m_text.data(); }
    std::int32_t GetSize() const override { return static_cast<std::int32_t>(m_text.size()); }
    char* GetWritePtr() override { return m_text.data(); }

    HRESULT SetSize(std::int32_t count, bool) override
    {
        if (count < 0)
            return E_INVALIDARG;
        try {
            m_text.resize(static_cast<std::size_t>(count));
            return S_OK;
        } catch (const std::exception&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    std::string m_text;
};
