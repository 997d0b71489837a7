#include "common/Bytes.h"
#include "qz/kel/AutoBuffer.h"
#include "qz/kel/exception/Exceptions.h"

#include <algorithm>
#include <array>

namespace qz::kel {
namespace {

using LengthField = std::array<std::uint8_t, BufferWrapper::kLengthFieldSize>;

bool fitsRing(std::int64_t length, const std::uint8_t* ringBegin, const std::uint8_t* ringEnd)
{
    return length + BufferWrapper::kLengthFieldSize <= ringEnd - ringBegin;
}

/// Moves the cursor over `count` bytes of a ring, handing `visit` each unbroken run of them.
template <class Byte, class Visit>
void walkRing(Byte* ringBegin, const std::uint8_t* ringEnd, Byte*& cursor, std::ptrdiff_t count, Visit visit)
{
    const std::ptrdiff_t first = std::min(count, ringEnd - cursor);
    visit(cursor, first);
    cursor += first;
    if (cursor == ringEnd) {
        visit(ringBegin, count - first);
        cursor = ringBegin + (count - first);
    }
}

void writeRing(std::uint8_t* ringBegin, const std::uint8_t* ringEnd, std::uint8_t*& cursor, BufferWrapper bytes)
{
    walkRing(ringBegin, ringEnd, cursor, bytes.length, [&bytes](std::uint8_t* run, std::ptrdiff_t count) {
        std::copy_n(bytes.data, count, run);
        bytes.data += count;
    });
}

void readRing(const std::uint8_t* ringBegin, const std::uint8_t* ringEnd, const std::uint8_t*& cursor,
              std::uint8_t* target, std::uint32_t length)
{
    walkRing(ringBegin, ringEnd, cursor, length,
             [&target](const std::uint8_t* run, std::ptrdiff_t count) { target = std::copy_n(run, count, target); });
}

} // namespace

void AutoBuffer::serialize(std::uint8_t*& cursor, const std::uint8_t* end) const
{
    BufferWrapper(*this).serialize(cursor, end);
}

void AutoBuffer::deserialize(const std::uint8_t*& cursor, const std::uint8_t* end)
{
    const std::uint8_t* next = cursor;
    BufferWrapper content;
    content.deserialize(next, end);
    *this = content;
    cursor = next;
}

void AutoBuffer::circularSerialize(std::uint8_t* ringBegin, const std::uint8_t* ringEnd, std::uint8_t*& cursor) const
{
    if (!fitsRing(Len(), ringBegin, ringEnd))
        Throw(exception::BufferOverflow());
    circularSerializeLength(ringBegin, ringEnd, cursor);
    writeRing(ringBegin, ringEnd, cursor, *this);
}

void AutoBuffer::circularSerializeLength(std::uint8_t* ringBegin, const std::uint8_t* ringEnd,
                                         std::uint8_t*& cursor) const
{
    if (!fitsRing(0, ringBegin, ringEnd))
        Throw(exception::BufferOverflow());
    LengthField field;
    StoreLE(field.data(), Len());
    writeRing(ringBegin, ringEnd, cursor, {field.data(), field.size()});
}

std::uint32_t AutoBuffer::GetCircularDeserializationSize(const std::uint8_t* ringBegin, const std::uint8_t* ringEnd,
                                                         const std::uint8_t*& cursor)
{
    if (!fitsRing(0, ringBegin, ringEnd))
        Throw(exception::DeserializationError());
    LengthField field;
    readRing(ringBegin, ringEnd, cursor, field.data(), field.size());
    return LoadLE<std::uint32_t>(field.data());
}

void AutoBuffer::circularDeserialize(const std::uint8_t* ringBegin, const std::uint8_t* ringEnd,
                                     const std::uint8_t*& cursor)
{
    const std::uint8_t* next = cursor;
    const std::uint32_t length = GetCircularDeserializationSize(ringBegin, ringEnd, next);
    if (!fitsRing(length, ringBegin, ringEnd))
        Throw(exception::DeserializationError());

    AutoBuffer content;
    content.Skip(length);
    readRing(ringBegin, ringEnd, next, content.Data(), length);
    *this = std::move(content);
    cursor = next;
}

} // namespace qz::kel
