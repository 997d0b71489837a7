#include "halvex/hvdynam/NativeValue.h"

#include "halvex/hvstatic/GXVariant.h"
#include "halvex/hvstatic/ReadBudget.h"
#include "qz/kel/exception/Exceptions.h"

#include <span>

namespace exception = qz::kel::exception;
namespace fd = qz::kel::fd;
using qz::kel::FlexData;
using qz::kel::NarrowString;
using qz::kel::Vector;

namespace hvdynam {
namespace {

[[noreturn]] void ThrowUnableToConvert()
{
    Throw(exception::UnableToConvert());
}

VarData EmptyVector()
{
    VarData vector;
    vector.Convert_(kVarDataVector);
    return vector;
}

class FlexReader {
public:
    FlexReader(const FlexData& flex, VoidAttributes attributes) noexcept
        : m_budget(flex.getPacketSize(), ThrowUnableToConvert), m_attributes(attributes)
    {
    }

    VarData Read(const FlexData& flex)
    {
        switch (flex.getType()) {
        case fd::kFD_Illegal:
        case fd::kFD_Empty:
        case fd::kFD_Null:
            return {};
        case fd::kFD_Void:
            return m_attributes != VoidAttributes::kDropped ? ReadAttributes(flex) : VarData();
        case fd::kFD_Bool:
        case fd::kFD_Bool16:
            return VarData::logical(flex.getBool());
        case fd::kFD_I1:
            return VarData::num(flex.getF64(), kVarDataInt8);
        case fd::kFD_I2:
            return VarData::num(flex.getF64(), kVarDataInt16);
        case fd::kFD_I4:
            return VarData::num(flex.getF64(), kVarDataInt32);
        case fd::kFD_UI1:
            return VarData::num(flex.getF64(), kVarDataUInt8);
        case fd::kFD_UI2:
            return VarData::num(flex.getF64(), kVarDataUInt16);
        case fd::kFD_UI4:
            return VarData::num(flex.getF64(), kVarDataUInt32);
        case fd::kFD_R4:
            return VarData::num(flex.getF64(), kVarDataFloat);
        case fd::kFD_I8:
            if (static_cast<__int128>(flex.getF64()) != flex.getI64())
                ThrowUnableToConvert();
            [[fallthrough]];
        case fd::kFD_R8:
            return VarData::num(flex.getF64());
        case fd::kFD_UI8: {
            VarData id;
            id.setID64(flex.getUI64());
            return id;
        }
        case fd::kFD_ASting:
            return flex.getAString();
        case fd::kFD_UString:
            return flex.getUnicode();
        case fd::kFD_Blob: {
            std::uint32_t length = 0;
            const char* const bytes = flex.getAString(length);
            return VarData(reinterpret_cast<const std::uint8_t*>(bytes), length);
        }
        case fd::kFD_Time:
            return VarData(flex.getTime());
        case fd::kFD_Flex: {
            const auto level = m_budget.Nest();
            return Read(flex.getFlexData());
        }
        case fd::kFD_Array:
        case fd::kFD_Cluster:
            return ReadElements(flex);
        default:
            ThrowUnableToConvert();
        }
    }

private:
    VarData ReadElements(const FlexData& flex)
    {
        m_budget.Spend(flex.getNumElts());
        Vector<FlexData> elements;
        if (flex.getType() == fd::kFD_Array)
            flex.getArrayElements(elements);
        else
            flex.getClusterElements(elements);

        // Each element of an array comes with a copy of the descriptor, which costs more than a value if it is long.
        constexpr std::uint32_t kBytesPerValue = 64;
        for (const FlexData& element : elements)
            m_budget.Spend(element.getMetaDataBuffer().length / kBytesPerValue);
        return elements.empty() ? EmptyVector() : ReadDimension(flex, 0, elements);
    }

    VarData ReadDimension(const FlexData& flex, std::uint32_t dimension, std::span<const FlexData> elements)
    {
        if (dimension == flex.getDims())
            return Read(elements.front());

        const auto level = m_budget.Nest();
        const std::uint32_t count = flex.getDimSize(dimension);
        const std::size_t stride = elements.size() / count;
        m_budget.Spend(1);
        VarData vector;
        for (std::uint32_t i = 0; i < count; ++i)
            vector.SetElement(i, ReadDimension(flex, dimension + 1, elements.subspan(i * stride, stride)));
        return vector;
    }

    /// Each attribute is taken from a value that has no other, since getAttribute searches from the first.
    VarData ReadAttributes(const FlexData& flex)
    {
        const auto level = m_budget.Nest();
        const qz::kel::BufferWrapper descriptor = flex.getMetaDataBuffer();
        const std::uint8_t* const type = fd::GetTypeFromMD(descriptor.begin(), descriptor.end());
        VarData entries = VarData::dict();
        for (const std::uint8_t* element = descriptor.begin(); element != type;) {
            const std::uint8_t* const next = fd::GetNextElt(element, type);
            const FlexData single = VoidWithPrefix({std::exchange(element, next), next});
            for (const NarrowString& name : single.getAttributeNames())
                AddEntry(entries, name, Read(single.getAttribute(name)));
        }
        return entries;
    }

    /// A second entry of one name would take the place of the first unnoticed.
    void AddEntry(VarData& entries, VarData key, VarData value) const
    {
        if (m_attributes == VoidAttributes::kWideKeys)
            key.Convert_(kVarDataUnicode);
        if (entries.hasKey(key))
            ThrowUnableToConvert();
        entries.setValue(std::move(key), std::move(value));
    }

    ReadBudget m_budget;
    VoidAttributes m_attributes;
};

} // namespace

std::optional<VarData> NativeValueOf(const FlexData& flex, VoidAttributes attributes)
{
    try {
        return FlexReader(flex, attributes).Read(flex);
    } catch (const exception::Exception&) {
        return std::nullopt;
    }
}

std::optional<VarData> NativeValueOf(const IVarDataGXVariant& variant)
{
    const std::uint16_t* descriptor = nullptr;
    const std::uint8_t* data = nullptr;
    std::uint32_t words = 0;
    std::uint32_t bytes = 0;
    variant.GetVariant(descriptor, words, data, bytes);
    for (const auto mode : {zep::kDictionaryAsCluster, zep::kDictionaryAsVariant}) {
        try {
            NarrowString label;
            return zep::GXVariantToVarData(descriptor, descriptor + words, data, data + bytes, mode, label, false);
        } catch (const exception::Exception&) {
            continue;
        }
    }
    return std::nullopt;
}

} // namespace hvdynam
