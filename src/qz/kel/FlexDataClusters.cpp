#include "qz/kel/FlexData.h"
#include "qz/kel/fdShape.h"
#include "qz/kel/fdWriter.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qz::kel {

using namespace fd;

namespace {

constexpr std::uint32_t kMaxClusterElements = std::numeric_limits<std::uint16_t>::max();

std::vector<std::uint8_t> DescribeCluster(const Vector<FlexType>& types)
{
    std::vector<std::uint8_t> descriptor(kCompoundHeaderSize + kBarePacketSize * types.size());
    Writer writer(descriptor.data(), descriptor.data() + descriptor.size());
    writer.put(kFD_Cluster, static_cast<std::uint16_t>(types.size()));
    for (const FlexType type : types)
        writer.put(kBarePacketSize, type);
    return descriptor;
}

void PutRecord(Writer& writer, const Vector<FlexType>& types, const std::uint8_t* record)
{
    for (const FlexType type : types) {
        const std::uint32_t width = GetDataSize(type);
        if (type == kFD_Bool)
            writer.put(PacketBool(*record != 0));
        else
            writer.putBytes({record, width});
        writer.pad(width);
        record += width;
    }
}

} // namespace

void fd::CopyAndAdvanceClusterElement(const std::uint8_t*& descCursor, const std::uint8_t*& dataCursor,
                                      const std::uint8_t* end, FlexData* out)
{
    const std::uint8_t* nextDesc = GetNextFD(descCursor, end);
    const Shape shape = Shape::ofPacket(descCursor, end, 1);
    const std::uint32_t size = dataCursor == end ? 0 : shape.measure(dataCursor, end);
    const std::uint8_t* nextData = Advance(dataCursor, end, RoundUpToEven(size));
    if (out)
        out->buildPacketFromComponents({GetMD(descCursor, nextDesc), nextDesc}, {dataCursor, nextData});
    descCursor = nextDesc;
    dataCursor = nextData;
}

FlexData::FlexData(const Vector<FlexData>& clusterElements) : FlexData()
{
    setClusterElements(clusterElements);
}

FlexData::FlexData(const Vector<FlexType>& types, const Vector<BufferWrapper>& records) : FlexData()
{
    setFixedSizeClusterArrayElements(types, records);
}

void FlexData::setClusterElements(const Vector<FlexData>& elements)
{
    if (isIn(elements))
        return setThroughCopy([&](FlexData& copy) { copy.setClusterElements(elements); });
    if (elements.empty() || elements.size() > kMaxClusterElements)
        Throw(exception::InvalidArgument());

    SafeUInt32 typeSize = kCompoundHeaderSize;
    SafeUInt32 dataSize;
    for (const FlexData& element : elements) {
        if (element.type() == kFD_Illegal)
            Throw(exception::InvalidArgument());
        element.requireRoomBelow(1);
        typeSize += kLengthSize + element.descriptor().size();
        dataSize += RoundUpToEven(element.m_dataSize);
    }

    Writer writer = reshape(typeSize, dataSize);
    writer.put(kFD_Cluster, static_cast<std::uint16_t>(elements.size()));
    for (const FlexData& element : elements)
        writer.putTypePacket(element.descriptor());
    for (const FlexData& element : elements) {
        writer.putBytes(element.data());
        writer.pad(element.m_dataSize);
    }
}

void FlexData::getClusterElements(Vector<FlexData>& out) const
{
    requireType(kFD_Cluster);
    if (isIn(out))
        return FlexData(*this).getClusterElements(out);

    out.resize(GetNumClustElts(m_type, m_data), FlexData());
    const std::uint8_t* descCursor = GetFirstClustElt(m_type, m_data);
    const std::uint8_t* dataCursor = m_data;
    for (FlexData& element : out)
        CopyAndAdvanceClusterElement(descCursor, dataCursor, packetEnd(), &element);
}

void FlexData::getClusterElement(std::uint32_t index, FlexData& out) const
{
    requireType(kFD_Cluster);
    if (index >= GetNumClustElts(m_type, m_data))
        Throw(exception::OutOfRange());

    const std::uint8_t* descCursor = GetFirstClustElt(m_type, m_data);
    const std::uint8_t* dataCursor = m_data;
    for (std::uint32_t i = 0; i <= index; ++i)
        CopyAndAdvanceClusterElement(descCursor, dataCursor, packetEnd(), i == index ? &out : nullptr);
}

void FlexData::setFixedSizeClusterArrayElements(const Vector<FlexType>& types, const Vector<BufferWrapper>& records)
{
    if (std::any_of(records.begin(), records.end(), [&](const BufferWrapper& record) { return owns(record.data); }))
        return setThroughCopy([&](FlexData& copy) { copy.setFixedSizeClusterArrayElements(types, records); });
    if (types.size() > kMaxClusterElements)
        Throw(exception::InvalidArgument2("Cluster has too many elements.  Max elements is 2^16."));

    SafeUInt32 packedSize;
    SafeUInt32 paddedSize;
    for (const FlexType type : types) {
        if (!IsFixedSize(type))
            Throw(exception::InvalidArgument2("Invalid cluster element type.  Each type must be fixed size."));
        packedSize += GetDataSize(type);
        paddedSize += RoundUpToEven(GetDataSize(type));
    }
    for (const BufferWrapper& record : records) {
        if (record.length != packedSize)
            Throw(exception::InvalidArgument2("Invalid size of an array element"));
    }

    Dims dims;
    dims.push_back(records.size());
    Writer writer = reshapeAsArray(DescribeCluster(types), dims, paddedSize * records.size());
    for (const BufferWrapper& record : records)
        PutRecord(writer, types, record.data);
}

} // namespace qz::kel
