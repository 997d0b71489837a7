#include "qzcom/qzcore/ByteVector.h"

#include "common/Check.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

/// Below this, copying the bytes costs less than the heap's fresh pages would.
constexpr std::int32_t kSpareMin = 1 << 20;
/// Above this, keeping a block would hold on to more than the heap itself keeps.
constexpr std::int32_t kSpareMax = 32 << 20;

/// The last large block that was given up, as a header. A plain pointer, so it outlives every thread that may use it.
std::atomic<void*> g_pSpare = nullptr;

bool IsSpareSize(std::int32_t capacity) noexcept
{
    return capacity >= kSpareMin && capacity <= kSpareMax;
}

} // namespace

/// The spare block serves a request that leaves no more than half of it unused.
unsigned char* CByteVector::NewBlock(std::int32_t capacity) noexcept
{
    if (IsSpareSize(capacity)) {
        if (auto* pSpare = static_cast<BlockHeader*>(g_pSpare.exchange(nullptr, std::memory_order_acquire))) {
            if (pSpare->capacity >= capacity && pSpare->capacity / 2 <= capacity) {
                pSpare->sharers.store(1, std::memory_order_relaxed);
                return BytesOf(pSpare);
            }
            std::free(pSpare);
        }
    }
    void* pBlock = std::malloc(sizeof(BlockHeader) + static_cast<std::size_t>(capacity));
    if (!pBlock)
        return nullptr;
    return BytesOf(new (pBlock) BlockHeader{{1}, capacity});
}

void CByteVector::DropBlock(unsigned char* pBytes) noexcept
{
    BlockHeader* pHeader = HeaderOf(pBytes);
    if (pHeader->sharers.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    std::free(IsSpareSize(pHeader->capacity) ? g_pSpare.exchange(pHeader, std::memory_order_acq_rel) : pHeader);
}

HRESULT CByteVector::Resize(std::int32_t size) noexcept
{
    QZ_CHECK(size >= 0);
    if (size == 0) {
        FreeBuffer();
        return S_OK;
    }
    if (IsShared() || size > m_capacity) {
        if (const HRESULT hr = Move(std::max(size, IsShared() ? 0 : m_capacity), std::min(size, m_size)); FAILED(hr))
            return hr;
    }
    m_size = size;
    return S_OK;
}

HRESULT CByteVector::Renew(std::int32_t size) noexcept
{
    if (IsShared() || size > m_capacity)
        FreeBuffer();
    return SetSize(size);
}

HRESULT CByteVector::Reserve(std::int32_t capacity) noexcept
{
    const std::int32_t size = m_size;
    if (capacity == size)
        return S_OK;
    const HRESULT hr = SetSize(capacity);
    m_size = std::min(size, m_size);
    return hr;
}

void CByteVector::FreeBuffer() noexcept
{
    if (m_pData)
        DropBlock(std::exchange(m_pData, nullptr));
    m_size = 0;
    m_capacity = 0;
}

void CByteVector::Share(const CByteVector& other) noexcept
{
    if (other.m_pData != m_pData) {
        FreeBuffer();
        if (other.m_pData) {
            BlockHeader* pHeader = HeaderOf(other.m_pData);
            pHeader->sharers.fetch_add(1, std::memory_order_relaxed);
            m_pData = BytesOf(pHeader);
        }
    }
    m_size = other.m_size;
    m_capacity = other.m_capacity;
}

HRESULT CByteVector::Move(std::int32_t capacity, std::int32_t kept) noexcept
{
    if (m_pData && !IsShared()) {
        // Growing in place is the heap's to do, and it may spare the copy.
        void* pBlock = std::realloc(HeaderOf(m_pData), sizeof(BlockHeader) + static_cast<std::size_t>(capacity));
        if (!pBlock)
            return E_OUTOFMEMORY;
        static_cast<BlockHeader*>(pBlock)->capacity = capacity;
        m_pData = BytesOf(static_cast<BlockHeader*>(pBlock));
        m_capacity = capacity;
        return S_OK;
    }

    unsigned char* pBytes = NewBlock(capacity);
    if (!pBytes)
        return E_OUTOFMEMORY;
    if (kept > 0)
        std::memcpy(pBytes, m_pData, static_cast<std::size_t>(kept));
    if (m_pData)
        DropBlock(m_pData);
    m_pData = pBytes;
    m_capacity = capacity;
    return S_OK;
}
