/*
 * Sets and reads single values: booleans, numbers, strings, times and a nested FlexData. The
 * setters lay out a packet through setType, then fill the data at `m_data`; the getters check the
 * type and bound their reads by packetEnd. The string getters hand over to each other when the
 * stored text is of the other kind.
 */
#include "qz/kel/FlexData.h"
#include "qz/kel/fdNumbers.h"
#include "qz/kel/fdWriter.h"

#include <algorithm>

namespace qz::kel {

using namespace fd;

FlexData::FlexData(const char* chars, std::uint32_t count) : FlexData()
{
    setAString(chars, count);
}

FlexData::FlexData(const NarrowString& text) : FlexData(text.begin(), text.size()) {}

FlexData::FlexData(const WideString& text) : FlexData()
{
    setUTF16(text);
}

FlexData::FlexData(const AbsTime& time) : FlexData()
{
    setTime(time);
}

void FlexData::setType(FlexType type, SafeUInt32 dataSize)
{
    if (type >= kFirstPrefixWord)
        Throw(exception::InvalidArgument());
    // A `dataSize` of 0 selects the type's own size.
    reshape(kWordSize, dataSize != 0 ? dataSize : GetDataSize(type)).put(type);
}

std::uint8_t* FlexData::prepareScalar(FlexType scalarType)
{
    // A packet that already has this type and enough room is reused, so repeated sets need no new
    // layout.
    if (type() != scalarType || BytesLeft(m_data, packetEnd()) < GetDataSize(scalarType))
        setType(scalarType, 0);
    return m_data;
}

bool FlexData::canCoerceToBool() const noexcept
{
    return type() == kFD_Bool || type() == kFD_Bool16 || type() == kFD_I4;
}

bool FlexData::getBool() const
{
    if (!canCoerceToBool())
        Throw(exception::InvalidArgument());
    const std::uint8_t* bytes = m_data;
    // Any nonzero byte means true, so byte order is irrelevant and a 32-bit 256 is true although
    // its low byte is 0.
    return std::any_of(bytes, Advance(bytes, packetEnd(), GetDataSize(type())),
                       [](std::uint8_t byte) { return byte != 0; });
}

// `out` is untyped, so the caller must provide room for one `outType`.
void FlexData::readNumber(FlexType outType, void* out) const
{
    if (!Numbers::contains(type()))
        Throw(exception::InvalidArgument());
    Skip(m_data, packetEnd(), GetDataSize(type()));
    TransformArray(1, type(), kPacketOrder, m_data, outType, kCallerOrder, out);
}

void FlexData::setAString(const char* chars, std::uint32_t count)
{
    if (owns(chars))
        return setThroughCopy([&](FlexData& copy) { copy.setAString(chars, count); });
    // The checked addition throws for a count too near the 32-bit limit to leave room for the
    // length.
    setType(kFD_ASting, SafeUInt32(count) + kLengthSize);
    CopyStringToPacket(m_data, packetEnd(), chars, count);
}

void FlexData::setUTF16(const WideString& text)
{
    setType(kFD_UString, StringSerializationSize(text));
    CopyStringToPacket(m_data, packetEnd(), text);
}

const char* FlexData::getAString(std::uint32_t& count) const
{
    if (type() != kFD_Blob)
        requireType(kFD_ASting);
    const auto claimed = Peek<std::uint32_t>(m_data, packetEnd());
    const std::uint8_t* chars = m_data + kLengthSize;
    // The characters stay in the packet, so the pointer lasts only until this value changes;
    // `count`, not a terminator, marks their end.
    count = Skip(chars, packetEnd(), claimed);
    return reinterpret_cast<const char*>(chars);
}

NarrowString FlexData::getAString() const
{
    if (type() == kFD_UString)
        return getUnicode();
    std::uint32_t count = 0;
    const char* chars = getAString(count);
    return {chars, count};
}

WideString FlexData::getUnicode() const
{
    if (type() == kFD_ASting)
        return getAString();
    requireType(kFD_UString);

    // The text runs to the end of the data; the count only shows whether it was cut off.
    Skip(m_data, packetEnd(), kLengthSize + Peek<std::uint32_t>(m_data, packetEnd()) * sizeof(std::uint16_t));
    const std::uint8_t* units = m_data + kLengthSize;
    return GetUtf16(units, packetEnd(), SafeUInt32(BytesLeft(units, packetEnd()) / sizeof(std::uint16_t)));
}

void FlexData::setTime(const AbsTime& time)
{
    std::uint8_t* data = prepareScalar(kFD_Time);
    SetTime(data, time, packetEnd());
}

AbsTime FlexData::getTime() const
{
    requireType(kFD_Time);
    return GetTime(m_data, packetEnd(), kPacketOrder);
}

void FlexData::setFlexData(const FlexData& inner)
{
    // A value without a packet is stored as an empty one. This relies on setEmpty creating a
    // packet, or the recursion would not end.
    if (!inner.m_begin) {
        FlexData nothing;
        nothing.setEmpty();
        return setFlexData(nothing);
    }
    // setType would replace the packet that is about to be serialized.
    if (&inner == this)
        return setFlexData(FlexData(inner));
    // Tested before setType, so that a refusal leaves the old value in place.
    inner.requireRoomBelow(1);

    setType(kFD_Flex, inner.getPacketSize());
    std::uint8_t* cursor = m_data;
    inner.serialize(cursor, packetEnd());
}

FlexData FlexData::getFlexData() const
{
    if (type() != kFD_Flex)
        Throw(exception::SyntaxError());
    FlexData inner;
    inner.copyFrom(m_data, packetEnd());
    return inner;
}

} // namespace qz::kel
