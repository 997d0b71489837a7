#include "qz/kel/fdShape.h"

#include "qz/kel/FlexData.h"

namespace qz::kel::fd {
namespace {

/// The data of a fixed-size type, by the high byte of its code.
constexpr std::uint32_t kClassSizes[] = {0, 1, 2, 4, 8, 16, 32};

constexpr std::uint32_t kDefaultFlexSize = 8;
constexpr std::uint32_t kPathHeaderSize = 4;
constexpr std::uint32_t kPathCountOffset = 2;

/// The width of the units of a counted string; 0 for the codes outside the three string classes.
std::uint32_t GetUnitSize(FlexType type)
{
    switch (type & 0xFF00) {
    case kFD_ASting:
        return 1;
    case kFD_UString:
        return 2;
    case kFD_U32String:
        return 4;
    default:
        return 0;
    }
}

std::uint32_t MeasurePath(const std::uint8_t* data, const std::uint8_t* end)
{
    std::uint32_t size = kPathHeaderSize;
    for (auto count = Peek<std::uint16_t>(data, end, kPathCountOffset); count > 0; --count)
        size += 1 + Peek<std::uint8_t>(data, end, size);
    return size;
}

} // namespace

std::uint32_t CheckClaimedSize(std::uint64_t size)
{
    if (!std::in_range<std::uint32_t>(size))
        Throw(exception::SyntaxError());
    return static_cast<std::uint32_t>(size);
}

std::uint32_t GetFixedPointWidth(std::uint16_t wordLength)
{
    if (wordLength > kMaxWordLength)
        Throw(exception::SyntaxError());
    return FlexData::getFixedPointDatasizeInBytes(wordLength);
}

Shape::Shape(const std::uint8_t* typeElement, const std::uint8_t* end, int depth)
    : m_type(Peek<FlexType>(typeElement, end))
{
    if (m_type >= kFirstPrefixWord || depth >= kMaxLevels)
        Throw(exception::SyntaxError());

    m_defaultSize = GetDataSize(m_type);
    switch (m_type) {
    case kFD_Array:
        readArray(typeElement, end, depth + 1);
        break;
    case kFD_Cluster:
        readCluster(typeElement, end, depth + 1);
        break;
    case kFD_FixedPoint:
    case kFD_FixedPointEx: {
        const auto wordLength = Peek<std::uint16_t>(typeElement, end, kFixedPointWordLengthOffset);
        const bool hasStatus = Peek<std::uint8_t>(typeElement, end, kFixedPointStatusOffset) != 0;
        m_defaultSize = RoundUpToEven(GetFixedPointWidth(wordLength) + (hasStatus ? 1 : 0));
        break;
    }
    case kFD_Flex:
    case kFD_TypeSpec:
        m_kind = Kind::Packet;
        m_holdsPackets = true;
        break;
    case kFD_Path:
        m_kind = Kind::Path;
        break;
    default:
        m_kind = GetUnitSize(m_type) != 0 ? Kind::Counted : Kind::Fixed;
    }
}

Shape Shape::ofPacket(const std::uint8_t* packet, const std::uint8_t* end, int depth)
{
    // Holding each descriptor to its own packet keeps two of them from sharing bytes, which would multiply the work.
    const std::uint8_t* packetEnd = GetNextFD(packet, end);
    return {GetTypeFromPacket(packet, packetEnd), packetEnd, depth};
}

void Shape::readArray(const std::uint8_t* typeElement, const std::uint8_t* end, int depth)
{
    m_dimCount = GetArrayDims(typeElement, end);
    m_defaultSize = m_dimCount * kLengthSize;
    if (Shape element = ofPacket(GetArrayPacket(typeElement, end), end, depth); element.hasData()) {
        m_holdsPackets = element.m_holdsPackets;
        m_parts.push_back(std::move(element));
    }
    if (m_dimCount != 0 || !m_parts.empty())
        m_kind = Kind::Array;
}

void Shape::readCluster(const std::uint8_t* typeElement, const std::uint8_t* end, int depth)
{
    const std::uint8_t* packet = GetFirstClustElt(typeElement, end);
    for (std::uint32_t count = GetNumClustElts(typeElement, end); count > 0; --count) {
        if (Shape member = ofPacket(packet, end, depth); member.hasData()) {
            m_kind = Kind::Cluster;
            const std::uint32_t padded = RoundUpToEven(member.m_defaultSize);
            m_defaultSize = CheckClaimedSize(std::uint64_t{m_defaultSize} + padded);
            m_holdsPackets = m_holdsPackets || member.m_holdsPackets;
            m_parts.push_back(std::move(member));
        }
        packet = GetNextFD(packet, end);
    }
}

std::uint32_t Shape::measure(const std::uint8_t* data, const std::uint8_t* end) const
{
    switch (m_kind) {
    case Kind::Fixed:
        break;
    case Kind::Counted:
        return CheckClaimedSize(kLengthSize + std::uint64_t{GetUnitSize(m_type)} * Peek<std::uint32_t>(data, end));
    case Kind::Packet:
        return Peek<std::uint32_t>(data, end);
    case Kind::Path:
        return MeasurePath(data, end);
    case Kind::Array:
        return measureArray(data, end);
    case Kind::Cluster:
        return measureCluster(data, end);
    }
    return m_defaultSize;
}

std::uint32_t Shape::measureElement(const std::uint8_t* data, const std::uint8_t* end) const
{
    const std::uint32_t size = measure(data, end);
    if (size == 0 && hasData())
        Throw(exception::SyntaxError());
    if (IsFixedSize(m_type))
        return size;
    return RoundUpToEven(size);
}

std::uint32_t Shape::measureArray(const std::uint8_t* data, const std::uint8_t* end) const
{
    std::uint32_t count = GetArrayCount(m_dimCount, data, end);
    std::uint32_t size = m_defaultSize;
    if (m_parts.empty())
        return size;

    const Shape& element = m_parts.front();
    if (IsFixedSize(element.m_type))
        return CheckClaimedSize(size + std::uint64_t{count} * element.m_defaultSize);

    // As in GetDataSize, what would start at the very end has no size. Whoever reads it finds it cut off.
    for (; count > 0 && Advance(data, end, size) != end; --count)
        size = CheckClaimedSize(std::uint64_t{size} + element.measureElement(data + size, end));
    return size;
}

std::uint32_t Shape::measureCluster(const std::uint8_t* data, const std::uint8_t* end) const
{
    std::uint32_t size = 0;
    for (const Shape& member : m_parts) {
        if (Advance(data, end, size) == end)
            break;
        const std::uint32_t padded = RoundUpToEven(member.measureElement(data + size, end));
        size = CheckClaimedSize(std::uint64_t{size} + padded);
    }
    return size;
}

SafeUInt32 GetDataSize(const std::uint8_t* typeElement, const std::uint8_t* data, const std::uint8_t* end)
{
    if (data == end)
        return 0;
    const Shape shape(typeElement, end);
    return data ? shape.measure(data, end) : shape.defaultSize();
}

SafeUInt32 GetDataSize(FlexType type)
{
    if (IsFixedSize(type))
        return kClassSizes[type >> 8];
    if (type == kFD_Flex)
        return kDefaultFlexSize;
    if (type == kFD_TypeSpec)
        return kBarePacketSize;
    return GetUnitSize(type) != 0 ? kLengthSize : 0;
}

std::uint32_t GetArrayCount(std::uint16_t dimCount, const std::uint8_t* data, const std::uint8_t* end)
{
    std::uint32_t count = 1;
    for (std::uint32_t i = 0; i < dimCount; ++i)
        count = CheckClaimedSize(std::uint64_t{count} * Peek<std::uint32_t>(data, end, i * kLengthSize));
    return count;
}

} // namespace qz::kel::fd
