#pragma once

#include "common/Bytes.h"
#include "common/Check.h"
#include "marvane/FlexData.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

// The flex packet, and the functions that walk it. FD functions take a packet, FTS functions a type descriptor.
//
//     packet      u32 length (counting itself), descriptor, data padded to an even size
//     descriptor  any number of prefix elements, then one base element, which gives the type
//     prefix      u16 0x4000 + id and a packet (an attribute), or u16 0x8000 + anything (a flag)
//     base        u16 type code; for an array then i16 dimensions and one type-only packet, and for a cluster i16
//                 count and that many type-only packets
//
// A type-only packet has no data: those of an array's or cluster's elements lie together in the data of the whole.
//
// Only the functions that check may be given bytes from outside. All others rely on a packet that has passed them.
// None keeps any state.

/// The first byte of a packet.
using PFLEXDATA_t = std::uint8_t;

inline constexpr std::int32_t kFDMaxSize = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t kFDLengthSize = 4; ///< Of a packet's length, a string's count or a dimension.
inline constexpr std::int32_t kFTSWordSize = 2;
inline constexpr std::int32_t kFTSCompoundHeadSize = 4; ///< The code and count of an array or cluster.
inline constexpr std::int32_t kFDSimpleTypeSize = kFDLengthSize + kFTSWordSize; ///< A type-only packet of one word.

inline constexpr std::uint16_t kFTSClassMask = 0xE000;
inline constexpr std::uint16_t kFTSCodeMask = 0x1FFF;
inline constexpr std::uint16_t kFTSBaseClass = 0x0000;
inline constexpr std::uint16_t kFTSAttributeClass = 0x4000;
inline constexpr std::uint16_t kFTSFlagClass = 0x8000;

/// The first type code whose high byte does not give the size of the data.
inline constexpr std::uint16_t kFTSFixedSizesEnd = 0x700;

/// The base element of a fixed-point number. In a kFD_FixedPointEx, three value blocks follow it.
struct [[gnu::packed]] FTSFixedPoint {
    FLEXTYPE type;
    std::uint8_t isSigned;
    std::uint8_t hasOverflowStatus;
    std::uint16_t wordLength;
    std::int32_t integerWordLength;
};

inline constexpr std::uint16_t kMaxFixedPointWordLength = 32768;
inline constexpr std::int32_t kFixedPointExBlocks = 3;

/// A size that does not fit 32 bits. It never leaves the flex component.
class CQZOverflowException : public std::exception {};

/// Throws CQZOverflowException for a size that no packet can have.
inline std::int32_t FDCheckedSize(std::int64_t size)
{
    if (size < 0 || size > kFDMaxSize)
        throw CQZOverflowException();
    return static_cast<std::int32_t>(size);
}

template <class Size>
constexpr Size FDPadded(Size size) noexcept
{
    return size + (size & 1);
}

/// The room that an element takes in an array, where single bytes are packed.
template <class Size>
constexpr Size FDArraySlot(Size size) noexcept
{
    return size == 1 ? 1 : FDPadded(size);
}

// Navigation. The templates serve constant and writable bytes alike.

/// Whether a packet can be this long: it is even, and holds at least a type.
constexpr bool FDIsPacketLength(std::int32_t length) noexcept
{
    return length >= kFDSimpleTypeSize && length % 2 == 0;
}

inline std::int32_t FDGetLength(const PFLEXDATA_t* pPacket) noexcept
{
    return qz::LoadLE<std::int32_t>(pPacket);
}

inline std::uint16_t FTSGetWord(const std::uint8_t* pElement) noexcept
{
    return qz::LoadLE<std::uint16_t>(pElement);
}

inline std::uint16_t FTSGetClass(const std::uint8_t* pElement) noexcept
{
    return FTSGetWord(pElement) & kFTSClassMask;
}

inline FLEXTYPE FTSGetType(const std::uint8_t* pBase) noexcept
{
    return qz::LoadLE<FLEXTYPE>(pBase);
}

