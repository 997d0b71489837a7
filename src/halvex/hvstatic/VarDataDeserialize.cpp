// Reading records. VarDataSerialize.cpp has their layout.

#include "halvex/hvstatic/ByteCursor.h"
#include "halvex/hvstatic/ReadBudget.h"
#include "halvex/hvstatic/VarData.h"
#include "halvex/hvstatic/WideUnits.h"
#include "qz/kel/exception/Exceptions.h"

using qz::kel::exception::DeserializationError;

namespace {

// Also handed to ByteReader and ReadBudget as their failure handler, so that damage found there
// arrives as the exception the entry points catch.
[[noreturn]] void ThrowDamaged()
{
    throw DeserializationError();
}

} // namespace

/// Every record takes at least the bytes of its kind word and no room is reserved for a count, so only the nesting
/// needs a limit.
class VarData::RecordReader {
public:
    RecordReader(ByteReader& in, bool compact) noexcept
        : m_in(in), m_budget(in.Remaining(), ThrowDamaged), m_compact(compact)
    {
    }

    VarData readRecord()
    {
        // The low half of the word picks the layout. The whole word goes on to fromBits, because a
        // numeric value has its subtype in bits 16 to 19.
        const auto word = m_in.ReadLE<std::uint32_t>();
        switch (static_cast<std::uint16_t>(word)) {
        case kVarDataNone:
        case kVarDataEmpty:
        case kVarDataBreak:
        case kVarDataPulse:
            // These kinds take 4 bytes in compact form and 12 otherwise, as the full form has a
            // payload even here.
            return fromBits(word, m_compact ? 0 : m_in.ReadLE<std::uint64_t>());
        case kVarDataLogical:
            // Any nonzero byte becomes 1, so a logical payload is 0 or 1 whatever the record held.
            return fromBits(word, m_in.ReadLE<std::uint8_t>() != 0);
        case kVarDataNumeric:
        case kVarDataTime:
        case kVarDataID64:
            return fromBits(word, m_in.ReadLE<std::uint64_t>());
        case kVarDataVoidPointer:
            // The compact form stores 32 bits of the address, which are widened with zeros.
            return fromBits(word, m_compact ? m_in.ReadLE<std::uint32_t>() : m_in.ReadLE<std::uint64_t>());
        case kVarDataAnsi: {
            const std::uint32_t count = readCount();
            return ansi(reinterpret_cast<const char*>(m_in.Take(count)), count);
        }
        case kVarDataUnicode: {
            const std::uint32_t count = readCount();
            // The count is in 16-bit units, not bytes, which is why Take is given the unit type.
            return WideUnits::Decode(m_in.Take<std::uint16_t>(count), count);
        }
        case kVarDataRaw: {
            const std::uint32_t count = readCount();
            return VarData(m_in.Take(count), count);
        }
        case kVarDataCell:
            return readCell();
        case kVarDataDict:
            return readDictionary();
        case kVarDataVector:
            return readVector();
        case kVarDataLegacyArray:
            skipLegacyArray();
            return {};
        case kVarDataAbsTime:
        case kVarDataRelTime:
            // Position is passed by reference, so the callee moves this reader past what it took.
            return adopt(word, NewVarDataYXTimeValue(qz::kel::DeserializeYXTimeValue(m_in.Position(), m_in.End())));
        case kVarDataGXVariant:
            return adopt(kVarDataGXVariant, DeserializeVarDataGXVariant(m_in.Position(), m_in.End()));
        case kVarDataFlexData:
            return deserializeFlexData(m_in.Position(), m_in.End());
        default:
            ThrowDamaged();
        }
    }

private:
    std::uint32_t readCount() { return m_in.ReadLE<std::uint32_t>(); }

    VarData readCell()
    {
        // Holds one level of nesting until the function returns. Cells, dictionaries and vectors
        // each take one, which bounds the recursion through readRecord.
        const auto level = m_budget.Nest();
        // Each number is read in its own statement, since the order in which function arguments
        // are evaluated is not fixed.
        const auto first = m_in.ReadLE<std::uint16_t>();
        const auto second = m_in.ReadLE<std::uint16_t>();
        return VarData(first, second, readRecord());
    }

