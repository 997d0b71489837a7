/*
 * Holds flex values in a list beside a running byte count, which stays right because insertion and
 * removal each go through one helper that adjusts it. The constructor loads the function table
 * before it inserts the first value, since values are created and measured through that table.
 * After that a value is dropped only while another remains, so the front can be read unchecked.
 */
#include "qzcom/qzmv/socket/ClientBuffer.h"

#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/socket/FlexFunctions.h"

#include <iterator>
#include <limits>

std::optional<std::int32_t> FlexMarvaneBuffer::AsLimit(long limit) noexcept
{
    if (limit > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(limit);
}

FlexMarvaneBuffer::FlexMarvaneBuffer()
{
    MarvaneBufferMgr::LoadCKRFlexFunctionPtrs();
    Reset(true);
}

void FlexMarvaneBuffer::Reset(bool bClear)
{
    if (bClear) {
        // The new value goes in before the old ones are dropped, so a throw from its creation
        // leaves the queue as it was.
        InsertAtBack(CKRFlexCreate());
        m_bFreshData = false;
    }
    while (m_values.size() > 1)
        DropOldest();
}

void FlexMarvaneBuffer::ResetConstraints(std::int32_t maxBytes, std::int32_t maxPackets, bool bDiags)
{
    m_lMaxBytes = maxBytes;
    m_lMaxPackets = maxPackets;
    m_bDiagsRequested = bDiags;
    Reset(false);
}

HRESULT FlexMarvaneBuffer::Enqueue(const IFlexData* pValue)
{
    return QZGuarded([&] {
        CQZComPtr<IFlexData> pCopy;
        if (const HRESULT hr = CKRFlexCopy(pValue, pCopy.Out()); FAILED(hr))
            return hr;
        InsertAtBack(std::move(pCopy));
        // If nothing was fresh, the front has been taken already and makes way here. With a limit
        // of 1, a taken 0 and a new A leave A; a further B finds A fresh, and the limit then drops
        // A.
        if (!std::exchange(m_bFreshData, true))
            DropOldest();
        MakeRoomForPacket();
        return S_OK;
    });
}

HRESULT FlexMarvaneBuffer::Dequeue(IFlexData* pTarget)
{
    if (const HRESULT hr = m_values.front()->GetFlexData(pTarget); FAILED(hr))
        return hr;
    if (m_values.size() > 1)
        DropOldest();
    else
        m_bFreshData = false;
    // Runs after the drop, so the figures describe what stays: 3 values under a limit of 4 give
    // 0.5 once one is taken.
    if (m_bDiagsRequested)
        AttachDiagnosticAttributes(pTarget);
    return S_OK;
}

std::int32_t FlexMarvaneBuffer::InsertAtBack(CQZComPtr<IFlexData> pValue)
{
    const std::int32_t size = CKRFlexGetSize(m_values.emplace_back(std::move(pValue)).Get());
    m_lNumBytes += size;
    return size;
}

void FlexMarvaneBuffer::DeallocateNode(Values::iterator node, bool bDeleteValue)
{
    // Detached first, so that erasing the node does not release the value before it is measured.
    IFlexData* const pValue = node->Detach();
    m_values.erase(node);
    m_lNumBytes -= CKRFlexGetSize(pValue);
    if (bDeleteValue)
        CKRFlexDelete(pValue);
}

bool FlexMarvaneBuffer::SanityCheck(std::int32_t, std::int32_t, std::int32_t) const
{
    std::int64_t bytes = 0;
    for (const auto& pValue : m_values)
        bytes += CKRFlexGetSize(pValue.Get());
    return bytes == m_lNumBytes;
}

void FlexMarvaneBuffer::MakeRoomForPacket()
{
    // The newest value stays even if it alone is over the limits.
    while (m_values.size() > 1 && (std::ssize(m_values) > m_lMaxPackets || m_lNumBytes > m_lMaxBytes))
        DropOldest();
}

void FlexMarvaneBuffer::AttachDiagnosticAttributes(IFlexData* pValue) const
{
    SetAttributeF64(pValue, "Utilization (Packets)", GetSamplesUtil());
    SetAttributeF64(pValue, "Utilization (Bytes)", GetBytesUtil());
}

std::unique_ptr<MarvaneBuffer> MarvaneBufferMgr::CreateBuffer() noexcept
{
    if (FAILED(LoadCKRFlexFunctionPtrs()))
        return nullptr;
    try {
        return std::make_unique<FlexMarvaneBuffer>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
