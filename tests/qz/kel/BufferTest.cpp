/*
 * Checks the byte buffer, its non-owning view and a byte-reversing copy. Copies of a buffer share
 * one block until one of them is changed, so several tests compare block addresses as well as
 * contents. Others feed a buffer its own bytes while it grows, push lengths past 32 bits, and
 * write and read the form of a 4-byte little-endian length followed by the bytes, both in a line
 * and around a ring. Failing calls are repeated on the same objects to show that neither contents
 * nor cursors moved.
 */
#include "qz/kel/AutoBuffer.h"
#include "qz/kel/BigEndian.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/exception/Exceptions.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qz::kel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Points into `text` without copying, so the characters must outlive the view.
BufferWrapper View(std::string_view text)
{
    return {text.data(), text.size()};
}

std::string Text(const BufferWrapper& bytes)
{
    return {bytes.begin(), bytes.end()};
}

TEST(AutoBuffer, AppendsWithSlackButReservesAndSkipsExactly)
{
    AutoBuffer buffer(0);
    EXPECT_EQ(buffer.Data(), nullptr);
    buffer.Append("a", 1);
    // Growth by appending adds 128 bytes or a tenth of the new length, here whichever is larger: 1
    // + 128 = 129, then 2000 + 200 = 2200.
    EXPECT_EQ(buffer.MemUsage(), 129U);
    buffer.Append(Bytes(1999).data(), 1999);
    EXPECT_EQ(buffer.MemUsage(), 2200U);
    buffer.Skip(204);
    EXPECT_EQ(buffer.Len(), 2204U);
    // Skip needs 2000 + 204 bytes, more than the 2200 there are, and takes exactly that many.
    EXPECT_EQ(buffer.MemUsage(), 2204U);
    buffer.Reserve(2205);
    buffer.Erase();
    EXPECT_EQ(buffer.MemUsage(), 2205U);
    // Writing at 2999 needs 3000 bytes and gets 300 of slack, but leaves the length at zero, as
    // set by Erase.
    buffer.Modify(2999, "z", 1);
    EXPECT_EQ(buffer.Len(), 0U);
    EXPECT_EQ(buffer.MemUsage(), 3300U);
}

TEST(AutoBuffer, ChangingACopyLeavesTheOtherAlone)
{
    // Data() doesn't separate a copy from its original. Writing through the pointer is therefore
    // done after a call that does, such as Skip or CopyIfNecessary.
    const std::pair<std::function<void(AutoBuffer&)>, std::string> changes[] = {
        {[](AutoBuffer& b) { b.Append("de", 2); }, "abcde"},
        {[](AutoBuffer& b) { b.appendReverseByteOrder("de", 2); }, "abced"},
        {[](AutoBuffer& b) { b.Modify(1, "x", 1); }, "axc"},
        {[](AutoBuffer& b) { b.Skip(1), b.Data()[3] = 'x'; }, "abcx"},
        {[](AutoBuffer& b) { b.CopyIfNecessary(), b.Data()[0] = 'x'; }, "xbc"},
        {[](AutoBuffer& b) { b.Reserve(1000); }, "abc"},
        {[](AutoBuffer& b) { b.UnAppend(2); }, "a"},
        {[](AutoBuffer& b) { b.Erase(); }, ""},
    };
    const AutoBuffer original("abc", 3);
    for (const auto& [change, expected] : changes) {
        AutoBuffer copy = original;
        // Proves that the block is shared at first; otherwise the inequality below would show
        // nothing.
        ASSERT_EQ(copy.Data(), original.Data());
        change(copy);
        EXPECT_NE(copy.Data(), original.Data());
        EXPECT_EQ(Text(copy), expected);
        EXPECT_EQ(Text(original), "abc");
    }
}

TEST(AutoBuffer, TakesItsOwnBytesWhileItGrows)
{
    std::string expected = "0123456789";
    AutoBuffer buffer(View(expected));
    for (int round = 0; round < 8; ++round) {
        // The source lies in the block that growing may replace. The length goes from 10 to 19, 37
        // and on to 2305, so the block is outgrown several times.
        buffer.Append(buffer.Data() + 1, buffer.Len() - 1);
        expected += expected.substr(1);
    }
    buffer.appendReverseByteOrder(buffer.Data(), buffer.Len());
    expected += std::string(expected.rbegin(), expected.rend());
    EXPECT_EQ(Text(buffer), expected);

    // Source and target overlap. The text becomes "001235...", whereas a plain forward copy would
    // spread the first zero. The next line then assigns the buffer a slice of itself, bytes 1 to
    // 5.
    buffer.Modify(1, buffer.Data(), 4);
    buffer = BufferWrapper(buffer.Data() + 1, 5);
    EXPECT_EQ(Text(buffer), "01235");
}

TEST(AutoBuffer, GrowingBeyond32BitsChangesNothing)
{
    AutoBuffer buffer("abc", 3);
    // 3 + 0xFFFFFFFD is 2^32, which wraps to zero in 32 bits. The sum must be refused before any
    // byte is read, as "x" has nowhere near that many.
    EXPECT_THROW(buffer.Skip(0xFFFFFFFD), exception::OutOfRange);
    EXPECT_THROW(buffer.Append("x", 0xFFFFFFFD), exception::OutOfRange);
    EXPECT_THROW(buffer.Modify(0xFFFFFFFF, "x", 1), exception::OutOfRange);
    EXPECT_EQ(Text(buffer), "abc");
    EXPECT_THROW(BufferWrapper(buffer.Data() + 1, buffer.Data()), exception::OutOfRange);
    // The length field adds 4 to 0xFFFFFFFC, again exactly 2^32.
    EXPECT_THROW(BufferWrapper("", 0xFFFFFFFCU).serializationSize(), exception::OutOfRange);
}

