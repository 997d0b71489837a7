#include "halvex/hvdynam/NativeValue.h"
#include "halvex/hvstatic/Narrowing.h"
#include "qz/kel/exception/Exceptions.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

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

/// Each entry is flattened alone and the results are joined, since setAttribute takes time for every attribute that
/// is already there. They are joined in the order that it would give, the last in front.
FlexData AttributesOf(const VarData& dictionary)
{
    std::set<std::string> names;
    std::vector<std::uint8_t> attributes;
    for (auto entry = dictionary.end(), first = dictionary.begin(); entry != first;) {
        --entry;
        VarData text = entry.key();
        text.Convert_(kVarDataAnsi);
        const qz::kel::NarrowString name = text.getAnsiString();
        if (!names.emplace(name.view()).second)
            Throw(UnableToConvert());

        FlexData single;
        single.setAttribute(name, FlexDataOf(entry.value()));
        const qz::kel::BufferWrapper attributeAndType = single.getMetaDataBuffer();
        attributes.insert(attributes.end(), attributeAndType.begin(), attributeAndType.end() - sizeof(fd::FlexType));
    }
    return VoidWithPrefix({attributes.data(), attributes.size()});
}

/// An array cannot hold arrays; it has one more dimension than they have instead. So vectors inside vectors are
/// gathered first, and flattened once it is known how many dimensions they make.
struct Grid {
    std::vector<std::uint32_t> sizes; ///< Innermost first; none for a single value.
    Vector<FlexData> elements;        ///< At least one, all with the same descriptor.

    bool StacksOn(const Grid& other) const
    {
        return sizes == other.sizes && elements[0].getType() != fd::kFD_Array &&
               elements[0].getMetaDataBuffer() == other.elements[0].getMetaDataBuffer();
    }

    FlexData Flatten() &&
    {
        if (sizes.empty())
            return std::move(elements[0]);
        FlexData::Dims dims;
        std::for_each(sizes.rbegin(), sizes.rend(), [&](std::uint32_t size) { dims.push_back(size); });
        return FlexData(dims, elements);
    }
};

Grid Single(FlexData flex)
{
    Grid grid;
    grid.elements.push_back(std::move(flex));
    return grid;
}

Grid Stack(std::vector<Grid> rows)
{
    Grid grid = std::move(rows[0]);
    grid.sizes.push_back(static_cast<std::uint32_t>(rows.size()));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        for (FlexData& element : rows[i].elements)
            grid.elements.push_back(std::move(element));
    }
    return grid;
}

/// A cluster. Where that cannot count them, an array in which each is a nested packet with a type of its own.
FlexData Mixture(std::vector<Grid> rows)
{
    Vector<FlexData> members;
    for (Grid& row : rows)
        members.push_back(std::move(row).Flatten());
    if (members.size() <= std::numeric_limits<std::uint16_t>::max())
        return FlexData(members);

    for (FlexData& member : members)
        member.setFlexData(std::exchange(member, FlexData()));
    return FlexData(FlexData::Dims{members.size()}, members);
}

Grid GridOf(const VarData& value)
{
    if (value.kind() != kVarDataVector)
        return Single(FlexDataOf(value));
    const std::uint32_t count = value.GetLength();
    if (count == 0)
        return Single(FlexData(fd::kFD_R8, {0}, nullptr, nullptr));

    std::vector<Grid> rows;
    rows.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        rows.push_back(GridOf(value.GetElement(i)));
    const bool isRegular = std::ranges::all_of(rows, [&](const Grid& row) { return row.StacksOn(rows[0]); });
    return isRegular ? Stack(std::move(rows)) : Single(Mixture(std::move(rows)));
}

} // namespace

FlexData VoidWithPrefix(const qz::kel::BufferWrapper& prefix)
{
    std::vector<std::uint8_t> descriptor(prefix.length + sizeof(fd::FlexType));
    qz::StoreLE(std::copy(prefix.begin(), prefix.end(), descriptor.data()), fd::kFD_Void);
    FlexData flex;
    flex.buildPacketFromComponents({descriptor.data(), descriptor.size()}, {});
    return flex;
}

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
        return GridOf(value).Flatten();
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
