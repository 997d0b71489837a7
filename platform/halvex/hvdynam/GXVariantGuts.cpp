// A host variant is kept as it came, and is examined only when it is converted. Its serialised form is a u32 word
// count, the words, a u32 byte count and the data, with counts and words little-endian.

#include "halvex/hvdynam/Guts.h"
#include "halvex/hvdynam/NativeValue.h"
#include "halvex/hvstatic/ByteCursor.h"
#include "qz/kel/SafeInteger.h"

#include <span>
#include <vector>

namespace exception = qz::kel::exception;

namespace hvdynam {
namespace {

using Word = std::uint16_t;

/// Its truth and its number are those of its native value; false and 0 if it has none.
class GXVariantGuts final : public Guts<GXVariantGuts, IVarDataGXVariant> {
public:
    GXVariantGuts(std::vector<Word> descriptor, std::span<const std::uint8_t> data)
        : m_descriptor(std::move(descriptor)), m_data(data.begin(), data.end())
    {
    }

    bool GetBool() const override { return static_cast<bool>(NativeValueOf(*this).value_or(VarData())); }
    double GetDouble() const override { return static_cast<double>(NativeValueOf(*this).value_or(VarData())); }

    std::weak_ordering CompareTo(const IVarDataGXVariant& other) const
    {
        const auto& others = static_cast<const GXVariantGuts&>(other);
        return m_descriptor != others.m_descriptor ? m_descriptor <=> others.m_descriptor : m_data <=> others.m_data;
    }

    void GetVariant(const Word*& descriptor, std::uint32_t& words, const std::uint8_t*& data,
                    std::uint32_t& bytes) const override
    {
        descriptor = m_descriptor.data();
        words = static_cast<std::uint32_t>(m_descriptor.size());
        data = m_data.data();
        bytes = static_cast<std::uint32_t>(m_data.size());
    }

    std::uint32_t SerializationSize(bool) const override
    {
        return qz::kel::SafeUInt32(2 * sizeof(std::uint32_t) + m_descriptor.size() * sizeof(Word) + m_data.size());
    }

    void Serialize(std::uint8_t*& cursor, const std::uint8_t* end, bool) const override
    {
        ByteWriter out(cursor, end, [] { Throw(exception::BufferOverflow()); });
        out.WriteLE(static_cast<std::uint32_t>(m_descriptor.size()));
        out.WriteBytes(m_descriptor.data(), m_descriptor.size() * sizeof(Word));
        out.WriteLE(static_cast<std::uint32_t>(m_data.size()));
        out.WriteBytes(m_data.data(), m_data.size());
        cursor = out.Position();
    }

private:
    const std::vector<Word> m_descriptor;
    const std::vector<std::uint8_t> m_data;
};

} // namespace
} // namespace hvdynam

IVarDataGXVariant* NewVarDataGXVariant(const std::uint16_t* descriptor, std::uint32_t words, const std::uint8_t* data,
                                       std::uint32_t bytes)
{
    return new hvdynam::GXVariantGuts({descriptor, descriptor + words}, {data, bytes});
}

IVarDataGXVariant* DeserializeVarDataGXVariant(const std::uint8_t*& cursor, const std::uint8_t* end)
{
    ByteReader in(cursor, end, [] { Throw(exception::DeserializationError()); });
    const auto words = in.ReadLE<std::uint32_t>();
    in.CheckLength<std::uint16_t>(words);
    std::vector<std::uint16_t> descriptor(words);
    for (std::uint16_t& word : descriptor)
        word = in.ReadLE<std::uint16_t>();

    const auto bytes = in.ReadLE<std::uint32_t>();
    auto* const contents = new hvdynam::GXVariantGuts(std::move(descriptor), {in.Take(bytes), bytes});
    cursor = in.Position();
    return contents;
}
