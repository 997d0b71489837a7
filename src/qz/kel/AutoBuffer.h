#pragma once

#include "qz/kel/BufferWrapper.h"
#include "qz/kel/osdep/AtomicInt.h"

#include <cstdint>
#include <utility>

namespace qz::kel {

/// The storage that the copies of an AutoBuffer share. Nobody writes to it while it has more than one of them.
struct AutoBufferGuts {
    osdep::AtomicInt references{1};
    std::uint8_t* data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t length = 0;
};

/// A growable byte buffer whose copies share their storage until one of them is changed. One thread uses an object at
/// a time, but its copies may go to other threads.
///
/// The bytes handed to a member may be the buffer's own. Growing beyond 32 bits throws OutOfRange, and a member that
/// throws leaves the content as it was.
class AutoBuffer {
public:
    AutoBuffer() = default;
    explicit AutoBuffer(std::uint32_t capacity);
    AutoBuffer(const void* bytes, std::uint32_t count);
    explicit AutoBuffer(const BufferWrapper& bytes) : AutoBuffer(bytes.data, bytes.length) {}
    AutoBuffer(const AutoBuffer& other) noexcept;
    AutoBuffer(AutoBuffer&& other) noexcept : m_guts(std::exchange(other.m_guts, nullptr)) {}
    ~AutoBuffer() { Free(); }

    AutoBuffer& operator=(AutoBuffer other) noexcept;
    AutoBuffer& operator=(const BufferWrapper& bytes) { return *this = AutoBuffer(bytes); }

    /// Null if there is no block. Write through it only after a member that changes the buffer, such as `Skip`, and
    /// before the buffer is next copied.
    std::uint8_t* Data() const noexcept { return m_guts ? m_guts->data : nullptr; }
    std::uint32_t Len() const noexcept { return m_guts ? m_guts->length : 0; }

    /// The capacity.
    std::uint32_t MemUsage() const noexcept { return m_guts ? m_guts->capacity : 0; }

    /// These grow with slack: a tenth, and at least 128 bytes. `Modify` leaves the length alone, so what it writes
    /// beyond that is not content.
    void Append(const void* bytes, std::uint32_t count);
    void appendReverseByteOrder(const void* bytes, std::uint32_t count);
    void Modify(std::uint32_t offset, const void* bytes, std::uint32_t count);

    /// These grow to the exact size. `Skip` adds unset bytes, for the caller to fill.
    void Reserve(std::uint32_t capacity);
    void Skip(std::uint32_t count);

    /// Drops the last bytes. There are at least that many.
    void UnAppend(std::uint32_t count);

    /// Empties the buffer. It keeps its block unless that is shared.
    void Erase() noexcept;

    /// Lets go of the storage.
    void Free() noexcept;

    /// Takes storage of its own in place of any that is shared.
    void CopyIfNecessary();

    /// The serialised form, and the failures, of BufferWrapper.
    std::uint32_t serializationSize() const { return BufferWrapper(*this).serializationSize(); }
    void serialize(std::uint8_t*& cursor, const std::uint8_t* end) const;
    void deserialize(const std::uint8_t*& cursor, const std::uint8_t* end);

    /// The same form in a ring, where a cursor that reaches `ringEnd` goes on at `ringBegin`. The caller keeps track of
    /// the free room; BufferOverflow and DeserializationError only mean that the form is larger than the whole ring.
    void circularSerialize(std::uint8_t* ringBegin, const std::uint8_t* ringEnd, std::uint8_t*& cursor) const;
    void circularSerializeLength(std::uint8_t* ringBegin, const std::uint8_t* ringEnd, std::uint8_t*& cursor) const;
    void circularDeserialize(const std::uint8_t* ringBegin, const std::uint8_t* ringEnd, const std::uint8_t*& cursor);

    /// Reads the length field and moves the cursor past it.
    static std::uint32_t GetCircularDeserializationSize(const std::uint8_t* ringBegin, const std::uint8_t* ringEnd,
                                                        const std::uint8_t*& cursor);

    template <class Byte>
    static Byte* circularIncrement(Byte* ringBegin, const std::uint8_t* ringEnd, Byte*& position) noexcept
    {
        return position = ringEnd - position > 1 ? position + 1 : ringBegin;
    }

private:
    bool isShared() const noexcept { return m_guts && m_guts->references > 1; }

    /// Makes the storage private, with room for at least `capacity` bytes.
    void own(std::uint32_t capacity);

    AutoBufferGuts* m_guts = nullptr;
};

} // namespace qz::kel
