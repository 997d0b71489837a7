#pragma once

#include "marvane/Result.h"

#include <atomic>
#include <cstdint>
#include <utility>

/// A block of bytes from the C heap that grows to exactly what is asked, and reports a lack of memory as
/// E_OUTOFMEMORY with nothing changed.
///
/// Vectors may share one block, which none of them may then write: the first to resize it, or to ask for a block of
/// its own, takes a copy and leaves the original to the others. The count of sharers is atomic, so sharers may live on
/// different threads; everything else follows the threading rules of whoever owns the vector. The last large block to
/// be given up is kept for the next one that is asked for, so that a stream of large values reuses warm memory.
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
    HRESULT SetSize(std::int32_t size) noexcept
    {
        if (size <= 0 || size > m_capacity || IsShared())
            return Resize(size);
        m_size = size;
        return S_OK;
    }
    /// The same for bytes that are all about to be written: the old ones need not be kept.
    HRESULT Renew(std::int32_t size) noexcept;
    /// Makes room for this many bytes. It never raises the size, but does cut it.
    HRESULT Reserve(std::int32_t capacity) noexcept;
    void FreeBuffer() noexcept;

    /// Gives up this vector's block for the other's, and its size.
    void Share(const CByteVector& other) noexcept;
    bool IsShared() const noexcept
    {
        // Acquiring, so that a sharer's last reads are over before this vector writes where they read.
        return m_pData && HeaderOf(m_pData)->sharers.load(std::memory_order_acquire) > 1;
    }
    /// Copies a shared block, so that this vector may write its bytes.
    HRESULT MakeOwn() noexcept { return IsShared() ? Move(m_capacity, m_size) : S_OK; }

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
    /// Lies in front of the bytes of every block. Packet bytes need no alignment, and the small blocks of small values
    /// keep the size that the heap would give them anyway.
    struct BlockHeader {
        std::atomic<std::int32_t> sharers;
        std::int32_t capacity;
    };

    /// The count of sharers changes also through a constant vector.
    static BlockHeader* HeaderOf(const unsigned char* pBytes) noexcept
    {
        return reinterpret_cast<BlockHeader*>(const_cast<unsigned char*>(pBytes) - sizeof(BlockHeader));
    }
    static unsigned char* BytesOf(BlockHeader* pHeader) noexcept
    {
        return reinterpret_cast<unsigned char*>(pHeader) + sizeof(BlockHeader);
    }
    static unsigned char* NewBlock(std::int32_t capacity) noexcept;
    static void DropBlock(unsigned char* pBytes) noexcept;

    HRESULT Resize(std::int32_t size) noexcept;
    /// Takes a new block of this capacity, with so many of the present bytes.
    HRESULT Move(std::int32_t capacity, std::int32_t kept) noexcept;

    std::int32_t m_size = 0;
    std::int32_t m_capacity = 0;
    unsigned char* m_pData = nullptr; ///< Null exactly when the capacity is 0.
};
