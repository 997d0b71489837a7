// Sizing and writing records. The payload that follows the kind word:
//
//   logical                       1 byte
//   numeric, time, 64-bit ID      8 bytes
//   void pointer                  4 bytes in the compact form, 8 in the full one
//   none, empty, break, pulse     nothing in the compact form, 8 bytes in the full one
//   narrow string, raw            u32 count, bytes
//   wide string                   u32 count, 16-bit units
//   cell                          u16, u16, record
//   dictionary                    u32 count, a key record and a value record for each entry
//   vector                        u32 count, records
//   absolute and relative time    u64 fraction, i64 seconds
//   host variant, flex data       the form that the value library gives them

#include "halvex/hvstatic/ByteCursor.h"
#include "halvex/hvstatic/VarData.h"
#include "halvex/hvstatic/WideUnits.h"
#include "qz/kel/SafeInteger.h"
#include "qz/kel/osdep/ReleaseAssert.h"

namespace exception = qz::kel::exception;
using qz::kel::SafeUInt32;

namespace {

/// The size of a kind word, a count or a length prefix.
constexpr std::uint32_t kFieldSize = sizeof(std::uint32_t);

[[noreturn]] void ThrowBufferOverflow()
{
    throw exception::BufferOverflow();
}

/// Stands in for a ByteWriter to learn how much would be written. Throws OutOfRange beyond 32 bits.
struct ByteCounter {
    template <class T>
    void WriteLE(T)
    {
        size += sizeof(T);
    }

    void WriteBytes(const void*, std::size_t count) { size += count; }

    SafeUInt32 size;
};

template <class Contents>
void WriteOwnForm(const Contents* contents, ByteCounter& out, bool compact)
{
    out.size += contents->SerializationSize(compact);
}

template <class Contents>
void WriteOwnForm(const Contents* contents, ByteWriter& out, bool compact)
{
    contents->Serialize(out.Position(), out.End(), compact);
}

template <class Output>
void WriteCounted(const void* bytes, std::uint32_t count, Output& out)
{
    out.WriteLE(count);
    out.WriteBytes(bytes, count);
}

template <class Output>
void WriteWideText(std::wstring_view text, Output& out)
{
    SafeUInt32 units;
    WideUnits::Encode(text, [&](std::uint16_t) { units += 1; });
    out.WriteLE(static_cast<std::uint32_t>(units));
    WideUnits::Encode(text, [&](std::uint16_t unit) { out.WriteLE(unit); });
}

template <class Compute>
std::uint32_t SizeOrZero(Compute compute)
{
    try {
        return compute();
    } catch (const exception::OutOfRange&) {
        qz::kel::osdep::OutputReleaseAssertion("false",
                                               "VarData size exceeds 2^32-1 bytes. The value cannot be serialized.",
                                               "halvex/hvstatic/vardata", __LINE__);
        return 0;
    }
}

/// Grows the buffer once and has `write` fill the new bytes in place. A failure leaves the buffer as it was.
template <class Write>
void Append(qz::kel::AutoBuffer& buffer, std::uint32_t size, Write write)
{
    const std::uint32_t oldLength = buffer.Len();
    buffer.Skip(size);
    try {
        std::uint8_t* cursor = buffer.Data() + oldLength;
        write(cursor, cursor + size);
    } catch (const exception::BufferOverflow&) {
        buffer.UnAppend(size);
    } catch (...) {
        buffer.UnAppend(size);
        throw;
    }
}

} // namespace

/// One walk serves for sizing and for writing, so that the two cannot disagree.
template <class Output>
class VarData::RecordWriter {
public:
    RecordWriter(Output& out, bool compact) noexcept : m_out(out), m_compact(compact) {}

    void writeRecord(const VarData& value)
    {
        m_out.WriteLE(isCarried(value.kind()) ? value.m_kind : std::uint32_t{kVarDataEmpty});
        writePayload(value);
    }

