#pragma once

#include "halvex/hvstatic/VarData.h"

#include <cstdint>

// Conversion between VarData and the flattened form in which the Gravix host passes values: a type descriptor of
// 16-bit words in the machine's byte order, and big-endian data laid out as the descriptor says. GXVariantFormat.h has
// the details.
namespace zep {

/// What a dictionary corresponds to. Its keys must be strings.
enum DictionaryConversion {
    kNoDictionaries = 0,      ///< Nothing: dictionaries, clusters and variants are not convertible.
    kDictionaryAsCluster = 1, ///< A cluster whose elements are labelled with the keys.
    kDictionaryAsVariant = 2, ///< A variant without a value, whose attributes are the entries.
};

/// Reads the value at the start of the two ranges. `name` receives its label, if it has one. With `wide`, strings and
/// keys come as wide strings.
///
/// Throws UnableToConvert for a type without a counterpart, and SyntaxError for input that is cut short, contradicts
/// itself or exceeds its ReadBudget.
VarData GXVariantToVarData(const std::uint16_t* descriptor, const std::uint16_t* descriptorEnd,
                           const std::uint8_t* data, const std::uint8_t* dataEnd, DictionaryConversion mode,
                           qz::kel::NarrowString& name, bool wide);

/// Gives the sizes of what VarDataToGXVariant writes for the same arguments. Throws UnableToConvert.
void VarDataToGXVariantLength(const VarData& value, const qz::kel::NarrowString& name, DictionaryConversion mode,
                              std::uint32_t& words, std::uint32_t& bytes);

/// Writes the value, labelled with `name` unless that is empty. Throws UnableToConvert, BufferOverflow for a range
/// that is too small, and OutOfRange for a count that does not fit its field.
void VarDataToGXVariant(const VarData& value, const qz::kel::NarrowString& name, DictionaryConversion mode,
                        std::uint16_t* descriptor, std::uint16_t* descriptorEnd, std::uint8_t* data,
                        std::uint8_t* dataEnd);

} // namespace zep
