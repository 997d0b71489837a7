#include "halvex/hvstatic/ByteCursor.h"
#include "halvex/hvstatic/GXVariant.h"
#include "halvex/hvstatic/GXVariantFormat.h"
#include "halvex/hvstatic/ReadBudget.h"
#include "qz/kel/exception/Exceptions.h"

#include <array>
#include <vector>

using qz::kel::NarrowString;

namespace zep {
namespace {

using Word = std::uint16_t;

[[noreturn]] void ThrowSyntaxError()
{
    Throw(qz::kel::exception::SyntaxError());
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

ByteReader WordReader(const Word* begin, const Word* end)
{
    return {reinterpret_cast<const std::uint8_t*>(begin), reinterpret_cast<const std::uint8_t*>(end), ThrowSyntaxError};
}

/// Where the descriptor at the cursor says that it ends.
const std::uint8_t* StatedEnd(ByteReader descriptor)
{
    const int words = descriptor.ReadLE<Word>() / 2;
    if (words < 1)
        ThrowSyntaxError();
    descriptor.Take<Word>(words - 1);
    return descriptor.Position();
}

NarrowString ReadLabel(ByteReader& descriptor)
{
    std::array<std::uint8_t, 1 + kGXMaxLabelLength> bytes;
    qz::StoreBE(bytes.data(), descriptor.ReadLE<Word>());
    const std::uint32_t length = bytes[0];
    for (std::uint32_t i = sizeof(Word); i <= length; i += sizeof(Word))
        qz::StoreBE(&bytes[i], descriptor.ReadLE<Word>());
    return NarrowString(reinterpret_cast<const char*>(&bytes[1]), length);
}

/// One pass over a value's data. Descriptors come as arguments, since an array reads the same one again for each
/// element and a variant brings its own.
class Reader {
public:
    Reader(ByteReader data, std::size_t descriptorBytes, bool wide)
        : m_data(data), m_budget(data.Remaining() + descriptorBytes, ThrowSyntaxError), m_wide(wide)
    {
    }

    VarData DoGXVariantToVarData(ByteReader& descriptor, DictionaryConversion mode, NarrowString& name)
    {
        m_budget.Spend(1);
        const std::uint8_t* const statedEnd = StatedEnd(descriptor);
        descriptor.Take<Word>(1);
        const auto typeWord = descriptor.ReadLE<Word>();

        VarData value = ReadValue(static_cast<GXType>(typeWord & 0xFF), descriptor, mode);
        if (typeWord & kGXLabelFlag)
            name = ReadLabel(descriptor);

        if (descriptor.Position() > statedEnd)
            ThrowSyntaxError();
        descriptor.Position() = statedEnd;
        return value;
    }

private:
    VarData ReadValue(GXType type, ByteReader& descriptor, DictionaryConversion mode)
    {
        switch (type) {
        case kGXVoid:
            return {};
        case kGXInt8:
            return VarData::num(m_data.ReadBE<std::int8_t>(), kVarDataInt8);
        case kGXInt16:
            return VarData::num(m_data.ReadBE<std::int16_t>(), kVarDataInt16);
        case kGXInt32:
            return VarData::num(m_data.ReadBE<std::int32_t>(), kVarDataInt32);
        case kGXUInt8:
            return VarData::num(m_data.ReadBE<std::uint8_t>(), kVarDataUInt8);
        case kGXUInt16:
            return VarData::num(m_data.ReadBE<std::uint16_t>(), kVarDataUInt16);
        case kGXUInt32:
            return VarData::num(m_data.ReadBE<std::uint32_t>(), kVarDataUInt32);
        case kGXFloat:
            return VarData::num(m_data.ReadBE<float>(), kVarDataFloat);
        case kGXDouble:
            return VarData::num(m_data.ReadBE<double>(), kVarDataDouble);
        case kGXBoolean:
            return VarData::logical(m_data.ReadBE<std::uint8_t>() != 0);
        case kGXString:
            RequireConvertible(descriptor.ReadLE<std::uint32_t>() == kGXVariableSize);
            return ReadString();
        case kGXArray:
            return ReadArray(descriptor, mode);
        case kGXCluster:
            RequireConvertible(mode == kDictionaryAsCluster);
            return ReadCluster(descriptor);
        case kGXVariant: {
            RequireConvertible(mode == kDictionaryAsVariant);
            VarData attributes = ReadVariant();
            RequireConvertible(attributes.kind() == kVarDataDict);
            return attributes;
        }
        case kGXTimestamp:
            // Seconds and fraction together are one big-endian number of 128 bits.
            return VarData(m_data.ReadBE<qz::kel::AbsTime>());
        }
        ThrowUnableToConvert();
    }

    VarData MakeString(VarData text) const
    {
        if (m_wide)
            text.Convert_(kVarDataUnicode);
        return text;
    }

    VarData ReadString()
    {
        const auto length = m_data.ReadBE<std::uint32_t>();
        return MakeString(VarData::ansi(reinterpret_cast<const char*>(m_data.Take(length)), length));
    }

    VarData ReadArray(ByteReader& descriptor, DictionaryConversion mode)
    {
        const auto level = m_budget.Nest();
        RequireConvertible(descriptor.ReadLE<Word>() == 1);
        RequireConvertible(descriptor.ReadLE<std::uint32_t>() == kGXVariableSize);
        const auto count = m_data.ReadBE<std::uint32_t>();

        VarData elements;
        NarrowString label;
        for (std::uint32_t i = 0; i < count; ++i) {
            ByteReader element = descriptor;
            elements.SetElement(i, DoGXVariantToVarData(element, mode, label));
        }
        descriptor.Position() = StatedEnd(descriptor);
        return elements;
    }

    VarData ReadCluster(ByteReader& descriptor)
    {
        const auto level = m_budget.Nest();
        VarData entries = VarData::dict();
        for (auto count = descriptor.ReadLE<Word>(); count > 0; --count) {
            NarrowString label;
            VarData element = DoGXVariantToVarData(descriptor, kDictionaryAsCluster, label);
            RequireConvertible(!label.empty());
            entries.setValue(MakeString(label), std::move(element));
        }
        return entries;
    }

    /// The variant's value, or the dictionary of its attributes if it has none.
    VarData ReadVariant()
    {
        const auto level = m_budget.Nest();
        const auto totalLength = m_data.ReadBE<std::uint32_t>();
        if (totalLength > sizeof totalLength)
            m_data.CheckLength(totalLength - sizeof totalLength);

        const std::size_t wordCount = ByteReader(m_data).ReadBE<Word>() / sizeof(Word);
        m_data.CheckLength<Word>(wordCount);
        std::vector<Word> words(wordCount);
        for (Word& word : words)
            word = m_data.ReadBE<Word>();

        ByteReader descriptor = WordReader(words.data(), words.data() + words.size());
        NarrowString label;
        VarData value = DoGXVariantToVarData(descriptor, kDictionaryAsVariant, label);

        auto count = m_data.ReadBE<std::uint32_t>();
        if (value.kind() != kVarDataEmpty) {
            RequireConvertible(count == 0);
            return value;
        }
        VarData attributes = VarData::dict();
        for (; count > 0; --count) {
            VarData key = ReadString();
            attributes.setValue(std::move(key), ReadVariant());
        }
        return attributes;
    }

    ByteReader m_data;
    ReadBudget m_budget;
    bool m_wide;
};

} // namespace

VarData GXVariantToVarData(const std::uint16_t* descriptor, const std::uint16_t* descriptorEnd,
                           const std::uint8_t* data, const std::uint8_t* dataEnd, DictionaryConversion mode,
                           NarrowString& name, bool wide)
{
    ByteReader words = WordReader(descriptor, descriptorEnd);
    return Reader({data, dataEnd, ThrowSyntaxError}, words.Remaining(), wide).DoGXVariantToVarData(words, mode, name);
}

} // namespace zep
