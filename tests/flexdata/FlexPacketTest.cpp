/*
 * Checks how flattened packets are measured, accepted, refused and dumped. The builders make a
 * packet of a descriptor and its data, Bytes joins the two behind a length, and Check hands them
 * to FDCheckSize, which gives the size of the packet or -1. The first two tests set sound packets
 * against malformed ones. The later ones cover the flags, the nesting limit, the cost of huge
 * counts, the default sizes and the dump.
 */
#include "flexdata/FlexPacket.h"

#include "flexdata/FlexValues.h"
#include "support/TraceRecorder.h"

#include <vector>

namespace {

using namespace support;

// The strictest demand: the data must be there and nothing may follow it.
constexpr std::int32_t kWhole = kFDExactFit | kFDWithData;

/// The bytes get a heap block of their exact size, so that the sanitizer sees any read beyond them.
std::int32_t Check(const std::string& bytes, std::int32_t flags = kWhole)
{
    std::vector<std::uint8_t> block(bytes.begin(), bytes.end());
    return FDCheckSize(block.data(), static_cast<std::int32_t>(block.size()), flags);
}

// The data size is not derived from the word length, so each case states it independently: 32768
// bits go with 4096 bytes.
Packet FixedPoint(unsigned wordLength, bool bStatus, std::size_t dataSize)
{
    return {Word(0x802) + Word(bStatus ? 0xFF00 : 0) + Word(wordLength) + Count(0), std::string(dataSize, 1)};
}

// The blocks keep their 2, 4 and 16 bytes whatever the argument, so a call varies only the last
// word length: 128 is accepted and 32769 refused.
Packet FixedPointEx(unsigned lastWordLength)
{
    const auto block = [](unsigned bits, std::size_t bytes) {
        return Word(0) + Word(bits) + std::string(4 + bytes, 0);
    };
    return {Hex("0308 0000 0800 00000000") + block(8, 2) + block(17, 4) + block(lastWordLength, 16), "xy"};
}

TEST(FlexPacket, SizesAndAcceptsEveryKindOfValueButNoPartOfOne)
{
    // An array without dimensions stores no count, just its element. Three of them in an array
    // take 4 + 3 = 7 bytes.
    const Packet bareByte = ArrayOf(I8(0), {}, {I8(7)});
    // A text takes a count of 4 bytes and its characters, so "abc" takes 7; attributes add nothing
    // to the data size. Cluster fields are padded to an even size: "a", nothing and a byte take 6
    // + 0 + 2 = 8. Texts in an array are padded too, so "a" and "cde" take 4 + 6 + 8 = 18, while
    // single bytes stay packed. One variable field makes the whole cluster variable.
    const struct {
        Packet packet;
        std::int32_t dataSize;
        bool bVariable;
    } kCases[] = {
        {Void(), 0, false},
        {I8(1), 1, false},
        {{Word(0x600), std::string(32, 1)}, 32, false},
        {Scalar(0xC00), 0, false},
        {{Word(0x8001) + Word(0x300), Count(1)}, 4, false},
        {Text("abc").With("unit", Text("m").With("deep", I32(1))), 7, true},
        {WideText(u"abc"), 10, true},
        {{Word(0xB01), Count(2) + Count(1) + Count(2)}, 12, true},
        {{Word(0x905), Hex("0000 0200 c8") + std::string(200, 'p') + "\3abc"}, 209, true},
        {Flex(Text("a")), 12, true},
        {{Word(0x903), I32(0).TypeOnly()}, 6, true},
        {FixedPoint(8, false, 2), 2, false},
        {FixedPoint(9, true, 4), 4, false},
        {FixedPoint(32768, false, 4096), 4096, false},
        {FixedPointEx(128), 2, false},
        {Cluster({}), 0, false},
        {{Word(0x801) + Word(0xFFFF), ""}, 0, false},
        {Cluster({I8(1), I8(2), I8(3)}), 6, false},
        {Cluster({Text("a"), Void(), I8(3)}), 8, true},
        {Array({I8(1), I8(2), I8(3)}), 7, true},
        {Array({Text("a").With("b", Void()), Text("cde")}), 18, true},
        {Array({bareByte, bareByte, bareByte}), 7, true},
        {ArrayOf(I32(0), std::vector<std::int32_t>(16, 1), {I32(5)}), 68, true},
        {ArrayOf(Text(""), {3, 0}, {}), 8, true},
        {ArrayOf(I32(0), {-1}, {}), 4, true},
        {Array({Cluster({I8(1), Text("ab"), Void(), I32(3)}), Cluster({I8(2), Text("abc"), Void(), I32(4)})}), 30,
         true},
        {Array({Cluster({I8(1), bareByte}), Cluster({I8(2), bareByte})}), 12, true},
        {Array({Array({Text("a")}), Array({Text("bc"), Text("d")})}), 30, true},
        {Array({ArrayOf(Text(""), {}, {Text("ab")}), ArrayOf(Text(""), {}, {Text("c")})}), 16, true},
        {Array({Cluster({Flex(I32(1)), I8(1)}), Cluster({Flex(Text("a")), I8(2)})}), 30, true},
    };
    for (const auto& [packet, dataSize, bVariable] : kCases) {
        const std::string bytes = packet.Bytes();
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 40)));
        // Ends the test on a refusal, because the functions below walk the packet without being
        // told its size.
        ASSERT_EQ(Check(bytes), std::ssize(bytes));

        const PFLEXDATA_t* pPacket = AsBytes(bytes).data();
        // Neither true nor false, so the comparison fails if the function leaves it unset.
        std::int32_t isVariable = -1;
        EXPECT_EQ(FTSGetFTSSize(FDGetFTS(pPacket)), std::ssize(packet.descriptor));
        EXPECT_EQ(FTSGetDataSize(FDGetBaseFTS(pPacket), FDGetDataPtr(pPacket), &isVariable), dataSize);
        EXPECT_EQ(isVariable, bVariable);
        EXPECT_EQ(FDHasData(pPacket), dataSize > 0);
        // Cuts the packet at each possible byte. Exact fit is not asked for here, so the refusal
        // must come from the missing bytes themselves.
        for (std::size_t size = 0; size < bytes.size(); ++size)
            EXPECT_EQ(Check(bytes.substr(0, size), kFDWithData), -1) << size;
    }
}

