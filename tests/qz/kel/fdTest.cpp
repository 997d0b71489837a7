/*
 * Feeds hand-built packets, each a type descriptor followed by its data, to the functions that
 * measure and check them. SizeOfData first finds the type element, then checks the size of the
 * descriptor, and last measures the data from that element. The tests cover sizes with and without
 * data, malformed input, the depth of nesting, and the work done for huge counts.
 */
#include "qz/kel/fd.h"

#include "support/Packet.h"

#include <gmock/gmock.h>

namespace qz::kel::fd {
namespace {

using namespace exception;
using namespace support;
using testing::ElementsAre;

// Lays the descriptor and the padded data end to end in one buffer. Without data a null pointer is
// passed on, and the result is the default size for the type alone.
std::uint32_t SizeOfData(const Packet& packet, bool withData = true)
{
    const std::string text = packet.descriptor + Padded(packet.data);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const std::uint8_t* end = bytes.data() + bytes.size();
    const std::uint8_t* typeElement = GetTypeFromMD(bytes.data(), end);
    EXPECT_EQ(GetMDSize(bytes.data(), typeElement, end), packet.descriptor.size());
    return GetDataSize(typeElement, withData ? bytes.data() + packet.descriptor.size() : nullptr, end);
}

// The innermost I32 counts as level one, then clusters and arrays alternate around it: Nested(3)
// is an array of a cluster of an I32.
Packet Nested(int levels)
{
    Packet packet = I32(1);
    for (int level = 1; level < levels; ++level)
        packet = level % 2 != 0 ? Cluster({packet}) : Array({packet});
    return packet;
}

TEST(FlexWalkers, AccessorsStopAtTheEnd)
{
    std::uint8_t bytes[5] = {};
    // Four bytes from bytes + 1 end exactly at the end of the array. The next call starts one byte
    // later and must throw before it writes anything, as the check of the contents below shows.
    EXPECT_EQ(SetVal(bytes + 1, 0x04030201, std::end(bytes)), 4U);
    EXPECT_THROW(SetVal(bytes + 2, -1, std::end(bytes)), SyntaxError);
    std::uint8_t byte = 9;
    EXPECT_THROW(GetVal(byte, bytes + 2, bytes + 1), SyntaxError);
    EXPECT_EQ(byte, 9);
    EXPECT_THROW(MemCpy(bytes, bytes + 1, bytes + 4, std::end(bytes), 2), BufferOverflow);
    EXPECT_THROW(MemCpy(bytes, bytes + 1, bytes + 3, std::end(bytes), 2), SyntaxError);
    EXPECT_THAT(bytes, ElementsAre(0, 1, 2, 3, 4));

    EXPECT_EQ(AdjustPointer(bytes + 1, bytes, std::end(bytes), 4), std::end(bytes));
    // A negative offset is refused even though bytes + 1 - 1 still lies in the array.
    EXPECT_THROW(AdjustPointer(bytes + 1, bytes, std::end(bytes), -1), OutOfRange);
    EXPECT_THROW(CopyStringToPacket(bytes, std::end(bytes), WideString(L"a")), SyntaxError);
}

TEST(FlexWalkers, SizeEveryKindOfData)
{
    const std::string block = Hex("0000 1100 00000000 00000000");
    // The first number is the size with the data present, the second the size from the type alone.
    // For 0xA00 with a count of 0x7FFFFFFD, two bytes per unit and four more make 0xFFFFFFFE, the
    // largest such size below the 32-bit limit. Nested(256) holds 127 arrays of four bytes each
    // and an I32 of four, which gives 4 * 128; its clusters add nothing.
    const struct {
        Packet packet;
        std::uint32_t size;
        std::uint32_t defaultSize;
    } cases[] = {
        {{Word(0x8001) + I8(1).With("a", Text("b")).descriptor, "x"}, 1, 1},
        {Scalar(0x600, 0), 32, 32},
        {Scalar(0x300), 0, 4},
        {Scalar(0xC00, 0), 0, 0},
        {Text("abc", 0x9FF), 7, 4},
        {Scalar(0xA00, 0x7FFFFFFD), 0xFFFFFFFE, 4},
        {Scalar(0xB01, 1, 0), 8, 4},
        {Flex(I32(1)), 10, 8},
        {{Word(0x903), I32(1).TypeOnly()}, 6, 6},
        {{Word(0x905), Hex("0000 0200 C8") + std::string(200, 'p') + Hex("03 616263")}, 209, 4},
        {{Hex("0208 00 01 0900 00000000"), "abc"}, 4, 4},
        {{Hex("0308 00 00 0800 00000000") + block + Hex("0000 0100 00000000 0000") + block, "a"}, 2, 2},
        {Cluster({I8(1), Cluster({}), Text("abc"), I8(2)}), 12, 8},
        {ScalarArray<char>(0x100, {1, 2, 3, 4, 5}), 9, 4},
        {Array({Text("ab"), Text("abc")}), 18, 4},
        {ArrayOf(Text(""), {}, {Text("a")}), 6, 0},
        {ArrayOf(ArrayOf(I8(0), {}, {}), {2}, {I16(1), I16(2)}), 8, 4},
        {Nested(256), 4 * 128, 4},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        EXPECT_EQ(SizeOfData(test.packet), test.size);
        EXPECT_EQ(SizeOfData(test.packet, false), test.defaultSize);
    }
}

TEST(FlexWalkers, RefuseMalformedPackets)
{
    // Several rows are one step past a limit. A count of 0x7FFFFFFE would need 2^32 bytes, as
    // would 0x40000000 elements of four bytes, and 0x10000 times 0x10000 elements would wrap a
    // 32-bit product to zero. Nested(257) is one level deeper than the deepest packet accepted
    // above.
    const Packet cases[] = {
        {Word(0x6000) + Word(0x300), LE(0)},
        {Word(0x4002) + Count(0xFFFFFFFE), LE(0)},
        {Hex("0108 FFFF") + Count(0), LE(0)},
        {Hex("0208 00 00 0180 00000000"), LE(0)},
        Scalar(0xA00, 0x7FFFFFFE),
        {Word(0x905), Hex("0000 0200 01 61")},
        Cluster({Scalar(0x900, 99), I8(1)}),
        ArrayOf(I8(0), {0x10000, 0x10000}, {}),
        ArrayOf(I32(0), {0x40000000}, {}),
        ArrayOf(Scalar(0x902), {-1}, {I32(0)}),
        Nested(257),
    };
    for (const Packet& packet : cases)
        EXPECT_THROW(SizeOfData(packet), SyntaxError) << &packet - cases;
}

TEST(FlexWalkers, CountTheLevelsOfEveryNestedPacket)
{
    // Each holds a cluster chain of 250 levels, deep enough that its size proves nothing.
    const Packet deep = Nested(250);
    // Each wrapper adds one level to the 250: the last row has an array, a cluster and two Flex
    // layers around the chain, which makes 254.
    const std::pair<Packet, std::uint32_t> cases[] = {
        {deep, 250},
        {I8(1).With("a", deep), 251},
        {Flex(deep), 251},
        {{Word(0x903), deep.TypeOnly()}, 251},
        {Array({I8(1), I8(2)}).With("a", Cluster({Void(), Flex(deep)})), 253},
        {Cluster({Text("abc"), Cluster({Void(), Flex(I8(1))}), Flex(deep)}), 252},
        {Array({Flex(I8(1)), Flex(deep), Flex(I8(2))}), 252},
        {Array({Cluster({Text("a"), Flex(Flex(deep))}), Cluster({Text("bc"), Flex(I8(1))})}), 254},
    };
    for (const auto& [packet, levels] : cases) {
        SCOPED_TRACE(&packet - &cases[0].first);
        const std::string bytes = packet.Bytes();
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
        EXPECT_TRUE(FitsInLevels(begin, begin + bytes.size(), levels));
        // Failing with one level less shows that the count is exact and not just an upper bound.
        EXPECT_FALSE(FitsInLevels(begin, begin + bytes.size(), levels - 1));
    }
}

// Walked element by element and member by member, these would take billions of steps.
TEST(FlexWalkers, WorkFollowsTheBytesAndNotTheCounts)
{
    const Packet nothing = ArrayOf(Cluster({Void()}), {-1}, {});
    // 4004 is four bytes for each of the 1000 inner arrays and four for the outer one.
    EXPECT_EQ(SizeOfData(ArrayOf(nothing, {1000}, std::vector(1000, nothing))), 4004U);

    // Of the 65535 members just the last has any bytes, two of them, so visiting each member for
    // each element in a megabyte of data would take far too long.
    std::vector<Packet> members(65535, Void());
    members.back() = I16(1);
    Packet sparse = ArrayOf(Cluster(members), {-1}, {});
    sparse.data += std::string(1 << 20, 0);
    EXPECT_EQ(SizeOfData(sparse), sparse.data.size());
}

} // namespace
} // namespace qz::kel::fd