TEST(AutoBuffer, CopiesMayBeChangedOnDifferentThreads)
{
    for (int round = 0; round < 200; ++round) {
        AutoBuffer mine("ab", 2);
        // The capture copies `mine` before the thread starts, so both threads change buffers that
        // begin with one shared block. The thread is joined at the end of each round, before
        // `mine` goes.
        const std::jthread other([theirs = mine]() mutable {
            theirs.Append(theirs.Data(), 2);
            EXPECT_EQ(Text(theirs), "abab");
        });
        mine.Modify(0, "x", 1);
        EXPECT_EQ(Text(mine), "xb");
    }
}

TEST(AutoBuffer, SerializesAsLengthAndBytes)
{
    // Room for 4 + 3 and 4 + 0 bytes. After "abc" there are 4 left, one too few for "x", and the
    // failed calls must leave `out` where it is.
    Bytes form(11, 0xEE);
    std::uint8_t* out = form.data();
    AutoBuffer("abc", 3).serialize(out, form.data() + 11);
    EXPECT_THROW(View("x").serialize(out, form.data() + 11), exception::BufferOverflow);
    EXPECT_THROW(AutoBuffer().serialize(out, form.data()), exception::BufferOverflow);
    AutoBuffer().serialize(out, form.data() + 11);
    EXPECT_EQ(form, (Bytes{3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0}));

    AutoBuffer buffer("old", 3);
    const std::uint8_t* in = form.data();
    // The first form takes 7 bytes, so each shorter end has to be refused without moving `in` or
    // touching the old content.
    for (int size = 0; size < 7; ++size)
        EXPECT_THROW(buffer.deserialize(in, form.data() + size), exception::DeserializationError);
    EXPECT_EQ(Text(buffer), "old");
    buffer.deserialize(in, out);
    EXPECT_EQ(Text(buffer), "abc");
    buffer.deserialize(in, out);
    EXPECT_EQ(buffer.Len(), 0U);
    EXPECT_EQ(in, out);
}

TEST(AutoBuffer, CrossesTheEndOfARingAtEveryPosition)
{
    // Exactly 4 + 5 bytes, so "abcde" fills the ring and the cursor ends where it began. Moving
    // the start puts the wrap at each place in the length and the content.
    constexpr int kRing = 9;
    for (const std::string content : {"", "ab", "abcde"}) {
        for (int start = 0; start < kRing; ++start) {
            Bytes ring(kRing, 0xEE);
            std::uint8_t* const end = ring.data() + kRing;
            std::uint8_t* out = &ring[start];
            AutoBuffer(View(content)).circularSerialize(ring.data(), end, out);

            std::uint8_t* step = &ring[start];
            for (const char byte : std::string{static_cast<char>(content.size()), 0, 0, 0} + content) {
                EXPECT_EQ(*step, byte);
                AutoBuffer::circularIncrement(ring.data(), end, step);
            }
            EXPECT_EQ(out, step);

            AutoBuffer read("old", 3);
            const std::uint8_t* in = &ring[start];
            read.circularDeserialize(ring.data(), end, in);
            EXPECT_EQ(Text(read), content);
            EXPECT_EQ(in, out);
        }
    }
}

TEST(AutoBuffer, RefusesAFormLargerThanTheRing)
{
    Bytes ring(8, 0xFF);
    AutoBuffer buffer("abcde", 5);
    std::uint8_t* out = ring.data();
    EXPECT_THROW(buffer.circularSerialize(ring.data(), ring.data() + 8, out), exception::BufferOverflow);
    const std::uint8_t* in = ring.data();
    // Three bytes can't hold the length. With eight, the length reads 0xFFFFFFFF, and adding 4 in
    // 32 bits would give 3, which seems to fit.
    for (const int size : {3, 8})
        EXPECT_THROW(buffer.circularDeserialize(ring.data(), ring.data() + size, in), exception::DeserializationError);
    EXPECT_EQ(Text(buffer), "abcde");
}

TEST(BufferWrapper, OrdersByUnsignedBytesAndThenLength)
{
    EXPECT_EQ(CompareBuffers(View("ab"), View("abc")), -1);
    EXPECT_EQ(CompareBuffers(View("z"), View("abc")), 1);
    // As signed characters, 0x80 would be negative and sort first.
    EXPECT_EQ(CompareBuffers(View("\x80"), View("\x7F")), 1);
    EXPECT_EQ(CompareBuffers({}, View("")), 0);
    EXPECT_TRUE(AutoBuffer("A", 1) < AutoBuffer("a", 1));
    EXPECT_TRUE(AutoBuffer("ab", 2) == BufferWrapper(NarrowString("ab")));
}

TEST(BigEndian, ReversesTheBytes)
{
    std::string image = "....";
    big_endian::CopyFromBigEndian(3, image.data(), "123");
    EXPECT_EQ(image, "321.");
}

} // namespace
} // namespace qz::kel
