#include "qz/kel/fd.h"
#include "qz/kel/osdep/SerializeUtf16.h"

namespace qz::kel::fd {

static_assert(sizeof(AbsTime) == kTimeSize, "a time lies in a packet as it does in memory");

SafeUInt32 StringSerializationSize(const NarrowString& text)
{
    return RoundUpToEven(text.size()) + kLengthSize;
}

SafeUInt32 StringSerializationSize(const WideString& text)
{
    return SafeUInt32(osdep::SerializeUtf16::GetUtf16SerializationSize(text)) + kLengthSize;
}

std::uint32_t CopyStringToPacket(std::uint8_t* dst, const std::uint8_t* end, const char* chars, std::uint32_t count)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chars);
    SafeUInt32 size = SetVal(dst, count, end);
    size += MemCpy(dst + size, end, bytes, bytes + count, count);
    if (count % 2 != 0)
        size += SetVal<std::uint8_t>(dst + size, 0, end);
    return size;
}

std::uint32_t CopyStringToPacket(std::uint8_t* dst, const std::uint8_t* end, const NarrowString& text)
{
    return CopyStringToPacket(dst, end, text.begin(), text.size());
}

std::uint32_t CopyStringToPacket(std::uint8_t* dst, const std::uint8_t* end, const WideString& text)
{
    const std::uint32_t textSize = osdep::SerializeUtf16::GetUtf16SerializationSize(text);
    const std::uint32_t count = textSize / sizeof(std::uint16_t);
    std::uint8_t* bytes = dst + SetVal(dst, count, end);
    Skip(bytes, end, textSize);
    auto* units = reinterpret_cast<std::uint16_t*>(bytes);
    osdep::SerializeUtf16::SerializeAsUtf16(text, units, units + count);
    return SafeUInt32(textSize) + kLengthSize;
}

WideString GetUtf16(const std::uint8_t* bytes, const std::uint8_t* end, std::uint32_t count)
{
    Skip(bytes, end, count * sizeof(std::uint16_t));
    const auto* units = reinterpret_cast<const std::uint16_t*>(bytes);
    return osdep::SerializeUtf16::DeserializeFromUtf16(units, units + count);
}

std::uint32_t SetTime(std::uint8_t* dst, const AbsTime& time, const std::uint8_t* end)
{
    return SetVal(dst, time, end);
}

AbsTime GetTime(const std::uint8_t* src, const std::uint8_t* end, TAEndian)
{
    return Peek<AbsTime>(src, end);
}

void ProcessArrayDimsVector(const Vector<std::uint32_t>& dims, std::uint16_t& dimCount, std::uint32_t& dimsBytes,
                            std::uint32_t& count)
{
    dimCount = dims.empty() ? 1 : NumericCast<std::uint16_t>(dims.size());
    dimsBytes = dimCount * kLengthSize;
    SafeUInt32 product = dims.empty() ? 0 : 1;
    for (const std::uint32_t size : dims)
        product *= size;
    count = product;
}

std::uint32_t WriteArrayDimsVector(const Vector<std::uint32_t>& dims, std::uint8_t* dst, const std::uint8_t* end)
{
    if (dims.empty())
        return SetVal<std::uint32_t>(dst, 0, end);
    SafeUInt32 written;
    for (const std::uint32_t size : dims)
        written += SetVal(dst + written, size, end);
    return written;
}

std::uint8_t* AdjustPointer(std::uint8_t* p, const std::uint8_t* low, const std::uint8_t* high, std::int64_t delta)
{
    if (delta <= low - p || delta > high - p)
        Throw(exception::OutOfRange());
    return p + delta;
}

std::uint32_t AdjustSize(std::uint32_t size, std::int64_t delta)
{
    std::uint32_t sum = 0;
    if (__builtin_add_overflow(size, delta, &sum))
        Throw(exception::OutOfRange());
    return sum;
}

} // namespace qz::kel::fd
