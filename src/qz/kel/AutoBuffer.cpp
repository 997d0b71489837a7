#include "qz/kel/AutoBuffer.h"

#include "common/Check.h"
#include "qz/kel/DLLAlloc.h"
#include "qz/kel/SafeInteger.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace qz::kel {
namespace {

std::uint32_t withSlack(std::uint32_t needed)
{
    constexpr std::uint32_t kLeastSlack = 128;
    const std::uint32_t slack = std::max(needed / 10, kLeastSlack);
    return slack > std::numeric_limits<std::uint32_t>::max() - needed ? needed : needed + slack;
}

bool liesIn(const AutoBuffer& buffer, const void* address)
{
    const std::less<const void*> before;
    return !before(address, buffer.Data()) && before(address, buffer.Data() + buffer.MemUsage());
}

} // namespace

AutoBuffer::AutoBuffer(std::uint32_t capacity) : AutoBuffer()
{
    own(capacity);
}

AutoBuffer::AutoBuffer(const void* bytes, std::uint32_t count) : AutoBuffer()
{
    Append(bytes, count);
}

AutoBuffer::AutoBuffer(const AutoBuffer& other) noexcept : m_guts(other.m_guts)
{
    if (m_guts)
        m_guts->references.increment();
}

AutoBuffer& AutoBuffer::operator=(AutoBuffer other) noexcept
{
    std::swap(m_guts, other.m_guts);
    return *this;
}

void AutoBuffer::Append(const void* bytes, std::uint32_t count)
{
    if (count == 0)
        return;
    Modify(Len(), bytes, count);
    m_guts->length += count;
}

void AutoBuffer::appendReverseByteOrder(const void* bytes, std::uint32_t count)
{
    Append(bytes, count);
    std::reverse(Data() + Len() - count, Data() + Len());
}

void AutoBuffer::Modify(std::uint32_t offset, const void* bytes, std::uint32_t count)
{
    const std::uint32_t needed = SafeUInt32(offset) + count;

    // Growing or unsharing moves the buffer's own bytes, so they are found again by their offset.
    const bool ownBytes = liesIn(*this, bytes);
    const std::ptrdiff_t sourceOffset = ownBytes ? static_cast<const std::uint8_t*>(bytes) - Data() : 0;
    own(needed > MemUsage() ? withSlack(needed) : needed);
    if (count != 0)
        std::memmove(Data() + offset, ownBytes ? Data() + sourceOffset : bytes, count);
}

void AutoBuffer::Reserve(std::uint32_t capacity)
{
    if (capacity > MemUsage())
        own(capacity);
}

void AutoBuffer::Skip(std::uint32_t count)
{
    own(SafeUInt32(Len()) + count);
    m_guts->length += count;
}

void AutoBuffer::UnAppend(std::uint32_t count)
{
    QZ_CHECK(count <= Len());
    own(0);
    m_guts->length -= count;
}

void AutoBuffer::Erase() noexcept
{
    if (Len() == 0)
        return;
    if (isShared())
        Free();
    else
        m_guts->length = 0;
}

void AutoBuffer::Free() noexcept
{
    AutoBufferGuts* guts = std::exchange(m_guts, nullptr);
    if (guts && guts->references.decrement() == 0) {
        DLLFree(guts->data);
        delete guts;
    }
}

void AutoBuffer::CopyIfNecessary()
{
    if (isShared())
        own(0);
}

void AutoBuffer::own(std::uint32_t capacity)
{
    if (isShared()) {
        AutoBuffer copy(std::max(capacity, MemUsage()));
        copy.Append(Data(), Len());
        *this = std::move(copy);
        return;
    }
    if (!m_guts)
        m_guts = new AutoBufferGuts;
    if (capacity > m_guts->capacity) {
        m_guts->data = static_cast<std::uint8_t*>(DLLRealloc(m_guts->data, capacity));
        m_guts->capacity = capacity;
    }
}

} // namespace qz::kel
