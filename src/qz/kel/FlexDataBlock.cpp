#include "qz/kel/DLLAlloc.h"
#include "qz/kel/FlexData.h"
#include "qz/kel/fdWriter.h"

#include <algorithm>

namespace qz::kel {

using namespace fd;

std::uint32_t FlexData::initPacket(SafeUInt32 size)
{
    const std::uint32_t needed = std::max<std::uint32_t>(size, kLengthSize);
    if (BytesLeft(m_begin, m_end) < needed) {
        const std::size_t typeOffset = m_type ? m_type - m_begin : 0;
        const std::size_t dataOffset = m_type ? m_data - m_begin : 0;
        m_begin = static_cast<std::uint8_t*>(DLLRealloc(m_begin, needed));
        m_end = m_begin + needed;
        if (typeOffset != 0) {
            m_type = m_begin + typeOffset;
            m_data = m_begin + dataOffset;
        }
    }
    return SetVal<std::uint32_t>(m_begin, size, m_end);
}

void FlexData::activate(std::uint32_t packetSize)
{
    const std::uint8_t* end = Advance(m_begin, m_end, packetSize);
    const std::uint8_t* typeElement = GetTypeFromPacket(m_begin, end);
    const std::uint8_t* data = GetNextElt(typeElement, end);
    m_type = m_begin + (typeElement - m_begin);
    m_data = m_begin + (data - m_begin);
    m_dataSize = static_cast<std::uint32_t>(end - data);
}

void FlexData::setTypeAndDataSize(SafeUInt32 typeSize, SafeUInt32 dataSize, bool keepPrefix)
{
    const std::uint32_t paddedSize = RoundUpToEven(dataSize);
    const std::uint32_t typeOffset = keepPrefix && m_type ? NumericCast<std::uint32_t>(m_type - m_begin) : kLengthSize;
    initPacket(typeSize + typeOffset + paddedSize);
    m_type = m_begin + typeOffset;
    m_data = m_type + typeSize;
    m_dataSize = paddedSize;
    memClear(m_data, m_dataSize);
}

Writer FlexData::reshape(SafeUInt32 typeSize, SafeUInt32 dataSize, bool keepPrefix)
{
    setTypeAndDataSize(typeSize, dataSize, keepPrefix);
    return {m_type, packetEnd()};
}

void FlexData::buildPacketFromComponents(const BufferWrapper& descriptor, const BufferWrapper& data)
{
    if (descriptor.length == 0)
        return clear();
    if (owns(descriptor.data) || owns(data.data))
        return setThroughCopy([&](FlexData& copy) { copy.buildPacketFromComponents(descriptor, data); });

    const SafeUInt32 contentSize = SafeUInt32(descriptor.length) + data.length;
    const std::uint32_t size = RoundUpToEven(contentSize + kLengthSize);
    initPacket(size);
    Writer writer(m_begin + kLengthSize, m_end);
    writer.putBytes(descriptor);
    writer.putBytes(data);
    writer.pad(contentSize);
    try {
        activate(size);
    } catch (...) {
        // The old packet is overwritten, and the new one has no type element to point at.
        clear();
        throw;
    }
}

void FlexData::resize(std::int64_t delta)
{
    if (delta != 0)
        initPacket(AdjustSize(getPacketSize(), delta));
}

std::uint8_t* FlexData::resize(std::uint8_t* at, std::int64_t delta)
{
    if (delta == 0)
        return at;
    chkPointer(at);
    const std::uint32_t oldSize = getPacketSize();
    const std::uint32_t newSize = AdjustSize(oldSize, delta);
    const std::uint32_t offset = NumericCast<std::uint32_t>(at - m_begin);
    if (offset > std::min(oldSize, newSize))
        Throw(exception::SyntaxError());

    initPacket(newSize);
    at = m_begin + offset;
    if (at <= m_type)
        m_type = AdjustPointer(m_type, m_begin, m_end, delta);
    if (at <= m_data)
        m_data = AdjustPointer(m_data, m_begin, m_end, delta);

    if (delta < 0) {
        memMove(at, at - delta, newSize - offset);
    } else {
        memMove(at + delta, at, oldSize - offset);
        memClear(at, newSize - oldSize);
    }
    return at;
}

void FlexData::chkPointer(const std::uint8_t* p) const
{
    if (p <= m_begin || p > m_end)
        Throw(exception::SyntaxError());
}

void FlexData::memClear(std::uint8_t* p, std::uint32_t size)
{
    chkPointer(p);
    std::memset(p, 0, Skip(p, m_end, size));
}

void FlexData::memMove(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t size)
{
    chkPointer(dst);
    chkPointer(src);
    std::memmove(dst, src, Skip(std::max<const std::uint8_t*>(dst, src), m_end, size));
}

} // namespace qz::kel
