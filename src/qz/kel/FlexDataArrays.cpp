#include "qz/kel/FlexData.h"
#include "qz/kel/fdNumbers.h"
#include "qz/kel/fdShape.h"
#include "qz/kel/fdWriter.h"

#include <algorithm>
#include <array>
#include <bit>

namespace qz::kel {

using namespace fd;

namespace {

// Splitting an array gives every element a copy of the descriptor, and an element may have few data or none, so a
// small packet can claim a great deal of memory that way. This is the most that one split may take: each value with
// its packet.
constexpr std::uint64_t kMaxSplitBytes = 256 << 20;

struct ArrayHeader {
    explicit ArrayHeader(const FlexData::Dims& dims)
    {
        if (dims.size() > kMaxDims)
            Throw(exception::InvalidArgument());
        ProcessArrayDimsVector(dims, dimCount, dimsBytes, count);
    }

    std::uint16_t dimCount = 0;
    std::uint32_t dimsBytes = 0;
    std::uint32_t count = 0;
};

void RequireCount(const FlexData::Dims& dims, std::uint32_t count)
{
    if (ArrayHeader(dims).count != count)
        Throw(exception::InvalidArgument());
}

} // namespace

FlexData::FlexData(FlexType type, const Dims& dims, const void* begin, const void* end) : FlexData()
{
    setScalarArray(type, dims, begin, end);
}

FlexData::FlexData(const Dims& dims, const Vector<NarrowString>& strings) : FlexData()
{
    setAStringArray(dims, strings);
}

FlexData::FlexData(const Dims& dims, const Vector<WideString>& strings) : FlexData()
{
    setStringArray(dims, strings);
}

FlexData::FlexData(const Dims& dims, const Vector<AbsTime>& times) : FlexData()
{
    setTimeArray(dims, times);
}

FlexData::FlexData(const Dims& dims, const Vector<FlexData>& elements) : FlexData()
{
    setArray(dims, elements);
}

std::uint16_t FlexData::getDims() const
{
    if (type() == kFD_Cluster)
        return 1;
    requireType(kFD_Array);
    return GetArrayDims(m_type, m_data);
}

std::uint32_t FlexData::getDimSize(std::uint32_t index) const
{
    if (index >= getDims())
        return 0;
    if (type() == kFD_Cluster)
        return GetNumClustElts(m_type, m_data);
    return Peek<std::uint32_t>(m_data, packetEnd(), index * kLengthSize);
}

std::uint32_t FlexData::getNumElts() const
{
    const std::uint16_t dimCount = getDims();
    return dimCount <= 1 ? getDimSize(0) : GetArrayCount(dimCount, m_data, packetEnd());
}

int FlexData::getArrayElementType() const
{
    requireType(kFD_Array);
    return Peek<std::int16_t>(GetTypeFromPacket(GetArrayPacket(m_type, m_data), m_data), m_data);
}

const std::uint8_t* FlexData::firstElement() const
{
    return Advance(m_data, packetEnd(), getDims() * kLengthSize);
}

Writer FlexData::reshapeAsArray(std::span<const std::uint8_t> elementDescriptor, const Dims& dims,
                                SafeUInt32 elementBytes)
{
    const ArrayHeader header(dims);
    Writer writer =
        reshape(kCompoundHeaderSize + kLengthSize + elementDescriptor.size(), elementBytes + header.dimsBytes);
    writer.put(kFD_Array, header.dimCount);
    writer.putTypePacket(elementDescriptor);
    WriteArrayDimsVector(dims, writer.take(header.dimsBytes), packetEnd());
    return writer;
}

Writer FlexData::reshapeAsArray(FlexType elementType, const Dims& dims, SafeUInt32 elementBytes)
{
    return reshapeAsArray(std::bit_cast<std::array<std::uint8_t, kWordSize>>(elementType), dims, elementBytes);
}

void FlexData::setScalarArray(FlexType type, const Dims& dims, const void* begin, const void* end)
{
    if (owns(begin))
        return setThroughCopy([&](FlexData& copy) { copy.setScalarArray(type, dims, begin, end); });
    if (end < begin)
        Throw(exception::InvalidArgument());
    const std::uint32_t count = ArrayHeader(dims).count;
    const std::uint32_t size = GetDataSize(type) * count;
    if (BytesLeft(begin, end) < size || (type != kFD_Bool && !Numbers::contains(type)))
        Throw(exception::InvalidArgument());

    std::uint8_t* elements = reshapeAsArray(type, dims, size).take(size);
    if (type == kFD_Bool)
        CopyBooleanArray(count, static_cast<const std::uint8_t*>(begin), elements, true);
    else
        TransformArray(count, type, kCallerOrder, begin, type, kPacketOrder, elements);
}

void FlexData::getScalarArray(FlexType dstType, void* dst, const void* dstEnd) const
{
    if (dst > dstEnd || dstType < kFD_I1 || !IsFixedSize(dstType))
        Throw(exception::InvalidArgument());
    const auto srcType = static_cast<FlexType>(getArrayElementType());
    if (!IsFixedSize(srcType))
        Throw(exception::InvalidArgument());

    const std::uint8_t* elements = firstElement();
    const std::uint32_t count = getNumElts();
    const std::uint64_t srcWidth = GetDataSize(srcType);
    const std::uint64_t dstWidth = GetDataSize(dstType);
    Skip(elements, packetEnd(), count * srcWidth);
    if (BytesLeft(dst, dstEnd) < count * dstWidth)
        Throw(exception::InvalidArgument());

    if (srcType == kFD_Bool && dstType == kFD_Bool)
        CopyBooleanArray(count, elements, static_cast<std::uint8_t*>(dst), false);
    else
        TransformArray(count, srcType, kPacketOrder, elements, dstType, kCallerOrder, dst);
}

template <class String>
void FlexData::setStrings(FlexType elementType, const Dims& dims, const Vector<String>& strings)
{
    RequireCount(dims, strings.size());
    SafeUInt32 size;
    for (const String& text : strings)
        size += StringSerializationSize(text);

    Writer writer = reshapeAsArray(elementType, dims, size);
    for (const String& text : strings)
        writer.putString(text);
}

template <class String>
void FlexData::appendStrings(Vector<String>& out) const
{
    const int elementType = getArrayElementType();
    if (elementType != kFD_ASting && elementType != kFD_UString)
        Throw(exception::InvalidArgument());

    const std::uint8_t* end = packetEnd();
    const std::uint8_t* cursor = firstElement();
    for (std::uint32_t count = getNumElts(); count > 0; --count) {
        const auto length = Peek<std::uint32_t>(cursor, end);
        const std::uint8_t* text = cursor + kLengthSize;
        if (elementType == kFD_ASting) {
            cursor = Advance(text, end, std::uint64_t{length} + length % 2);
            out.push_back(NarrowString(reinterpret_cast<const char*>(text), length));
        } else {
            cursor = Advance(text, end, length * sizeof(std::uint16_t));
            out.push_back(GetUtf16(text, end, length));
        }
    }
}

void FlexData::setStringArray(const Dims& dims, const Vector<WideString>& strings)
{
    setStrings(kFD_UString, dims, strings);
}

void FlexData::setAStringArray(const Dims& dims, const Vector<NarrowString>& strings)
{
    setStrings(kFD_ASting, dims, strings);
}

void FlexData::getStringArray(Vector<WideString>& out) const
{
    appendStrings(out);
}

void FlexData::getAStringArray(Vector<NarrowString>& out) const
{
    appendStrings(out);
}

void FlexData::setTimeArray(const Dims& dims, const Vector<AbsTime>& times)
{
    RequireCount(dims, times.size());
    Writer writer = reshapeAsArray(kFD_Time, dims, SafeUInt32(times.size()) * kTimeSize);
    for (const AbsTime& time : times)
        writer.put(time);
}

void FlexData::getTimeArray(Vector<AbsTime>& out) const
{
    if (getArrayElementType() != kFD_Time)
        Throw(exception::InvalidArgument());
    const std::uint8_t* cursor = firstElement();
    const std::uint8_t* end = Advance(cursor, packetEnd(), std::uint64_t{getNumElts()} * kTimeSize);
    for (; cursor != end; cursor += kTimeSize)
        out.push_back(GetTime(cursor, end, kPacketOrder));
}

void FlexData::setArray(const Dims& dims, const Vector<FlexData>& elements)
{
    if (isIn(elements))
        return setThroughCopy([&](FlexData& copy) { copy.setArray(dims, elements); });
    RequireCount(dims, elements.size());
    if (elements.empty() || elements[0].type() == kFD_Illegal || elements[0].type() == kFD_Array)
        Throw(exception::InvalidArgument());

    const auto shared = elements[0].descriptor();
    const bool isPacked = GetDataSize(elements[0].type()) == 1;
    SafeUInt32 size;
    for (const FlexData& element : elements) {
        const auto own = element.descriptor();
        if (!std::equal(own.begin(), own.end(), shared.begin(), shared.end()))
            Throw(exception::InvalidArgument());
        element.requireRoomBelow(1);
        size += isPacked ? SafeUInt32(Skip(element.m_data, element.packetEnd(), 1)) : RoundUpToEven(element.m_dataSize);
    }

    Writer writer = reshapeAsArray(shared, dims, size);
    for (const FlexData& element : elements) {
        if (isPacked) {
            writer.put(*element.m_data);
        } else {
            writer.putBytes(element.data());
            writer.pad(element.m_dataSize);
        }
    }
}

void FlexData::getArrayElements(Vector<FlexData>& out) const
{
    if (type() != kFD_Array)
        Throw(exception::InvalidArgument2("Not an array FlexData"));
    if (isIn(out))
        return FlexData(*this).getArrayElements(out);

    const std::uint8_t* packet = GetArrayPacket(m_type, m_data);
    const Shape shape = Shape::ofPacket(packet, m_data, 1);
    const BufferWrapper elementDescriptor(GetMD(packet, m_data), m_data);
    const std::uint32_t count = getNumElts();

    // What the values take without their data comes first, so that a count of elements without data, which nothing
    // bears out or refutes, is refused at once.
    const std::uint64_t emptySize = sizeof(FlexData) + kLengthSize + elementDescriptor.length;
    if (count > kMaxSplitBytes / emptySize)
        Throw(exception::OutOfRange());

    const auto forEachElement = [&](auto visit) {
        const std::uint8_t* cursor = firstElement();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* next = Advance(cursor, packetEnd(), shape.measureElement(cursor, packetEnd()));
            visit(i, BufferWrapper(std::exchange(cursor, next), next));
        }
    };
    // A dry run finds a count that the data do not bear out, and values too large to hold, before anything is
    // allocated for them.
    std::uint64_t size = 0;
    forEachElement([&](std::uint32_t, const BufferWrapper& bytes) {
        const std::uint64_t valueSize = emptySize + bytes.length;
        size += valueSize + valueSize % 2;
        if (size > kMaxSplitBytes)
            Throw(exception::OutOfRange());
    });
    out.resize(count, FlexData());
    forEachElement([&](std::uint32_t i, const BufferWrapper& bytes) {
        out[i].buildPacketFromComponents(elementDescriptor, bytes);
    });
}

} // namespace qz::kel
