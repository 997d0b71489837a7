#pragma once

#include "qz/kel/fd.h"

#include <vector>

namespace qz::kel::fd {

/// Narrows a size that a packet claims. Throws SyntaxError if it passes 32 bits.
std::uint32_t CheckClaimedSize(std::uint64_t size);

/// The bytes of a fixed-point value whose word length comes from a packet. Throws SyntaxError above kMaxWordLength.
std::uint32_t GetFixedPointWidth(std::uint16_t wordLength);

/// What a type element says about the size of its data.
///
/// The descriptor is read once, and cluster members that have no data are left out. Every step through the data then
/// consumes some of them, so that sizing an array costs what its bytes do, whatever its count and its descriptor say.
class Shape {
public:
    /// `depth` is the number of arrays and clusters around the element.
    Shape(const std::uint8_t* typeElement, const std::uint8_t* end, int depth = 0);

    /// The shape of the type that a nested packet describes.
    static Shape ofPacket(const std::uint8_t* packet, const std::uint8_t* end, int depth);

    std::uint32_t defaultSize() const noexcept { return m_defaultSize; }

    /// The size that the data claim, without their padding.
    std::uint32_t measure(const std::uint8_t* data, const std::uint8_t* end) const;

    /// The room that the data take as an element of an array; never 0 for a type that has data.
    std::uint32_t measureElement(const std::uint8_t* data, const std::uint8_t* end) const;

    /// Whether the data may hold packets of their own, as kFD_Flex and kFD_TypeSpec do.
    bool holdsPackets() const noexcept { return m_holdsPackets; }

    /// Calls `visit(packet, withData, level)` for each packet that the data hold, until it returns false, and returns
    /// false then. `level` is that of the data's own type; a packet lies one below the type that holds it, and an
    /// element or a member one below its array or cluster.
    template <class Visit>
    bool forEachPacket(const std::uint8_t* data, const std::uint8_t* end, std::uint32_t level, Visit& visit) const;

private:
    enum class Kind : std::uint8_t { Fixed, Counted, Packet, Path, Array, Cluster };

    void readArray(const std::uint8_t* typeElement, const std::uint8_t* end, int depth);
    void readCluster(const std::uint8_t* typeElement, const std::uint8_t* end, int depth);
    std::uint32_t measureArray(const std::uint8_t* data, const std::uint8_t* end) const;
    std::uint32_t measureCluster(const std::uint8_t* data, const std::uint8_t* end) const;
    bool hasData() const noexcept { return m_kind != Kind::Fixed || m_defaultSize != 0; }

    Kind m_kind = Kind::Fixed;
    FlexType m_type;
    std::uint16_t m_dimCount = 0;
    std::uint32_t m_defaultSize = 0;
    bool m_holdsPackets = false;
    std::vector<Shape> m_parts; ///< The element of an array, or the members of a cluster; only those with data.
};

template <class Visit>
bool Shape::forEachPacket(const std::uint8_t* data, const std::uint8_t* end, std::uint32_t level, Visit& visit) const
{
    if (!m_holdsPackets || data == end)
        return true;
    switch (m_kind) {
    case Kind::Packet:
        return visit(data, m_type == kFD_Flex, level + 1);
    case Kind::Array: {
        // As in measure, an element that would start at the very end is cut off and holds nothing.
        const Shape& element = m_parts.front();
        const std::uint8_t* cursor = Advance(data, end, m_defaultSize);
        for (std::uint32_t count = GetArrayCount(m_dimCount, data, end); count > 0 && cursor != end; --count) {
            if (!element.forEachPacket(cursor, end, level + 1, visit))
                return false;
            cursor = Advance(cursor, end, element.measureElement(cursor, end));
        }
        return true;
    }
    case Kind::Cluster: {
        const std::uint8_t* cursor = data;
        for (const Shape& member : m_parts) {
            if (cursor == end)
                break;
            if (!member.forEachPacket(cursor, end, level + 1, visit))
                return false;
            cursor = Advance(cursor, end, RoundUpToEven(member.measureElement(cursor, end)));
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace qz::kel::fd
