/*
 * Stores fixed-point numbers in a packet and reads them back. The type part holds the signedness,
 * a status flag, the word length and the integer word length; the data part holds the number's
 * bytes, then one overflow byte if the flag is set. The 64-bit overloads go through the
 * byte-buffer ones. Both directions take the number's width from the same function, so writer and
 * reader agree on where the overflow byte lies.
 */
#include "qz/kel/FlexData.h"
#include "qz/kel/fdWriter.h"

#include <bit>

namespace qz::kel {

using namespace fd;

namespace {

constexpr std::uint16_t kBitsInUInt64 = 64;

/// Widens the low `wordLength` bits of a word to 64.
std::uint64_t Extend(std::uint64_t word, std::uint16_t wordLength, bool isSigned)
{
    // A 64-bit shift of a 64-bit word is undefined, so an empty word is answered here.
    if (wordLength == 0)
        return 0;
    // Moving the word's top bit to bit 63 and back fills the spare bits: with a length of 4,
    // 0b1010 becomes -6 if signed and 10 if not.
    const int spare = kBitsInUInt64 - wordLength;
    return isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(word << spare) >> spare)
                    : word << spare >> spare;
}

} // namespace

std::uint32_t FlexData::getFixedPointDatasizeInBytes(std::uint16_t wordLength)
{
    if (wordLength > kMaxWordLength)
        Throw(exception::InvalidArgument());
    // Rounds up to whole bytes and then to a power of two: 12 bits take 2 bytes, 17 bits need 3
    // and take 4, and 0 bits still take 1.
    return std::bit_ceil((wordLength + 7U) / 8);
}

std::uint32_t FlexData::getFixedPointDatasizeInBytes() const
{
    if (type() != kFD_FixedPoint && type() != kFD_FixedPointEx)
        Throw(exception::InvalidArgument2("Not a fixed-point FlexData"));
    return getFixedPointDatasizeInBytes(Peek<std::uint16_t>(m_type, m_data, kFixedPointWordLengthOffset));
}

void FlexData::setFixedPoint(bool isSigned, bool hasOverflowStatus, std::uint16_t wordLength,
                             std::int32_t integerWordLength, const BufferWrapper& value, bool overflowed)
{
    // A value inside this object's own packet could be lost when reshape lays out the new one.
    if (owns(value.data)) {
        return setThroughCopy([&](FlexData& copy) {
            copy.setFixedPoint(isSigned, hasOverflowStatus, wordLength, integerWordLength, value, overflowed);
        });
    }
    const std::uint32_t width = getFixedPointDatasizeInBytes(wordLength);
    if (value.length < width)
        Throw(exception::BufferUnderflow());

    Writer writer = reshape(kFixedPointTypeSize, width + (hasOverflowStatus ? 1 : 0));
    writer.put(kFD_FixedPoint, PacketBool(isSigned), PacketBool(hasOverflowStatus), wordLength, integerWordLength);
    writer.putBytes({value.data, width});
    if (hasOverflowStatus)
        writer.put(PacketBool(overflowed));
}

void FlexData::setFixedPoint(bool isSigned, bool hasOverflowStatus, std::uint16_t wordLength,
                             std::int32_t integerWordLength, std::uint64_t value, bool overflowed)
{
    if (wordLength > kBitsInUInt64) {
        Throw(exception::InvalidArgument2(
            "Can't specify word length of > 64 bits with a function that takes a 64-bit type for the type"));
    }
    // Little-endian order puts the low bytes first, so storing just the first `width` bytes drops
    // only high ones.
    std::uint8_t bytes[sizeof value];
    StoreLE(bytes, value);
    setFixedPoint(isSigned, hasOverflowStatus, wordLength, integerWordLength, BufferWrapper(bytes, sizeof bytes),
                  overflowed);
}

void FlexData::getFixedPoint(bool& isSigned, bool& hasOverflowStatus, std::uint16_t& wordLength,
                             std::int32_t& integerWordLength, std::uint8_t* out, std::size_t outSize,
                             bool* overflowed) const
{
    const std::uint32_t width = getFixedPointDatasizeInBytes();
    isSigned = Peek<std::uint8_t>(m_type, m_data, kFixedPointSignedOffset) != 0;
    hasOverflowStatus = Peek<std::uint8_t>(m_type, m_data, kFixedPointStatusOffset) != 0;
    wordLength = Peek<std::uint16_t>(m_type, m_data, kFixedPointWordLengthOffset);
    integerWordLength = Peek<std::int32_t>(m_type, m_data, kFixedPointIntegerLengthOffset);

    Skip(m_data, packetEnd(), width);
    if (outSize < width)
        Throw(exception::BufferOverflow());
    std::memcpy(out, m_data, width);
    // Without a status byte `*overflowed` stays as it was, so callers must look at
    // `hasOverflowStatus` first.
    if (overflowed && hasOverflowStatus)
        *overflowed = Peek<std::uint8_t>(m_data, packetEnd(), width) != 0;
}

void FlexData::getFixedPoint(bool& isSigned, bool& hasOverflowStatus, std::uint16_t& wordLength,
                             std::int32_t& integerWordLength, std::uint64_t& value, bool* overflowed) const
{
    // Zeroed because all eight bytes are loaded below, however few the packet supplies.
    std::uint8_t bytes[sizeof value] = {};
    if (getFixedPointDatasizeInBytes() > sizeof bytes)
        Throw(exception::OutOfRange2("Fixed-point number has word-length > 64"));
    getFixedPoint(isSigned, hasOverflowStatus, wordLength, integerWordLength, bytes, sizeof bytes, overflowed);
    value = Extend(LoadLE<std::uint64_t>(bytes), wordLength, isSigned);
}

} // namespace qz::kel
