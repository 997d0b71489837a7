#include "qz/kel/FlexData.h"

#include "qz/kel/DLLAlloc.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace qz::kel {

using namespace fd;

FlexData::FlexData(const FlexData& other) : FlexData()
{
    copyFrom(other.m_begin, other.m_end);
}

FlexData& FlexData::operator=(const FlexData& other)
{
    copyFrom(other.m_begin, other.m_end);
    return *this;
}

FlexData& FlexData::operator=(FlexData&& other) noexcept
{
    FlexData(std::move(other)).swap(*this);
    return *this;
}

FlexData::~FlexData()
{
    DLLFree(m_begin);
}

void FlexData::clear() noexcept
{
    FlexData().swap(*this);
}

void FlexData::swap(FlexData& other) noexcept
{
    std::swap(m_begin, other.m_begin);
    std::swap(m_end, other.m_end);
    std::swap(m_data, other.m_data);
    std::swap(m_type, other.m_type);
    std::swap(m_dataSize, other.m_dataSize);
}

int FlexData::compare(const FlexData& other) const noexcept
{
    const std::int64_t size = getPacketSize();
    const std::int64_t otherSize = other.getPacketSize();
    if (const std::size_t common = std::min(size, otherSize); common != 0) {
        if (const int order = std::memcmp(m_begin, other.m_begin, common); order != 0)
            return order;
    }
    using Limits = std::numeric_limits<int>;
    return static_cast<int>(std::clamp<std::int64_t>(size - otherSize, Limits::min(), Limits::max()));
}

BufferWrapper FlexData::getMetaDataBuffer() const
{
    const auto bytes = descriptor();
    return {bytes.data(), bytes.size()};
}

BufferWrapper FlexData::getDataBuffer() const
{
    return {m_data, m_dataSize};
}

void FlexData::copyFrom(const std::uint8_t* begin, const std::uint8_t* end)
{
    if (!begin)
        return clear();
    const std::size_t available = BytesLeft(begin, end);
    if (available < kLengthSize || available < LoadLE<std::uint32_t>(begin))
        Throw(exception::DeserializationError());
    const auto size = LoadLE<std::uint32_t>(begin);
    if (size == 0)
        return clear();

    const std::uint8_t* md = GetMD(begin, begin + size);
    if (size % 2 != 0) {
        std::vector<std::uint8_t> padded(RoundUpToEven(size));
        StoreLE(padded.data(), static_cast<std::uint32_t>(padded.size()));
        std::copy(md, begin + size, padded.begin() + kLengthSize);
        return copyFrom(padded.data(), padded.data() + padded.size());
    }

    const std::uint8_t* typeElement = GetTypeFromMD(md, begin + size);
    const std::uint8_t* data = GetNextElt(typeElement, begin + size);

    // A packet from inside the block fits it, so the block stays where it is.
    initPacket(size);
    std::memmove(m_begin + kLengthSize, md, size - kLengthSize);
    m_type = m_begin + (typeElement - begin);
    m_data = m_begin + (data - begin);
    m_dataSize = static_cast<std::uint32_t>(begin + size - data);
}

void FlexData::serialize(std::uint8_t*& cursor, const std::uint8_t* end) const
{
    if (BytesLeft(cursor, end) < serializationSize())
        Throw(exception::BufferOverflow());
    cursor += m_begin ? MemCpy(cursor, end, m_begin, m_end, getPacketSize()) : SetVal<std::uint32_t>(cursor, 0, end);
}

void FlexData::deserialize(const std::uint8_t*& cursor, const std::uint8_t* end)
{
    copyFrom(cursor, end);
    // The pad byte of an odd packet may be missing from the input.
    cursor += std::min<std::size_t>(serializationSize(), BytesLeft(cursor, end));
}

std::span<const std::uint8_t> FlexData::descriptor() const noexcept
{
    if (!m_type)
        return {};
    return {m_begin + kLengthSize, m_data};
}

void FlexData::requireType(FlexType wanted) const
{
    if (type() != wanted)
        Throw(exception::InvalidArgument());
}

void FlexData::requireRoomBelow(std::uint32_t depth) const
{
    if (m_begin && !FitsInLevels(m_begin, packetEnd(), kMaxLevels - depth))
        Throw(exception::InvalidArgument());
}

bool FlexData::owns(const void* p) const noexcept
{
    const std::less<const void*> before;
    return !before(p, m_begin) && before(p, m_end);
}

bool FlexData::isIn(const Vector<FlexData>& values) const noexcept
{
    const std::less<const FlexData*> before;
    return !before(this, values.begin()) && before(this, values.end());
}

} // namespace qz::kel
