#include "qz/kel/fd.h"
#include "qz/kel/fdShape.h"

namespace qz::kel::fd {
namespace {

/// Walks the packets that a packet nests, one level below it, as deep as they go.
class LevelWalk {
public:
    explicit LevelWalk(std::uint32_t levels) noexcept : m_levels(levels) {}

    bool packet(const std::uint8_t* packet, const std::uint8_t* end, std::uint32_t level, bool withData)
    {
        if (level > m_levels)
            return false;
        // Each packet holds the next one and at least its own length and type, so a short one cannot go deep.
        const std::uint8_t* packetEnd = GetNextFD(packet, end);
        if (level - 1 + BytesLeft(packet, packetEnd) / kBarePacketSize <= m_levels)
            return true;

        const std::uint8_t* element = GetMD(packet, packetEnd);
        for (auto word = Peek<std::uint16_t>(element, packetEnd); word >= kFirstPrefixWord;) {
            if ((word & kClassMask) == kAttributeClass &&
                !this->packet(element + kWordSize, packetEnd, level + 1, true))
                return false;
            element = GetNextElt(element, word, packetEnd);
        }
        if (!typeElement(element, packetEnd, level))
            return false;
        if (!withData)
            return true;

        const Shape shape(element, packetEnd);
        auto visit = [&](const std::uint8_t* nested, bool nestedData, std::uint32_t nestedLevel) {
            return this->packet(nested, packetEnd, nestedLevel, nestedData);
        };
        return !shape.holdsPackets() || shape.forEachPacket(GetNextElt(element, packetEnd), packetEnd, level, visit);
    }

private:
    bool typeElement(const std::uint8_t* element, const std::uint8_t* end, std::uint32_t level)
    {
        switch (Peek<FlexType>(element, end)) {
        case kFD_Array:
            return packet(GetArrayPacket(element, end), end, level + 1, false);
        case kFD_Cluster: {
            const std::uint8_t* member = GetFirstClustElt(element, end);
            for (std::uint32_t count = GetNumClustElts(element, end); count > 0; --count) {
                if (!packet(member, end, level + 1, false))
                    return false;
                member = GetNextFD(member, end);
            }
            return true;
        }
        default:
            return true;
        }
    }

    std::uint32_t m_levels;
};

} // namespace

bool FitsInLevels(const std::uint8_t* packet, const std::uint8_t* end, std::uint32_t levels)
{
    return LevelWalk(levels).packet(packet, end, 1, true);
}

} // namespace qz::kel::fd
