#pragma once

#include <cstddef>
#include <cstdint>

// The host's flattened form.
//
// A descriptor is its own length in bytes, a type word, the words that the type needs, and then the label if the type
// word announces one. A label is a length byte and that many characters, packed two to a word with the earlier in the
// high half. A descriptor may be longer than its words need.
//
// The data of kGXVariant are a flattened variant, big-endian throughout: u32 total length, descriptor, data, u32 number
// of attributes, and for each attribute a u32 length, the name, and its value as another flattened variant.
namespace zep {

/// The low byte of a type word.
enum GXType : std::uint8_t {
    kGXVoid = 0x00,
    kGXInt8 = 0x01,
    kGXInt16 = 0x02,
    kGXInt32 = 0x03,
    kGXUInt8 = 0x05,
    kGXUInt16 = 0x06,
    kGXUInt32 = 0x07,
    kGXFloat = 0x09,
    kGXDouble = 0x0A,
    kGXBoolean = 0x21,
    kGXString = 0x30,  ///< Words: kGXVariableSize. Data: u32 length, text.
    kGXArray = 0x40,   ///< Words: 1 dimension, kGXVariableSize, the element's descriptor. Data: u32 count, elements.
    kGXCluster = 0x50, ///< Words: a count and that many descriptors. Data: those of each in turn.
    kGXVariant = 0x53,
    kGXTimestamp = 0x54, ///< Data: i64 seconds, u64 fraction.
};

/// In a type word: the descriptor ends with a label.
inline constexpr std::uint16_t kGXLabelFlag = 0x4000;
inline constexpr std::size_t kGXMaxLabelLength = 255;

/// Two words that say that the size is found in the data.
inline constexpr std::uint32_t kGXVariableSize = 0xFFFFFFFF;

} // namespace zep
