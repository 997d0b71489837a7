#pragma once

#include "marvane/Buffer.h"
#include "qz/kel/StringBase.h"
#include "qzcom/qzcore/Guarded.h"

#include <cstdint>
#include <string_view>
#include <utility>

// Plain text and the base library's strings, dressed as the buffers that interfaces take. They live on the stack, in
// other objects or as constants.

/// IUnknown for an object that is neither counted nor queried.
template <class Interface>
class CQZUncounted : public Interface {
public:
    HRESULT QueryInterface(const _GUID&, void**) final { return E_FAIL; }
    std::uint32_t AddRef() final { return 0; }
    std::uint32_t Release() final { return 0; }
};

/// Text that lies elsewhere.
class CQZCStr final : public CQZUncounted<IQZStr> {
public:
    /// A constant, which cannot be resized.
    constexpr explicit CQZCStr(std::string_view text) noexcept
        : m_text(text.data()), m_length(static_cast<std::uint32_t>(text.size())), m_capacity(m_length + 1)
    {
    }

    /// Room to fill, empty at first. The capacity includes the terminator.
    constexpr CQZCStr(char* pBuffer, std::uint32_t capacity) noexcept
        : m_text(pBuffer), m_buffer(pBuffer), m_capacity(capacity)
    {
    }

    const char* GetReadPtr() const override { return m_text; }
    std::int32_t GetSize() const override { return static_cast<std::int32_t>(m_length); }
    char* GetWritePtr() override { return m_buffer; }

    HRESULT SetSize(std::int32_t count, bool) override
    {
        if (!m_buffer || count < 0 || std::cmp_greater_equal(count, m_capacity))
            return E_FAIL;
        m_length = static_cast<std::uint32_t>(count);
        m_buffer[m_length] = '\0';
        return S_OK;
    }

private:
    const char* m_text;
    char* m_buffer = nullptr;
    std::uint32_t m_length = 0;
    std::uint32_t m_capacity;
};

/// Owns a string of the base library, and shows its characters as the interface's units.
template <class Interface, class Unit, class String>
class CQZDynBuffer final : public CQZUncounted<Interface> {
public:
    CQZDynBuffer() = default;
    explicit CQZDynBuffer(String text) noexcept : m_string(std::move(text)) {}
    CQZDynBuffer(const Unit* pUnits, std::uint32_t count)
        : m_string(reinterpret_cast<const typename String::value_type*>(pUnits), count)
    {
    }

    const Unit* GetReadPtr() const override { return reinterpret_cast<const Unit*>(m_string.c_str()); }
    std::int32_t GetSize() const override { return static_cast<std::int32_t>(m_string.size()); }
    Unit* GetWritePtr() override { return reinterpret_cast<Unit*>(m_string.begin()); }

    /// New units are zero.
    HRESULT SetSize(std::int32_t count, bool) override
    {
        if (count < 0)
            return E_INVALIDARG;
        return QZGuarded([&] {
            m_string.resize(static_cast<std::uint32_t>(count));
            return S_OK;
        });
    }

    virtual ~CQZDynBuffer() = default;

    const String& GetString() const noexcept { return m_string; }

private:
    String m_string;
};

using CQZDynCStr = CQZDynBuffer<IQZStr, char, qz::kel::NarrowString>;
using CQZDynWStr = CQZDynBuffer<IQZWStr, wchar_t, qz::kel::WideString>;
using CHvRaw = CQZDynBuffer<IQZBlob, unsigned char, qz::kel::NarrowString>;