TEST(FlexPacket, RefusesMalformedPackets)
{
    // Several counts are chosen to wrap in 32 bits: 0xFFFFFFFE + 4 gives 2, while 65536 * 65536
    // and 0x40000000 * 4 give 0. Others miss a limit by one, such as 17 dimensions where 16 pass.
    // A nested packet must fill its length exactly: one of 10 bytes is refused with a length of 8
    // and with one of 12. The count of 100 stands in a second array element, so checking the first
    // alone is not enough.
    const Packet kCases[] = {
        {Word(0x2001) + Word(0x001), ""},
        {Word(0xC000) + Word(0x001), ""},
        {Word(0x4002) + Count(100) + Word(0x001) + Word(0x001), ""},
        {Word(0x300), Count(1) + Word(0)},
        {Word(0x900), Count(0xFFFFFFFE)},
        {Word(0xB00), Count(0x40000000)},
        {Word(0x902), Count(8) + Word(0x300) + Count(1)},
        {Word(0x903), I32(1).Bytes()},
        {Word(0x801) + Word(1) + I32(1).Bytes(), Count(1)},
        {Word(0x800) + Word(0xFFFF) + Void().Bytes(), ""},
        ArrayOf(I32(0), std::vector<std::int32_t>(17, 1), {I32(5)}),
        ArrayOf(Void(), {65536, 65536}, {}),
        ArrayOf(I32(0), {0x40000000}, {}),
        FixedPoint(32769, false, 8192),
        FixedPointEx(32769),
        {ArrayOf(Cluster({Text("")}), {2}, {}).descriptor, Count(2) + Count(0) + Count(100)},
        Array({Cluster({Flex(I32(1))}), Cluster({{Word(0x902), Count(12) + Word(0x300) + Count(1) + Word(0)}})}),
    };
    for (const Packet& packet : kCases)
        EXPECT_EQ(Check(packet.Bytes()), -1) << testing::PrintToString(packet.Bytes().substr(0, 40));
}

TEST(FlexPacket, FlagsChooseWhatIsDemanded)
{
    // The packet has 4 bytes of length, 2 of type and 4 of data. Without exact fit the answer is
    // these 10 bytes, not the 12 given. The type alone makes 6.
    EXPECT_EQ(Check(I32(1).Bytes() + "xx"), -1);
    EXPECT_EQ(Check(I32(1).Bytes() + "xx", kFDWithData), 10);
    EXPECT_EQ(Check(I32(1).TypeOnly(), kFDExactFit), 6);

    const std::string sound = Cluster({Flex(I32(1))}).With("", Void()).Bytes();
    std::vector<std::uint8_t> bytes(sound.begin(), sound.end());
    // These are the offsets of length fields, both of the packet itself and of those nested in it.
    // One spoiled byte in each is enough to make it wrong.
    for (const std::size_t length : {0, 6, 12, 28, 34})
        bytes[length] = 0x7F;
    EXPECT_FALSE(FDIsSound(bytes));
    // With this flag the lengths are worked out from the contents and written back, so the bytes
    // must end up equal to the sound packet.
    EXPECT_EQ(FDCheckSize(bytes.data(), 44, kWhole | kFDRewriteLengths), 44);
    EXPECT_EQ(AsString(bytes), sound);
}