    void writePayload(const VarData& value)
    {
        switch (value.kind()) {
        case kVarDataLogical:
            return m_out.WriteLE(static_cast<std::uint8_t>(value.m_payload));
        case kVarDataVoidPointer:
            if (m_compact)
                return m_out.WriteLE(static_cast<std::uint32_t>(value.m_payload));
            [[fallthrough]];
        case kVarDataNumeric:
        case kVarDataTime:
        case kVarDataID64:
            return m_out.WriteLE(value.m_payload);
        case kVarDataAnsi:
            return WriteCounted(value.contents() ? value.getIAnsi()->GetText() : "", value.GetLength(), m_out);
        case kVarDataUnicode:
            return WriteWideText({value.contents() ? value.getIUnicode()->GetText() : L"", value.GetLength()}, m_out);
        case kVarDataRaw:
            return WriteCounted(value.GetRaw(), value.GetLength(), m_out);
        case kVarDataCell:
            return writeCell(value);
        case kVarDataDict:
            return writeDictionary(value);
        case kVarDataVector:
            return writeVector(value);
        case kVarDataAbsTime:
        case kVarDataRelTime:
            return m_out.WriteLE(value.getIYXTimeValue()->GetTimeValue());
        case kVarDataGXVariant:
            return WriteOwnForm(value.getIGXVariant(), m_out, m_compact);
        case kVarDataFlexData:
            return WriteOwnForm(value.getIFlexData(), m_out, m_compact);
        default:
            if (!m_compact)
                m_out.WriteLE(value.contents() ? 0 : value.m_payload);
        }
    }

private:
    static bool isCarried(VarDataKind code) noexcept
    {
        static constexpr VarDataKind kCarried[] = {
            kVarDataNone,    kVarDataEmpty,     kVarDataLogical,     kVarDataNumeric, kVarDataTime,
            kVarDataBreak,   kVarDataPulse,     kVarDataVoidPointer, kVarDataID64,    kVarDataAnsi,
            kVarDataUnicode, kVarDataRaw,       kVarDataCell,        kVarDataDict,    kVarDataAbsTime,
            kVarDataRelTime, kVarDataGXVariant, kVarDataFlexData,    kVarDataVector,
        };
        return std::ranges::find(kCarried, code) != std::end(kCarried);
    }

    void writeCell(const VarData& cell)
    {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        VarData value;
        cell.GetCell(first, second, value);
        m_out.WriteLE(first);
        m_out.WriteLE(second);
        writeRecord(value);
    }

    void writeDictionary(const VarData& entries)
    {
        m_out.WriteLE(entries.GetLength());
        for (const auto& [key, value] : entries) {
            writeRecord(key);
            writeRecord(value);
        }
    }

    void writeVector(const VarData& vector)
    {
        const std::uint32_t count = vector.GetLength();
        m_out.WriteLE(count);
        for (std::uint32_t i = 0; i < count; ++i)
            writeRecord(vector.GetElement(i));
    }

    Output& m_out;
    bool m_compact;
};

std::uint32_t VarData::valueSerializationSizeImpl(bool compact) const
{
    ByteCounter counter;
    RecordWriter<ByteCounter>(counter, compact).writePayload(*this);
    return counter.size;
}

std::uint32_t VarData::valueSerializationSize() const
{
    return SizeOrZero([&] { return valueSerializationSizeImpl(true); });
}

std::uint32_t VarData::serializationSizeImpl(bool compact) const
{
    return SizeOrZero([&] { return SafeUInt32(valueSerializationSizeImpl(compact)) + 2 * kFieldSize; });
}

void VarData::serializeImpl(std::uint8_t*& cursor, const std::uint8_t* end, std::uint32_t size, bool compact) const
{
    ByteWriter out(cursor, end, ThrowBufferOverflow);
    out.CheckLength(size);
    RecordWriter<ByteWriter>(out, compact).writeRecord(*this);
    cursor = out.Position();
}

void VarData::serializeWithSizeImpl(std::uint8_t*& cursor, const std::uint8_t* end, std::uint32_t size,
                                    bool compact) const
{
    if (size < kFieldSize)
        ThrowBufferOverflow();
    ByteWriter out(cursor, end, ThrowBufferOverflow);
    out.CheckLength(size);
    out.WriteLE(size - kFieldSize);
    serializeImpl(out.Position(), end, size - kFieldSize, compact);
    cursor = out.Position();
}

void VarData::SerializeWithoutSize(qz::kel::AutoBuffer& buffer, bool compact) const
{
    if (const std::uint32_t withPrefix = serializationSizeImpl(compact)) {
        const std::uint32_t size = withPrefix - kFieldSize;
        Append(buffer, size, [&](auto& cursor, auto end) { serializeImpl(cursor, end, size, compact); });
    }
}

void VarData::SerializeWithSize(qz::kel::AutoBuffer& buffer) const
{
    if (const std::uint32_t size = serializationSizeImpl(true))
        Append(buffer, size, [&](auto& cursor, auto end) { serializeWithSizeImpl(cursor, end, size, true); });
}

void qz::kel::SerializeYXTimeValue(const tYXTimeValue& time, std::uint8_t*& cursor, const std::uint8_t* end)
{
    ByteWriter out(cursor, end, ThrowBufferOverflow);
    out.WriteLE(time);
    cursor = out.Position();
}