/// The number of an array's dimensions or of a cluster's elements. A cluster's may be negative, meaning none.
inline std::int32_t FTSGetCount(const std::uint8_t* pBase) noexcept
{
    return qz::LoadLE<std::int16_t>(pBase + kFTSWordSize);
}

constexpr std::uint16_t FTSAttributeWord(FLEXATTR id) noexcept
{
    return static_cast<std::uint16_t>(kFTSAttributeClass + id);
}

/// The size of a descriptor element that is more than its word.
std::int32_t FTSGetLongEltSize(const std::uint8_t* pElement) noexcept;

inline std::int32_t FTSGetFTSEltSize(const std::uint8_t* pElement) noexcept
{
    return FTSGetWord(pElement) < kFD_Array ? kFTSWordSize : FTSGetLongEltSize(pElement);
}

template <class Byte>
Byte* FTSGetNextElt(Byte* pElement, std::uint16_t* pNextWord = nullptr) noexcept
{
    if (!pElement)
        return nullptr;
    pElement += FTSGetFTSEltSize(pElement);
    if (pNextWord)
        *pNextWord = FTSGetWord(pElement);
    return pElement;
}

template <class Byte>
Byte* FTSGetBaseFTS(Byte* pDescriptor) noexcept
{
    while (FTSGetClass(pDescriptor) != kFTSBaseClass)
        pDescriptor += FTSGetLongEltSize(pDescriptor);
    return pDescriptor;
}

inline std::int32_t FTSGetFTSSize(const std::uint8_t* pDescriptor) noexcept
{
    const std::uint8_t* pBase = FTSGetBaseFTS(pDescriptor);
    return static_cast<std::int32_t>(pBase - pDescriptor) + FTSGetFTSEltSize(pBase);
}

template <class Byte>
Byte* FDGetFTS(Byte* pPacket) noexcept
{
    return pPacket + kFDLengthSize;
}

template <class Byte>
Byte* FDGetBaseFTS(Byte* pPacket) noexcept
{
    return FTSGetBaseFTS(FDGetFTS(pPacket));
}

inline FLEXTYPE FDGetBaseType(const PFLEXDATA_t* pPacket) noexcept
{
    return FTSGetType(FDGetBaseFTS(pPacket));
}

template <class Byte>
Byte* FDGetDataPtr(Byte* pPacket) noexcept
{
    return FDGetFTS(pPacket) + FTSGetFTSSize(FDGetFTS(pPacket));
}

/// The type-only packet of an array's elements, or of a cluster's first.
template <class Byte>
Byte* FTSGetFirstEltFD(Byte* pBase) noexcept
{
    return pBase + kFTSCompoundHeadSize;
}

/// An array's first element, behind the dimensions.
template <class Byte>
Byte* FTSGetFirstEltData(const std::uint8_t* pArrayBase, Byte* pData) noexcept
{
    return pData + kFDLengthSize * FTSGetCount(pArrayBase);
}

bool FDHasData(const PFLEXDATA_t* pPacket) noexcept;
bool FDHasAttribute(const PFLEXDATA_t* pPacket) noexcept;

// Attributes: the first that matches, as its element (FTS) or its packet (FD), or null. Names match without regard
// to ASCII case.

const std::uint8_t* FTSGetAttributeFTS(const std::uint8_t* pDescriptor, FLEXATTR id) noexcept;
const std::uint8_t* FTSGetAttributeFTS(const std::uint8_t* pDescriptor, std::string_view name) noexcept;
PFLEXDATA_t* FTSGetAttributeFD(std::uint8_t* pDescriptor, FLEXATTR id) noexcept;
PFLEXDATA_t* FTSGetAttributeFD(std::uint8_t* pDescriptor, const IQZStr* pName) noexcept;

// Sizes. Those of data come without their padding, and are -1 when they do not fit.

/// Whether the code alone gives the data a size, of at least one byte.
constexpr bool FTSIsFixedSize(FLEXTYPE type) noexcept
{
    return type >= kFD_I1 && type < kFTSFixedSizesEnd;
}

/// The bytes in each unit of the strings of the type's class, whose data begin with the number of units; 0 for a code
/// of another class. kFD_Flex, kFD_TypeSpec and kFD_Path lie in the class of kFD_ASting, but are no such strings.
constexpr std::int32_t FTSGetStringUnit(FLEXTYPE type) noexcept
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

