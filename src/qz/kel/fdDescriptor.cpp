#include "qz/kel/fd.h"
#include "qz/kel/fdShape.h"

namespace qz::kel::fd {
namespace {

// A kFD_FixedPointEx element ends in three blocks, each a header and a value of the header's word length.
constexpr int kValueBlockCount = 3;
constexpr std::uint32_t kValueBlockHeaderSize = 8;
constexpr std::uint32_t kValueBlockWordLengthOffset = 2;

/// The size of an element that ends with a nested packet.
std::uint32_t SizeThrough(const std::uint8_t* element, const std::uint8_t* lastPacket, const std::uint8_t* end)
{
    return CheckClaimedSize(BytesLeft(element, lastPacket) + Peek<std::uint32_t>(lastPacket, end));
}

std::uint32_t GetFixedPointExSize(const std::uint8_t* element, const std::uint8_t* end)
{
    std::uint32_t size = kFixedPointTypeSize;
    for (int block = 0; block < kValueBlockCount; ++block) {
        const auto wordLength = Peek<std::uint16_t>(element, end, size + kValueBlockWordLengthOffset);
        size += kValueBlockHeaderSize + RoundUpToEven(GetFixedPointWidth(wordLength));
    }
    return size;
}

std::uint32_t GetTypeElementSize(FlexType type, const std::uint8_t* element, const std::uint8_t* end)
{
    switch (type) {
    case kFD_Array:
        return SizeThrough(element, GetArrayPacket(element, end), end);
    case kFD_Cluster: {
        const std::uint32_t count = GetNumClustElts(element, end);
        return count == 0 ? kCompoundHeaderSize : SizeThrough(element, GetClustElt(element, count - 1, end), end);
    }
    case kFD_FixedPoint:
        return kFixedPointTypeSize;
    case kFD_FixedPointEx:
        return GetFixedPointExSize(element, end);
    default:
        return kWordSize;
    }
}

template <class Predicate>
const std::uint8_t* FindPrefixElement(const std::uint8_t* md, const std::uint8_t* end, Predicate matches)
{
    for (; Peek<std::uint16_t>(md, end) >= kFirstPrefixWord; md = GetNextElt(md, end)) {
        if (matches(md))
            return md;
    }
    return nullptr;
}

const std::uint8_t* GetNestedPacket(const std::uint8_t* attribute, const std::uint8_t* end)
{
    return attribute ? Advance(attribute, end, kWordSize) : nullptr;
}

} // namespace

std::uint32_t GetMDEltSize(const std::uint8_t* element, const std::uint8_t* end)
{
    const auto word = Peek<std::uint16_t>(element, end);
    switch (word & kClassMask) {
    case kTypeClass:
        return GetTypeElementSize(FlexType{word}, element, end);
    case kAttributeClass:
        return SizeThrough(element, GetNestedPacket(element, end), end);
    case kFlagClass:
        return kWordSize;
    default:
        Throw(exception::SyntaxError());
    }
}

const std::uint8_t* GetNextElt(const std::uint8_t* element, const std::uint8_t* end)
{
    return Advance(element, end, GetMDEltSize(element, end));
}

const std::uint8_t* GetNextElt(const std::uint8_t* element, std::uint16_t& nextWord, const std::uint8_t* end)
{
    const std::uint8_t* next = GetNextElt(element, end);
    GetVal(nextWord, next, end);
    return next;
}

const std::uint8_t* GetTypeFromMD(const std::uint8_t* md, const std::uint8_t* end)
{
    for (auto word = Peek<std::uint16_t>(md, end); word >= kFirstPrefixWord;)
        md = GetNextElt(md, word, end);
    return md;
}

const std::uint8_t* GetTypeFromPacket(const std::uint8_t* packet, const std::uint8_t* end)
{
    return GetTypeFromMD(GetMD(packet, end), end);
}

std::uint32_t GetMDSize(const std::uint8_t* md, const std::uint8_t* typeElement, const std::uint8_t* end)
{
    return NumericCast<std::uint32_t>(GetNextElt(typeElement, end) - md);
}

const std::uint8_t* GetClustElt(const std::uint8_t* typeElement, std::uint32_t index, const std::uint8_t* end)
{
    const std::uint8_t* packet = GetFirstClustElt(typeElement, end);
    for (; index > 0; --index)
        packet = GetNextFD(packet, end);
    return packet;
}

std::optional<std::string_view> GetAttributeName(const std::uint8_t* element, const std::uint8_t* end)
{
    if (Peek<std::uint16_t>(element, end) != AttributeWord(kFA_Named))
        return std::nullopt;

    // The search stays inside the attribute, so that it cannot take the name of a neighbour.
    const std::uint8_t* packet = GetNestedPacket(element, end);
    const std::uint8_t* packetEnd = GetNextFD(packet, end);
    const std::uint8_t* name = GetAttributePacket(GetMD(packet, packetEnd), kFA_Name, packetEnd);
    if (!name || Peek<FlexType>(name, packetEnd, kLengthSize) != kFD_ASting)
        return std::nullopt;

    const auto count = Peek<std::uint32_t>(name, packetEnd, kBarePacketSize);
    const std::uint8_t* chars = name + kBarePacketSize + kLengthSize;
    return std::string_view(reinterpret_cast<const char*>(chars), Skip(chars, packetEnd, count));
}

const std::uint8_t* GetAttributeMD(const std::uint8_t* md, FlexAttr id, const std::uint8_t* end)
{
    return FindPrefixElement(
        md, end, [&](const std::uint8_t* element) { return Peek<std::uint16_t>(element, end) == AttributeWord(id); });
}

const std::uint8_t* GetAttributeMD(const std::uint8_t* md, const NarrowString& name, const std::uint8_t* end)
{
    const std::string_view wanted(name.begin(), name.size());
    return FindPrefixElement(md, end,
                             [&](const std::uint8_t* element) { return GetAttributeName(element, end) == wanted; });
}

const std::uint8_t* GetAttributePacket(const std::uint8_t* md, FlexAttr id, const std::uint8_t* end)
{
    return GetNestedPacket(GetAttributeMD(md, id, end), end);
}

const std::uint8_t* GetAttributePacket(const std::uint8_t* md, const NarrowString& name, const std::uint8_t* end)
{
    return GetNestedPacket(GetAttributeMD(md, name, end), end);
}

} // namespace qz::kel::fd
