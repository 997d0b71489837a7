#include "qzcom/qzcore/ByteVector.h"

#include "common/Check.h"

#include <algorithm>
#include <cstdlib>

HRESULT CByteVector::SetSize(std::int32_t size) noexcept
{
    QZ_CHECK(size >= 0);
    if (size == 0) {
        FreeBuffer();
    } else if (size > m_capacity) {
        void* pBlock = std::realloc(m_pData, static_cast<std::size_t>(size));
        if (!pBlock)
            return E_OUTOFMEMORY;
        m_pData = static_cast<unsigned char*>(pBlock);
        m_capacity = size;
    }
    m_size = size;
    return S_OK;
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
    std::free(std::exchange(m_pData, nullptr));
    m_size = 0;
    m_capacity = 0;
}