TEST(FlexPacket, NestingOfEveryKindEndsAtTheLimit)
{
    Packet (*const kWrappers[])(const Packet&) = {
        Flex,
        [](const Packet& inner) { return Cluster({inner}); },
        [](const Packet& inner) { return Array({inner}); },
        [](const Packet& inner) { return Void().WithId(7, inner); },
    };
    // 256 levels are the most that pass, and one more is refused, whichever kind does the nesting.
    for (const auto wrap : kWrappers) {
        EXPECT_GT(Check(Nested(256, wrap).Bytes()), 0);
        EXPECT_EQ(Check(Nested(257, wrap).Bytes()), -1);
    }
    // Through the elements of an array, whose shape is found once.
    for (const auto wrap : {kWrappers[1], +[](const Packet& inner) { return ArrayOf(inner, {}, {inner}); }}) {
        // The outer array and the wrapper take one level each, and the rest are nested inside: 256
        // is 1 + 1 + 254. Two equal elements make the check go through the array's element path.
        const auto pairOf = [wrap](std::int32_t levels) {
            const Packet element = wrap(Nested(levels - 2, Flex));
            return Array({element, element});
        };
        EXPECT_GT(Check(pairOf(256).Bytes()), 0);
        EXPECT_EQ(Check(pairOf(257).Bytes()), -1);
    }
}

// Each of these would take hours if the walk followed the counts.
TEST(FlexPacket, WorkFollowsTheBytesAndNotTheCounts)
{
    // Has neither a dimension nor an element, so it adds no data, and an array of it can claim any
    // count without needing bytes.
    const Packet nothing = ArrayOf(Void(), {}, {});
    for (const Packet& element : {Void(), nothing, Cluster({nothing, nothing})}) {
        // A thousand arrays claim 2147483647 elements each, yet hold nothing but their counts.
        const auto pValue = ValueOf(Cluster(std::vector(1000, ArrayOf(element, {0x7FFFFFFF}, {}))));
        // Asks for the last element, which must be found without stepping through those before it.
        for (std::int32_t i = 0; i < 1000; ++i)
            EXPECT_EQ(ElementOf(*ElementOf(*pValue, i), 0x7FFFFFFE)->GetDataBytes().size(), 0U);
    }

    // The text at the end makes the element's size variable, so the elements cannot simply be
    // multiplied out. Visiting 30001 fields in each of 30000 elements would make about 900 million
    // steps.
    std::vector<Packet> fields(30000, Void());
    fields.push_back(Text(""));
    // The same load placed in the descriptor: 30000 prefix words stand before a single text.
    Packet manyFlags = Text("");
    for (int i = 0; i < 30000; ++i)
        manyFlags.descriptor.insert(0, Word(0x8000));
    for (const Packet& element : {Cluster(fields), Cluster({manyFlags})}) {
        Packet array = ArrayOf(element, {30000}, {});
        // Each element holds one empty text, which is a zero count of 4 bytes, so 120000 zero
        // bytes supply them all.
        array.data.append(30000 * 4, 0);
        EXPECT_EQ(Check(array.Bytes()), std::ssize(array.Bytes()));
    }
}

TEST(FlexPacket, BareCodesHaveDefaultSizes)
{
    const TraceRecorder trace;
    // A size of 0 is not an error in itself: three codes give it, but only two messages are
    // expected below.
    const std::pair<int, std::int32_t> kCases[] = {{0x001, 0}, {0x102, 1}, {0x504, 16}, {0x900, 4}, {0x902, 8},
                                                   {0x903, 6}, {0xA00, 4}, {0x905, 0},  {0x7AB, 0}};
    for (const auto& [code, size] : kCases)
        EXPECT_EQ(FTSGetDataSize(static_cast<FLEXTYPE>(code), nullptr), size) << code;
    EXPECT_EQ(trace.Text(), "Why are you asking for size of cluster, array or path, or fixed-point?\n"
                            "Unrecognized Type FlexType [7ab]\n");
}

TEST(FlexPacket, DumpShowsPrefixesAndElements)
{
    Packet packet = Cluster({I8(-5), Text("ab"), F64(1)}).WithId(7, Bool(true));
    // The prefix goes in front of the finished descriptor, and the dump shows it ahead of the
    // attribute.
    packet.descriptor.insert(0, Word(0x8001));
    const TraceRecorder trace;
    FDDumpPacket(AsBytes(packet.Bytes()).data(), nullptr, 0);
    // Each field is shown as a packet of its own, whose 6 bytes are the length and the type
    // without the data. The backslash between the question marks keeps them and the bracket after
    // them from forming a trigraph.
    EXPECT_EQ(trace.Text(), "<FD[54]<R[8001]><A[7<FD[8]<B[kFD_Bool]|T>>\n><B[kFD_Cluster]<[3]\n"
                            "    <FD[6]<B[kFD_I1]|-5>>\n"
                            "    <FD[6]<B[kFD_ASting]|\"ab\">>\n"
                            "    <FD[6]<B[kFD_R8]|?\?>>\n"
                            ">>\n");
}

} // namespace
