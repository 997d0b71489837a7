#include "halvex/hvdynam/NativeValue.h"
#include "halvex/hvstatic/Narrowing.h"
#include "qz/kel/exception/Exceptions.h"

#include <algorithm>
#include <span>

namespace fd = qz::kel::fd;
using qz::kel::FlexData;
using qz::kel::Vector;
using qz::kel::exception::UnableToConvert;

namespace hvdynam {
namespace {

FlexData BlobOf(const VarData& raw)
{
    const std::uint32_t length = raw.GetLength();
    FlexData blob(reinterpret_cast<const char*>(raw.GetRaw()), length);
    // A blob is laid out as a string is; only the code after the packet's length differs.
    qz::StoreLE<std::uint16_t>(blob.begin() + sizeof(std::uint32_t), fd::kFD_Blob);
    return blob;
}

FlexData ClusterOf(const VarData& cell)
{
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    VarData value;
    cell.GetCell(first, second, value);
    return FlexData(Vector<FlexData>{FlexData(first), FlexData(second), FlexDataOf(value)});
}

FlexData AttributesOf(const VarData& dictionary)
{
    FlexData flex;
    flex.setVoid();
    for (const auto& [key, value] : dictionary) {
        VarData text = key;
        text.Convert_(kVarDataAnsi);
        const qz::kel::NarrowString name = text.getAnsiString();
        if (flex.hasAttribute(name))
            Throw(UnableToConvert());
        flex.setAttribute(name, FlexDataOf(value));
    }
    return flex;
}

/// Empty for anything but an array.
FlexData::Dims DimsOf(const FlexData& flex)
{
    FlexData::Dims dims;
    if (flex.getType() == fd::kFD_Array) {
        for (std::uint32_t i = 0; i < flex.getDims(); ++i)
            dims.push_back(flex.getDimSize(i));
    }
    return dims;
}

bool AreAlike(const FlexData& left, const FlexData& right)
{
    const auto descriptorOf = [](const FlexData& flex) {
        const qz::kel::BufferWrapper descriptor = flex.getMetaDataBuffer();
        return std::span(descriptor.data, descriptor.length);
    };
    return std::ranges::equal(descriptorOf(left), descriptorOf(right)) && DimsOf(left) == DimsOf(right);
}

/// An array cannot hold arrays; it has one more dimension than they have instead.
FlexData StackArrays(const Vector<FlexData>& rows)
{
    FlexData::Dims dims{rows.size()};
    for (const std::uint32_t size : DimsOf(rows[0]))
        dims.push_back(size);
    Vector<FlexData> all;
    Vector<FlexData> elements;
    for (const FlexData& row : rows) {
        row.getArrayElements(elements);
        for (FlexData& element : elements)
            all.push_back(std::move(element));
    }
    return all.empty() ? FlexData(rows) : FlexData(dims, all);
}

FlexData SequenceOf(const VarData& vector)
{
    const std::uint32_t count = vector.GetLength();
    if (count == 0)
        return FlexData(fd::kFD_R8, {0}, nullptr, nullptr);

    Vector<FlexData> elements;
    elements.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        elements.push_back(FlexDataOf(vector.GetElement(i)));

    if (!std::ranges::all_of(elements, [&](const FlexData& element) { return AreAlike(element, elements[0]); }))
        return FlexData(elements);
    return elements[0].getType() == fd::kFD_Array ? StackArrays(elements) : FlexData(FlexData::Dims{count}, elements);
}

} // namespace

FlexData FlexDataOf(const VarData& value)
{
    FlexData flex;
    std::uint64_t bits = 0;
    switch (value.kind()) {
    case kVarDataLogical:
        return FlexData(static_cast<bool>(value));
    case kVarDataNumeric:
        if (VisitAsSubtype(static_cast<double>(value), value.subtype(), [&](auto number) { flex = FlexData(number); }))
            return flex;
        [[fallthrough]];
    case kVarDataRelTime:
        return FlexData(static_cast<double>(value));
    case kVarDataTime:
        value.GetFILETIME(bits);
        return FlexData(Time64ToAbsTime(bits));
    case kVarDataID64:
        value.getID64(bits);
        return FlexData(bits);
    case kVarDataAnsi:
        return FlexData(value.getAnsiString());
    case kVarDataUnicode:
        return FlexData(value.getString());
    case kVarDataRaw:
        return BlobOf(value);
    case kVarDataCell:
        return ClusterOf(value);
    case kVarDataDict:
        return AttributesOf(value);
    case kVarDataVector:
        return SequenceOf(value);
    case kVarDataAbsTime:
        return FlexData(value.getIYXTimeValue()->GetAbsTime());
    case kVarDataGXVariant:
        if (const auto native = NativeValueOf(*value.getIGXVariant()))
            return FlexDataOf(*native);
        Throw(UnableToConvert());
    case kVarDataVoidPointer:
        Throw(UnableToConvert());
    case kVarDataFlexData:
        if (value.getFlexData().begin())
            return value.getFlexData();
        [[fallthrough]];
    default:
        flex.setEmpty();
        return flex;
    }
}

} // namespace hvdynam
