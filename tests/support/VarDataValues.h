/*
 * Builds VarData values for tests and teaches the test framework to compare and print them. Each
 * builder returns a finished value, so they nest, as in VectorOf({Num(1), Id(2)}). The comparison
 * and PrintTo stand outside the namespace, beside VarData, where lookup by argument type finds
 * them.
 */
#pragma once

#include "halvex/hvstatic/VarData.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <utility>

// Builds VarData values in one expression, and lets EXPECT_EQ compare and show them.
namespace support {

inline VarData Num(double number, VarDataSubtype subtype = kVarDataDouble)
{
    return VarData::num(number, subtype);
}

inline VarData TimeValue(long nanoseconds)
{
    // The overload that VarData has for a long decides the kind, so the parameter's type matters
    // here.
    VarData value;
    value = nanoseconds;
    return value;
}

inline VarData Id(std::uint64_t id)
{
    VarData value;
    value.setID64(id);
    return value;
}

inline VarData Address(std::uint64_t address)
{
    VarData value;
    value.setVoidPointer(reinterpret_cast<void*>(address));
    return value;
}

inline VarData Raw(std::string_view bytes)
{
    // The length goes along with the pointer, so the bytes may contain zeros.
    return VarData(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
}

// Takes its value by copy, because Convert_ changes the object in place; the caller's value keeps
// its kind.
inline VarData Converted(VarData value, std::uint16_t kind)
{
    value.Convert_(kind);
    return value;
}

inline VarData VectorOf(std::initializer_list<VarData> elements)
{
    // An empty value becomes the vector, and each element is then set at the current length: index
    // 0, then 1, then 2. This appends in list order.
    VarData vector = Converted({}, kVarDataVector);
    for (const VarData& element : elements)
        vector.SetElement(vector.GetLength(), element);
    return vector;
}

inline VarData DictOf(std::initializer_list<std::pair<VarData, VarData>> entries)
{
    VarData dictionary = VarData::dict();
    for (const auto& [key, value] : entries)
        dictionary.setValue(key, value);
    return dictionary;
}

} // namespace support

/// Stricter than Compare: subtypes count too, at every depth.
inline bool operator==(const VarData& left, const VarData& right)
{
    // The kind words come first, as Compare alone can find two values equal whose subtypes differ.
    if (left.kindWord() != right.kindWord() || left.Compare(right) != 0)
        return false;
    // This form of std::equal is not told where the right side ends. It relies on Compare having
    // found the dictionaries equal, and so of one size.
    if (left.kind() == kVarDataDict)
        return std::equal(left.begin(), left.end(), right.begin());
    // The kind is part of the loop condition, so for a scalar the body never runs and the checks
    // above decide.
    for (std::uint32_t i = 0; left.kind() == kVarDataVector && i < left.GetLength(); ++i) {
        if (left.GetElement(i) != right.GetElement(i))
            return false;
    }
    return true;
}

// Switches back to decimal after the kind word, since the stream keeps its base: a length of 16
// would otherwise show as 10. The text comes from a converted copy, which leaves the value under
// test alone.
inline void PrintTo(const VarData& value, std::ostream* out)
{
    *out << "<kind word " << std::hex << value.kindWord() << std::dec << ", length " << value.GetLength() << ", number "
         << static_cast<double>(value) << ", text " << support::Converted(value, kVarDataAnsi).getAnsiString().view()
         << '>';
}
