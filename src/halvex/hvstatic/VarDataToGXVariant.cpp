#include "halvex/hvstatic/ByteCursor.h"
#include "halvex/hvstatic/GXVariant.h"
#include "halvex/hvstatic/GXVariantFormat.h"
#include "halvex/hvstatic/Narrowing.h"
#include "qz/kel/SafeInteger.h"
#include "qz/kel/exception/Exceptions.h"

#include <algorithm>
#include <array>
#include <vector>

using qz::kel::NarrowString;
using qz::kel::NumericCast;
using qz::kel::SafeUInt32;

namespace zep {
namespace {

using Word = std::uint16_t;

/// The size in the data of a length or a count.
constexpr std::uint32_t kCountBytes = sizeof(std::uint32_t);

/// Indexed by VarDataSubtype.
constexpr std::array kNumericTypes{kGXDouble, kGXInt8,   kGXInt16, kGXInt32, kGXUInt8,
                                   kGXUInt16, kGXUInt32, kGXFloat, kGXUInt32};

[[noreturn]] void ThrowBufferOverflow()
{
    Throw(qz::kel::exception::BufferOverflow());
}

[[noreturn]] void ThrowUnableToConvert()
{
    Throw(qz::kel::exception::UnableToConvert());
}

void RequireConvertible(bool condition)
{
    if (!condition)
        ThrowUnableToConvert();
}

NarrowString NarrowText(VarData value)
{
    value.Convert_(kVarDataAnsi);
    return value.getAnsiString();
}

NarrowString KeyText(const VarData& key)
{
    RequireConvertible(key.kind() == kVarDataAnsi || key.kind() == kVarDataUnicode);
    return NarrowText(key);
}

std::uint32_t LabelWords(const NarrowString& name)
{
    RequireConvertible(name.length() <= kGXMaxLabelLength);
    return name.empty() ? 0 : name.length() / 2 + 1;
}

struct Length {
    SafeUInt32 words;
    SafeUInt32 bytes;
};

Length ComputeLength(const VarData& value, const NarrowString& name, DictionaryConversion mode);

/// The bytes that WriteVariant writes.
SafeUInt32 ComputeVariantLength(const VarData& value)
{
    const bool hasAttributes = value.kind() == kVarDataDict;
    const Length inner = ComputeLength(hasAttributes ? VarData() : value, {}, kDictionaryAsVariant);
    SafeUInt32 bytes = inner.words * sizeof(Word) + inner.bytes + 2 * kCountBytes;
    if (hasAttributes) {
        for (const auto& [key, attribute] : value)
            bytes += ComputeVariantLength(attribute) + kCountBytes + KeyText(key).length();
    }
    return bytes;
}

Length ComputeClusterLength(const VarData& dictionary)
{
    Length length{1, 0};
    for (const auto& [key, value] : dictionary) {
        const Length element = ComputeLength(value, KeyText(key), kDictionaryAsCluster);
        length.words += element.words;
        length.bytes += element.bytes;
    }
    return length;
}

Length ComputeArrayLength(const VarData& vector, DictionaryConversion mode)
{
    const std::uint32_t count = vector.GetLength();
    RequireConvertible(count > 0);
    const VarData first = vector.GetElement(0);
    Length length = ComputeLength(first, {}, mode);
    for (std::uint32_t i = 1; i < count; ++i) {
        const VarData element = vector.GetElement(i);
        RequireConvertible(element.kind() == first.kind());
        length.bytes += ComputeLength(element, {}, mode).bytes;
    }
    return {length.words + 3, length.bytes + kCountBytes};
}

/// The data, and the words between the type word and the label.
Length ComputeValueLength(const VarData& value, DictionaryConversion mode)
{
    switch (value.kind()) {
    case kVarDataEmpty:
        return {0, 0};
    case kVarDataLogical:
        return {0, 1};
    case kVarDataNumeric: {
        Length length;
        RequireConvertible(VisitAsSubtype(0, value.subtype(), [&](auto number) { length.bytes = sizeof number; }));
        return length;
    }
    case kVarDataAnsi:
    case kVarDataUnicode:
    case kVarDataRaw:
        return {2, SafeUInt32(NarrowText(value).length()) + kCountBytes};
    case kVarDataDict:
        if (mode == kDictionaryAsCluster)
            return ComputeClusterLength(value);
        RequireConvertible(mode == kDictionaryAsVariant);
        return {0, ComputeVariantLength(value)};
    case kVarDataAbsTime:
        return {0, sizeof(qz::kel::AbsTime)};
    case kVarDataVector:
        return ComputeArrayLength(value, mode);
    default:
        ThrowUnableToConvert();
    }
}

Length ComputeLength(const VarData& value, const NarrowString& name, DictionaryConversion mode)
{
    const Length length = ComputeValueLength(value, mode);
    return {length.words + 2 + LabelWords(name), length.bytes};
}

void DoVarDataToGXVariant(const VarData& value, const NarrowString& name, DictionaryConversion mode,
                          ByteWriter& descriptor, ByteWriter& data);

void WriteString(const NarrowString& text, ByteWriter& data)
{
    data.WriteBE<std::uint32_t>(text.length());
    data.WriteBytes(text.c_str(), text.length());
}

void WriteLabel(const NarrowString& name, ByteWriter& descriptor)
{
    const std::uint32_t words = LabelWords(name);
    std::array<std::uint8_t, 1 + kGXMaxLabelLength> bytes{static_cast<std::uint8_t>(name.length())};
    std::copy_n(name.c_str(), name.length(), &bytes[1]);
    for (std::uint32_t i = 0; i < words; ++i)
        descriptor.WriteLE(qz::LoadBE<Word>(&bytes[i * sizeof(Word)]));
}

struct Attribute {
    NarrowString name;
    const VarData* value;
};

bool StringExactCompare(const NarrowString& left, const NarrowString& right)
{
    return left.exactCompare(right) < 0;
}

std::vector<Attribute> SortedAttributes(const VarData& dictionary)
{
    std::vector<Attribute> attributes;
    for (const auto& [key, value] : dictionary)
        attributes.push_back({KeyText(key), &value});
    std::stable_sort(attributes.begin(), attributes.end(), [](const Attribute& left, const Attribute& right) {
        return StringExactCompare(left.name, right.name);
    });
    return attributes;
}

/// Writes a dictionary as a variant with attributes and no value, and anything else as one with a value and no
/// attributes.
void WriteVariant(const VarData& value, ByteWriter& data)
{
    const bool hasAttributes = value.kind() == kVarDataDict;
    const VarData inner = hasAttributes ? VarData() : value;
    std::uint8_t* const start = data.Take(kCountBytes);

    std::uint8_t* const words = data.Take<Word>(ComputeLength(inner, {}, kDictionaryAsVariant).words);
    ByteWriter descriptor(words, data.Position(), ThrowBufferOverflow);
    DoVarDataToGXVariant(inner, {}, kDictionaryAsVariant, descriptor, data);
    for (std::uint8_t* word = words; word != descriptor.Position(); word += sizeof(Word))
        qz::StoreBE(word, qz::LoadLE<Word>(word));

    data.WriteBE<std::uint32_t>(hasAttributes ? value.GetLength() : 0);
    if (hasAttributes) {
        for (const Attribute& attribute : SortedAttributes(value)) {
            WriteString(attribute.name, data);
            WriteVariant(*attribute.value, data);
        }
    }
    qz::StoreBE(start, NumericCast<std::uint32_t>(data.Position() - start));
}

void WriteCluster(const VarData& dictionary, ByteWriter& descriptor, ByteWriter& data)
{
    descriptor.WriteLE(NumericCast<Word>(dictionary.GetLength()));
    for (const auto& [key, value] : dictionary)
        DoVarDataToGXVariant(value, KeyText(key), kDictionaryAsCluster, descriptor, data);
}

void WriteArray(const VarData& vector, DictionaryConversion mode, ByteWriter& descriptor, ByteWriter& data)
{
    const std::uint32_t count = vector.GetLength();
    RequireConvertible(count > 0);
    descriptor.WriteLE<Word>(1);
    descriptor.WriteLE(kGXVariableSize);
    data.WriteBE(count);

    std::uint8_t* const first = descriptor.Position();
    DoVarDataToGXVariant(vector.GetElement(0), {}, mode, descriptor, data);

    // One descriptor stands for all elements. An element whose own does not even fit in as many words has another type.
    std::vector<std::uint8_t> scratch(first, descriptor.Position());
    for (std::uint32_t i = 1; i < count; ++i) {
        ByteWriter other(scratch.data(), scratch.data() + scratch.size(), ThrowUnableToConvert);
        DoVarDataToGXVariant(vector.GetElement(i), {}, mode, other, data);
        RequireConvertible(std::equal(scratch.begin(), scratch.end(), first));
    }
}

/// Writes the data, and the words between the type word and the label.
GXType WriteValue(const VarData& value, DictionaryConversion mode, ByteWriter& descriptor, ByteWriter& data)
{
    switch (value.kind()) {
    case kVarDataEmpty:
        return kGXVoid;
    case kVarDataLogical:
        data.WriteBE<std::uint8_t>(static_cast<bool>(value));
        return kGXBoolean;
    case kVarDataNumeric:
        RequireConvertible(
            VisitAsSubtype(static_cast<double>(value), value.subtype(), [&](auto number) { data.WriteBE(number); }));
        return kNumericTypes[value.subtype()];
    case kVarDataAnsi:
    case kVarDataUnicode:
    case kVarDataRaw:
        descriptor.WriteLE(kGXVariableSize);
        WriteString(NarrowText(value), data);
        return kGXString;
    case kVarDataDict:
        if (mode == kDictionaryAsCluster) {
            WriteCluster(value, descriptor, data);
            return kGXCluster;
        }
        RequireConvertible(mode == kDictionaryAsVariant);
        WriteVariant(value, data);
        return kGXVariant;
    case kVarDataAbsTime:
        data.WriteBE(value.getIYXTimeValue()->GetAbsTime());
        return kGXTimestamp;
    case kVarDataVector:
        WriteArray(value, mode, descriptor, data);
        return kGXArray;
    default:
        ThrowUnableToConvert();
    }
}

void DoVarDataToGXVariant(const VarData& value, const NarrowString& name, DictionaryConversion mode,
                          ByteWriter& descriptor, ByteWriter& data)
{
    std::uint8_t* const start = descriptor.Take<Word>(2);
    Word typeWord = WriteValue(value, mode, descriptor, data);
    if (!name.empty()) {
        typeWord |= kGXLabelFlag;
        WriteLabel(name, descriptor);
    }
    qz::StoreLE(start, NumericCast<Word>(descriptor.Position() - start));
    qz::StoreLE(start + sizeof(Word), typeWord);
}

} // namespace

void VarDataToGXVariantLength(const VarData& value, const NarrowString& name, DictionaryConversion mode,
                              std::uint32_t& words, std::uint32_t& bytes)
{
    const Length length = ComputeLength(value, name, mode);
    words = length.words;
    bytes = length.bytes;
}

void VarDataToGXVariant(const VarData& value, const NarrowString& name, DictionaryConversion mode,
                        std::uint16_t* descriptor, std::uint16_t* descriptorEnd, std::uint8_t* data,
                        std::uint8_t* dataEnd)
{
    ByteWriter words(reinterpret_cast<std::uint8_t*>(descriptor), reinterpret_cast<std::uint8_t*>(descriptorEnd),
                     ThrowBufferOverflow);
    ByteWriter bytes(data, dataEnd, ThrowBufferOverflow);
    DoVarDataToGXVariant(value, name, mode, words, bytes);
}

} // namespace zep
