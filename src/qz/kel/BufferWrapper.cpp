#include "qz/kel/BufferWrapper.h"

#include "common/Bytes.h"
#include "qz/kel/AutoBuffer.h"
#include "qz/kel/SafeInteger.h"

#include <algorithm>
#include <cstring>

namespace qz::kel {

BufferWrapper::BufferWrapper(const AutoBuffer& buffer) noexcept : data(buffer.Data()), length(buffer.Len()) {}

std::uint32_t BufferWrapper::serializationSize() const
{
    return SafeUInt32(length) + kLengthFieldSize;
}

void BufferWrapper::serialize(std::uint8_t*& cursor, const std::uint8_t* limit) const
{
    if (limit - cursor < std::int64_t{length} + kLengthFieldSize)
        Throw(exception::BufferOverflow());
    StoreLE(cursor, length);
    cursor = std::copy(begin(), end(), cursor + kLengthFieldSize);
}

void BufferWrapper::deserialize(const std::uint8_t*& cursor, const std::uint8_t* limit)
{
    const std::int64_t room = limit - cursor - kLengthFieldSize;
    if (room < 0 || room < LoadLE<std::uint32_t>(cursor))
        Throw(exception::DeserializationError());
    *this = {cursor + kLengthFieldSize, LoadLE<std::uint32_t>(cursor)};
    cursor = end();
}

int CompareBuffers(const BufferWrapper& a, const BufferWrapper& b) noexcept
{
    const std::uint32_t common = std::min(a.length, b.length);
    if (const int order = common == 0 ? 0 : std::memcmp(a.data, b.data, common))
        return order < 0 ? -1 : 1;
    return (a.length > b.length) - (a.length < b.length);
}

} // namespace qz::kel