/// Whether the data are the number of units and the units.
constexpr bool FTSIsCountedString(FLEXTYPE type) noexcept
{
    return FTSGetStringUnit(type) != 0 && type != kFD_Flex && type != kFD_TypeSpec && type != kFD_Path;
}

constexpr bool FTSIsFixedPoint(FLEXTYPE type) noexcept
{
    return type == kFD_FixedPoint || type == kFD_FixedPointEx;
}

/// Whether the code alone is too little to size the data: an array, a cluster, a fixed-point number or a path.
constexpr bool FTSNeedsDescriptor(FLEXTYPE type) noexcept
{
    return type == kFD_Array || type == kFD_Cluster || FTSIsFixedPoint(type) || type == kFD_Path;
}

/// The size of a fixed-size type.
inline std::int32_t FTSGetSwapSize(FLEXTYPE type) noexcept
{
    QZ_CHECK(FTSIsFixedSize(type));
    return 1 << ((type >> 8) - 1);
}

std::uint16_t GetFixedPointDataSizeInBytes(std::uint16_t wordLength) noexcept;

/// The size of one of a kFD_FixedPointEx's value blocks, whose word length lies at the offset.
inline constexpr std::int32_t kFixedPointBlockWordLengthOffset = 2;
std::int32_t GetFixedPointBlockSize(std::uint16_t wordLength) noexcept;

/// The product of the sizes at pDims: 1 of none, and nothing when it does not fit. Below 1 means no elements.
std::optional<std::int32_t> FDGetEltCount(const void* pDims, std::int32_t numDims) noexcept;

/// Without data, the size of the type's default data. The flag tells whether the size depends on the data.
std::int32_t FTSGetDataSize(const std::uint8_t* pBase, const void* pData, std::int32_t* pIsVariable) noexcept;
/// The size of the default data; 0 for a type that needs its descriptor.
std::int32_t FTSGetDataSize(FLEXTYPE type, std::int32_t* pIsVariable) noexcept;
std::int32_t FDGetDataSize(const PFLEXDATA_t* pPacket, const void* pData) noexcept;

// Checks. They read nothing beyond the available bytes, take time in proportion to them, and give the size of what
// they checked or -1.

enum FDCheckFlags : std::int32_t {
    kFDExactFit = 1,       ///< The packet fills the available bytes.
    kFDWithData = 2,       ///< The packet is not a type-only one.
    kFDRewriteLengths = 4, ///< Every packet's length is computed and stored rather than compared. For our own bytes.
};

std::int32_t FDCheckSize(PFLEXDATA_t* pPacket, std::int32_t available, std::int32_t flags) noexcept;
std::int32_t FTSCheckSize(std::uint8_t* pDescriptor, std::int32_t available, std::int32_t flags,
                          std::uint8_t** ppBase) noexcept;
std::int32_t FTSCheckDataSize(std::uint8_t* pBase, std::uint8_t* pData, std::int32_t available,
                              std::int32_t flags) noexcept;

/// Whether the bytes are exactly one sound packet.
bool FDIsSound(std::span<const std::uint8_t> bytes) noexcept;

/// Whether a sound value, put at that level of another, would keep within kFlexMaxLevels.
bool FTSFitsAtLevel(std::span<const std::uint8_t> descriptor, std::span<const std::uint8_t> data,
                    std::int32_t level) noexcept;

// Copies. Packet order is host order, so nothing is swapped.

/// The type is a fixed-size one.
void FDCopyBlock(void* pTarget, const void* pSource, std::size_t count, FLEXTYPE type) noexcept;
void FDCopySwap(void* pTarget, const void* pSource, std::size_t count, std::int32_t size) noexcept;
void FDCopyPacket(PFLEXDATA_t* pTarget, const PFLEXDATA_t* pSource) noexcept;

/// Traces a picture of the packet. Null data mean its own.
void FDDumpPacket(const PFLEXDATA_t* pPacket, const void* pData, std::int32_t indent);
