#pragma once

#include "marvane/Result.h"

#include <cstdint>
#include <utility>

/// A block of bytes from the C heap that grows to exactly what is asked, and reports a lack of memory as
/// E_OUTOFMEMORY with nothing changed. It follows the threading rules of whoever owns it.
class CByteVector {
public:
    CByteVector() = default;
    ~CByteVector()
    {
        if (m_pData)
            FreeBuffer();
    }

    CByteVector(CByteVector&& other) noexcept { Swap(other); }
    CByteVector& operator=(CByteVector&& other) noexcept
    {
        CByteVector(std::move(other)).Swap(*this);
        return *this;
    }

    /// New bytes are undefined. Shrinking keeps the block, except that a size of 0 frees it.
    HRESULT SetSize(std::int32_t size) noexcept;
    /// Makes room for this many bytes. It never raises the size, but does cut it.
    HRESULT Reserve(std::int32_t capacity) noexcept;
    void FreeBuffer() noexcept;

    void Swap(CByteVector& other) noexcept
    {
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_pData, other.m_pData);
    }

    std::int32_t GetSize() const noexcept { return m_size; }
    std::int32_t GetCapacity() const noexcept { return m_capacity; }
    unsigned char* GetData() noexcept { return m_pData; }
    const unsigned char* GetData() const noexcept { return m_pData; }

private:
    std::int32_t m_size = 0;
    std::int32_t m_capacity = 0;
    unsigned char* m_pData = nullptr; ///< Null exactly when the capacity is 0.
};
