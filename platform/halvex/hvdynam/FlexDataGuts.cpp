#include "halvex/hvdynam/Guts.h"
#include "halvex/hvdynam/NativeValue.h"
#include "qz/kel/exception/Exceptions.h"

namespace exception = qz::kel::exception;
using qz::kel::FlexData;

namespace hvdynam {
namespace {

/// Its truth and its number are those of its native value; false and 0 if it has none.
class FlexDataGuts final : public Guts<FlexDataGuts, IVarDataFlexData2> {
public:
    explicit FlexDataGuts(FlexData flex) noexcept : m_flex(std::move(flex)) {}

    bool GetBool() const override { return static_cast<bool>(Reading()); }
    double GetDouble() const override { return static_cast<double>(Reading()); }

    std::weak_ordering CompareTo(const IVarDataFlexData& other) const
    {
        return m_flex.compare(other.GetFlexData()) <=> 0;
    }

    const FlexData& GetFlexData() const override { return m_flex; }
    std::uint32_t SerializationSize(bool) const override { return m_flex.serializationSize(); }

    void Serialize(std::uint8_t*& cursor, const std::uint8_t* end, bool) const override
    {
        m_flex.serialize(cursor, end);
    }

    VarData ConvertToNativeType() const override { return Convert(VoidAttributes::kDropped); }

    VarData ConvertToNativeTypeOrDictionary(bool wideKeys) const override
    {
        return Convert(wideKeys ? VoidAttributes::kWideKeys : VoidAttributes::kNarrowKeys);
    }

    VarData ConvertSelfToNativeType(bool& converted) const override
    {
        const auto native = NativeValueOf(m_flex, VoidAttributes::kDropped);
        converted = native.has_value();
        return native.value_or(VarData());
    }

private:
    VarData Convert(VoidAttributes attributes) const
    {
        if (const auto native = NativeValueOf(m_flex, attributes))
            return *native;
        Throw(exception::UnableToConvert());
    }

    /// Whoever asks for a double accepts that a large integer is rounded.
    VarData Reading() const
    {
        if (m_flex.getType() == qz::kel::fd::kFD_I8 && m_flex.getDataBuffer().length >= sizeof(std::int64_t))
            return VarData::num(m_flex.getF64());
        return NativeValueOf(m_flex, VoidAttributes::kDropped).value_or(VarData());
    }

    const FlexData m_flex;
};

} // namespace
} // namespace hvdynam

IVarDataFlexData* NewVarDataFlexData(const FlexData& flex)
{
    return new hvdynam::FlexDataGuts(flex);
}

IVarDataFlexData* NewVarDataFlexDataFromVarData(const VarData& value)
{
    return new hvdynam::FlexDataGuts(hvdynam::FlexDataOf(value));
}

IVarDataFlexData* DeserializeVarDataFlexData(const std::uint8_t*& cursor, const std::uint8_t* end)
{
    FlexData flex;
    const std::uint8_t* next = cursor;
    try {
        flex.deserialize(next, end);
    } catch (const exception::Exception&) {
        Throw(exception::DeserializationError());
    }
    auto* const contents = new hvdynam::FlexDataGuts(std::move(flex));
    cursor = next;
    return contents;
}