    VarData readDictionary()
    {
        const auto level = m_budget.Nest();
        VarData entries = dict();
        for (std::uint32_t count = readCount(); count > 0; --count) {
            // The key comes first in the record, so it must be read before the call that reads the
            // value. An inflated count ends in an exception once the bytes run out.
            VarData key = readRecord();
            entries.setValue(std::move(key), readRecord());
        }
        return entries;
    }

    VarData readVector()
    {
        const auto level = m_budget.Nest();
        const std::uint32_t count = readCount();
        // Starts with null contents, so a count of 0 gives an empty vector. Each SetElement then
        // writes one past the end and lengthens it by one.
        VarData vector = fromBits(kVarDataVector, 0);
        for (std::uint32_t i = 0; i < count; ++i)
            vector.SetElement(i, readRecord());
        return vector;
    }

    /// Three counts, and as many bytes as their product.
    void skipLegacyArray()
    {
        // The product of two 32-bit counts fits into 64 bits, so only the third factor needs the
        // overflow check. A wrapped product could pass for a small size and put the reader in the
        // wrong place.
        std::uint64_t bytes = readCount();
        bytes *= readCount();
        if (__builtin_mul_overflow(bytes, readCount(), &bytes))
            ThrowDamaged();
        m_in.Take(bytes);
    }

    ByteReader& m_in;
    ReadBudget m_budget;
    bool m_compact;
};

void VarData::deserializeImpl(const std::uint8_t*& cursor, const std::uint8_t* end, bool compact)
{
    // The value and the cursor change only after the whole record was read, so damaged bytes leave
    // both as they were.
    ByteReader in(cursor, end, ThrowDamaged);
    *this = RecordReader(in, compact).readRecord();
    cursor = in.Position();
}

void VarData::deserializeWithSizeImpl(const std::uint8_t*& cursor, const std::uint8_t* end, bool compact)
{
    ByteReader in(cursor, end, ThrowDamaged);
    // Take returns the start of the record and moves `in` to its end, which then bounds the inner
    // read. The outer cursor goes to that end even if the record is shorter: with a size of 10 and
    // a compact logical of 5 bytes, it moves 14.
    const std::uint8_t* record = in.Take(in.ReadLE<std::uint32_t>());
    deserializeImpl(record, in.Position(), compact);
    cursor = in.Position();
}

// Reports damage by an exception of VarData's own, with `consumed` set to 0. On success `consumed`
// is the length of the one record read, which may be less than `size`.
VarData VarData::DeserializeWithoutSize(const std::uint8_t* data, std::uint32_t size, std::uint32_t& consumed,
                                        bool compact)
{
    VarData value;
    const std::uint8_t* cursor = data;
    try {
        value.deserializeImpl(cursor, data + size, compact);
    } catch (const DeserializationError&) {
        consumed = 0;
        throw DeserializationErrorException();
    }
    consumed = static_cast<std::uint32_t>(cursor - data);
    return value;
}

// Damage gives the empty value instead of an exception, and the cursor still moves past the record
// so that the caller can read the next.
VarData VarData::DeserializeWithSize(const std::uint8_t*& cursor, std::uint32_t size)
{
    VarData value;
    try {
        value.deserializeWithSizeImpl(cursor, cursor + size, true);
    } catch (const DeserializationError&) {
        constexpr std::size_t kPrefixSize = sizeof(std::uint32_t);
        // The failed read left the cursor on the size prefix, so the size can be read again. The
        // step is cut to `size`: a prefix claiming 100 in a buffer of 20 moves the cursor by 20,
        // not 104. With fewer than 4 bytes there is no prefix and the cursor stays.
        if (size >= kPrefixSize)
            cursor += std::min<std::size_t>(kPrefixSize + qz::LoadLE<std::uint32_t>(cursor), size);
    }
    return value;
}

tYXTimeValue qz::kel::DeserializeYXTimeValue(const std::uint8_t*& cursor, const std::uint8_t* end)
{
    ByteReader in(cursor, end, ThrowDamaged);
    const auto time = in.ReadLE<tYXTimeValue>();
    // Reached only if the read succeeded, so a short buffer leaves the caller's cursor alone.
    cursor = in.Position();
    return time;
}
