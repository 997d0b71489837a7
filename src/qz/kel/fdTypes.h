#pragma once

#include <concepts>
#include <cstdint>

// The codes of the flex packet format.
namespace qz::kel::fd {

/// The code of a type element. Below kFirstVariableType the high byte is the size class of the data.
enum FlexType : std::uint16_t {
    kFD_Illegal = 0x000,
    kFD_Void = 0x001,
    kFD_I1 = 0x100,
    kFD_UI1 = 0x101,
    kFD_Bool = 0x102,
    kFD_I2 = 0x200,
    kFD_UI2 = 0x201,
    kFD_Bool16 = 0x202,
    kFD_I4 = 0x300,
    kFD_UI4 = 0x301,
    kFD_R4 = 0x302,
    kFD_Color = 0x303,
    kFD_Empty = 0x305,
    kFD_Null = 0x306,
    kFD_I8 = 0x400,
    kFD_UI8 = 0x401,
    kFD_R8 = 0x402,
    kFD_C4 = 0x403,
    kFD_C8 = 0x501,
    kFD_Time = 0x504,
    kFD_C16 = 0x600,
    kFD_Array = 0x800,
    kFD_Cluster = 0x801,
    kFD_FixedPoint = 0x802,
    kFD_FixedPointEx = 0x803,
    kFD_ASting = 0x900,
    kFD_Blob = 0x901,
    kFD_Flex = 0x902,
    kFD_TypeSpec = 0x903,
    kFD_Path = 0x905,
    kFD_UString = 0xA00,
    kFD_U32String = 0xB00,
};

/// The id of an attribute element.
enum FlexAttr : std::uint16_t {
    kFA_Named = 2, ///< Holds a value whose own prefix carries a kFA_Name.
    kFA_Name = 3,  ///< Holds a kFD_ASting.
};

/// The byte order of a buffer. Both are little-endian.
enum TAEndian : int {
    kPacketOrder = 0,
    kCallerOrder = 1,
};

constexpr std::uint16_t kFirstVariableType = 0x700;

// The top three bits of a descriptor word give its class. Every word from kFirstPrefixWord on opens a prefix element.
constexpr std::uint16_t kClassMask = 0xE000;
constexpr std::uint16_t kTypeClass = 0x0000;
constexpr std::uint16_t kAttributeClass = 0x4000;
constexpr std::uint16_t kFlagClass = 0x8000;
constexpr std::uint16_t kFirstPrefixWord = 0x2000;

constexpr std::uint32_t kWordSize = 2;           ///< Of a descriptor word.
constexpr std::uint32_t kLengthSize = 4;         ///< Of a packet's length, a string's count or a dimension.
constexpr std::uint32_t kCompoundHeaderSize = 4; ///< The code and the count that open an array or cluster element.
constexpr std::uint32_t kBarePacketSize = 6;     ///< Of a packet that holds a type code and nothing else.
constexpr std::uint32_t kTimeSize = 16;

// A fixed-point type element: the code, then these fields.
constexpr std::uint32_t kFixedPointSignedOffset = 2;
constexpr std::uint32_t kFixedPointStatusOffset = 3;
constexpr std::uint32_t kFixedPointWordLengthOffset = 4;
constexpr std::uint32_t kFixedPointIntegerLengthOffset = 6;
constexpr std::uint32_t kFixedPointTypeSize = 10;
constexpr std::uint16_t kMaxWordLength = 32768;

/// How deeply arrays, clusters and their elements may lie in each other. The outermost value is the first level.
constexpr int kMaxLevels = 256;

/// How many dimensions an array may have.
constexpr std::uint32_t kMaxDims = 16;

constexpr bool IsFixedSize(FlexType type) noexcept
{
    return type < kFirstVariableType;
}

constexpr std::uint16_t AttributeWord(FlexAttr id) noexcept
{
    return static_cast<std::uint16_t>(kAttributeClass + id);
}

/// A Boolean as this side writes it into a packet.
constexpr std::uint8_t PacketBool(bool value) noexcept
{
    return value ? 0xFF : 0;
}

/// The code under which a C++ scalar is stored; kFD_Illegal if there is none.
template <class T>
inline constexpr FlexType kTypeOf = std::same_as<T, bool>            ? kFD_Bool
                                    : std::same_as<T, std::int8_t>   ? kFD_I1
                                    : std::same_as<T, std::uint8_t>  ? kFD_UI1
                                    : std::same_as<T, std::int16_t>  ? kFD_I2
                                    : std::same_as<T, std::uint16_t> ? kFD_UI2
                                    : std::same_as<T, std::int32_t>  ? kFD_I4
                                    : std::same_as<T, std::uint32_t> ? kFD_UI4
                                    : std::same_as<T, std::int64_t>  ? kFD_I8
                                    : std::same_as<T, std::uint64_t> ? kFD_UI8
                                    : std::same_as<T, float>         ? kFD_R4
                                    : std::same_as<T, double>        ? kFD_R8
                                                                     : kFD_Illegal;

/// bool or one of the ten numeric types.
template <class T>
concept NativeScalar = (kTypeOf<T> != kFD_Illegal);

} // namespace qz::kel::fd
