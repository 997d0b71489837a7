/*
 * Holds the value class to its byte format. Packets built independently by the support helpers
 * serve as expected results for the setters and as input for the getters, including packets that
 * the class would not write itself. A packet starts with its 4-byte size, which counts itself,
 * followed by type, attributes and data, padded to an even length. Recurring demands are that a
 * failed call leaves the value alone, that arguments may lie inside the value being changed, and
 * that nesting stops at kMaxLevels. Many tests run a table of lambdas through one loop, so a new
 * case usually needs just one more entry.
 */
#include "qz/kel/FlexData.h"

#include "support/FlexDataBytes.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gmock/gmock.h>

namespace qz::kel {
namespace {

using namespace exception;
using namespace fd;
using namespace support;
using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;

using Change = std::function<void(FlexData&)>;

// The first part is negative and the bytes of the second all differ, so lost signs and swapped
// bytes show up.
const AbsTime kTime = AbsTime::fromParts(-2, 0x1122334455667788);
const Packet kTimePacket = Time(-2, 0x1122334455667788);

// The vector's element type need not match the FlexType; booleans come in as char because
// std::vector<bool> has no data().
template <class Number>
void SetNumbers(FlexData& value, FlexType type, const FlexData::Dims& dims, const std::vector<Number>& numbers)
{
    value.setScalarArray(type, dims, numbers.data(), numbers.data() + numbers.size());
}

// Points into the argument. A temporary string passed here lives until the end of the full
// expression, long enough for the call that uses the view.
BufferWrapper View(std::string_view bytes)
{
    return {bytes.data(), bytes.size()};
}

/// A value in `levels - 1` one-element clusters around each other.
FlexData Nested(int levels)
{
    FlexData value(1);
    for (int level = 1; level < levels; ++level)
        value = FlexData(Vector{value});
    return value;
}

// Turns the values into strings so that whole vectors can be compared and a mismatch printed.
std::vector<std::string> AllBytesOf(const Vector<FlexData>& values)
{
    std::vector<std::string> packets;
    for (const FlexData& value : values)
        packets.push_back(BytesOf(value));
    return packets;
}

TEST(FlexData, SettersWriteTheFormatAndKeepTheAttributes)
{
    const Packet tagged = I16(1).With("u", Text("m"));
    // The arguments probe conversions: 256 has a zero low byte but must still be stored as true,
    // and 0x10FFF is cut to its low 12 bits, stored as FF 0F, with the set status behind it as FF.
    const std::pair<Change, Packet> cases[] = {
        {[](FlexData& v) { v.setVoid(); }, Void()},
        {[](FlexData& v) { v.setEmpty(); }, Empty()},
        {[](FlexData& v) { v.setType(kFD_C4, 0); }, Scalar(0x403, 0.0)},
        {[](FlexData& v) { v.setBool(256); }, Scalar(0x102, '\xFF')},
        {[](FlexData& v) { v.setI8(-3); }, I8(-3)},
        {[](FlexData& v) { v.setUI16(9); }, Scalar(0x201, std::uint16_t{9})},
        {[](FlexData& v) { v.setI64(-5); }, Scalar(0x400, std::int64_t{-5})},
        {[](FlexData& v) { v.setF32(1.5F); }, Scalar(0x302, 1.5F)},
        {[](FlexData& v) { v.setAString("abc", 3); }, Text("abc")},
        {[](FlexData& v) { v.setUTF16(L"a\U0001F600"); }, WideText(u"a\U0001F600")},
        {[](FlexData& v) { v.setTime(kTime); }, kTimePacket},
        {[](FlexData& v) { v.setFlexData(FlexData(5)); }, Flex(I32(5))},
        {[](FlexData& v) { v.setFlexData(FlexData()); }, Flex(Empty())},
        {[](FlexData& v) { v.setFixedPoint(true, true, 12, -4, 0x10FFF, true); },
         {Hex("0208 FF FF 0C00 FCFFFFFF"), Hex("FF0F FF")}},
        {[](FlexData& v) {
             SetNumbers<int>(v, kFD_I4, {2, 1}, {7, 8});
         },
         ScalarArray<int>(0x300, {7, 8}, {2, 1})},
        {[](FlexData& v) {
             // Nonzero elements are stored as -1 whatever their value, so 7 and 1 come out alike.
             SetNumbers<char>(v, kFD_Bool, {3}, {0, 7, 1});
         },
         ScalarArray<char>(0x102, {0, -1, -1})},
        {[](FlexData& v) { SetNumbers<double>(v, kFD_R8, {}, {}); }, ScalarArray<double>(0x402, {})},
        {[](FlexData& v) {
             v.setAStringArray({2}, {"a", "bc"});
         },
         Array({Text("a"), Text("bc")})},
        {[](FlexData& v) {
             v.setStringArray({2}, {L"", L"b"});
         },
         Array({WideText(u""), WideText(u"b")})},
        {[](FlexData& v) { v.setTimeArray({1}, {kTime}); }, Array({kTimePacket})},
        {[](FlexData& v) { v.setArray({3}, Vector(3, FlexDataFrom(I8(4)))); }, Array({I8(4), I8(4), I8(4)})},
        {[&](FlexData& v) { v.setArray({2}, Vector(2, FlexDataFrom(tagged))); }, Array({tagged, tagged})},
        {[&](FlexData& v) {
             v.setClusterElements({FlexData("abc", 3), FlexDataFrom(tagged)});
         },
         Cluster({Text("abc"), tagged})},
        {[](FlexData& v) {
             // The four bytes are split by the member types without gaps: 1 for the I8, then 2 and
             // 3 as the little-endian 0x302, and 4 for the boolean, which is stored as FF. The
             // padding of a lone I8 plays no part here.
             v.setFixedSizeClusterArrayElements({kFD_I1, kFD_I2, kFD_Bool}, {View("\1\2\3\4")});
         },
         Array({Cluster({I8(1), I16(0x302), Scalar(0x102, '\xFF')})})},
        {[](FlexData& v) { v.setFixedSizeClusterArrayElements({}, {View("")}); }, Array({Cluster({})})},
    };
    for (const auto& [set, expected] : cases) {
        FlexData fresh;
        set(fresh);
        EXPECT_EQ(BytesOf(fresh), expected.Bytes());

        // A longer packet with an attribute. The setter must drop all of the old type and data,
        // yet carry the attribute over.
        FlexData used = FlexDataFrom(Cluster({Text(std::string(99, 'x'))}).With("a", I32(1)));
        set(used);
        EXPECT_EQ(BytesOf(used), expected.With("a", I32(1)).Bytes());
        EXPECT_EQ(AsString(used.getDataBuffer()), Padded(expected.data));
    }
}

TEST(FlexData, ARefusedSetterLeavesTheValueAlone)
{
    // Already at the limit, so any setter that puts it inside another value goes one level too
    // far.
    const FlexData deep = Nested(kMaxLevels);
    // One level too many for setWaves, which places attributes three levels down; kMaxLevels - 3
    // would still fit.
    const Vector<FlexData> deepAttributes = {Nested(kMaxLevels - 2)};
    const FlexData::Dims tooManyDims(kMaxDims + 1, 1);
    // The view of 8192 bytes offers 65536 bits, so the word length of 32769 is refused for itself
    // and not for want of data. Likewise, 65 bits are too many for the overload that takes one
    // 64-bit word.
    const Change cases[] = {
        [](FlexData& v) { v.setType(FlexType{0x4002}, 0); },
        [](FlexData& v) { v.setFixedPoint(true, false, 65, 0, 1, false); },
        [](FlexData& v) { v.setFixedPoint(true, false, 32769, 0, View(std::string(8192, 0)), false); },
        [](FlexData& v) { SetNumbers<int>(v, kFD_Color, {1}, {1}); },
        [](FlexData& v) { SetNumbers<int>(v, kFD_I4, {2}, {1}); },
        [](FlexData& v) { v.setAStringArray({2}, {"a"}); },
        [](FlexData& v) { v.setTimeArray({}, {kTime}); },
        [](FlexData& v) { v.setArray({}, {}); },
        [](FlexData& v) {
            // Array elements must share one type, and a signed and an unsigned 1 don't.
            v.setArray({2}, {FlexData(1), FlexData(1U)});
        },
        [](FlexData& v) {
            v.setArray({2}, {FlexData(1), FlexData()});
        },
        [](FlexData& v) { v.setArray({1}, {FlexDataFrom(Array({I8(1)}))}); },
        [](FlexData& v) { v.setClusterElements({}); },
        [](FlexData& v) {
            // An empty value has no type and can't be a member. In the next case, 65536 members
            // are one more than a 16-bit count can express.
            v.setClusterElements({FlexData(1), FlexData()});
        },
        [](FlexData& v) { v.setClusterElements(Vector(65536, FlexData(1))); },
        [](FlexData& v) { v.setFixedSizeClusterArrayElements({kFD_ASting}, {}); },
        [](FlexData& v) { v.setFixedSizeClusterArrayElements({kFD_I2}, {View("abc")}); },
        [](FlexData& v) { v.setAttribute("a", FlexData()); },
        [](FlexData& v) { v.setWaveform(kFD_Color, 0, kTime, 1, nullptr, nullptr, nullptr); },
        [](FlexData& v) { v.setWaveform(kFD_I2, 1, kTime, 1, nullptr, nullptr, nullptr); },
        [](FlexData& v) { v.setWaves(0, kFD_Bool, 0, nullptr, nullptr); },
        [](FlexData& v) { v.setWaves(1, kFD_I2, 0, nullptr, nullptr); },
        [](FlexData& v) { v.setWaves(1, kFD_I2, {1}, {kTime}, {}, {View("ab")}, nullptr); },
        [](FlexData& v) { v.setWaves(1, kFD_I2, {2}, {kTime}, {1.0}, {View("ab")}, nullptr); },
        [&](FlexData& v) {
            v.setClusterElements({FlexData(1), deep});
        },
        [&](FlexData& v) { v.setArray({1}, {deep}); },
        [&](FlexData& v) { v.setAttribute("a", deep); },
        [&](FlexData& v) { v.setFlexData(deep); },
        [&](FlexData& v) { v.setWaveform(kFD_I2, 0, kTime, 1, nullptr, nullptr, &deep); },
        [&](FlexData& v) { v.setWaves(1, kFD_I2, {0}, {kTime}, {1.0}, {View("")}, &deepAttributes); },
        [&](FlexData& v) { SetNumbers<int>(v, kFD_I4, tooManyDims, {1}); },
        [&](FlexData& v) { v.setAStringArray(tooManyDims, {"a"}); },
        [&](FlexData& v) { v.setStringArray(tooManyDims, {L"a"}); },
        [&](FlexData& v) { v.setTimeArray(tooManyDims, {kTime}); },
        [&](FlexData& v) { v.setArray(tooManyDims, {FlexData(1)}); },
    };
    // One value goes through all the cases, so the comparison at the end covers each failure
    // before it.
    FlexData value(5);
    for (const Change& set : cases)
        EXPECT_THROW(set(value), InvalidArgument) << &set - cases;
    // The length plus the packet's own header passes 32 bits, which has to be noticed before the
    // characters are read.
    EXPECT_THROW(value.setAString("", 0xFFFFFFFC), OutOfRange);
    // The product of the dimensions is 2^32 and would wrap to zero in 32 bits.
    EXPECT_THROW(SetNumbers<int>(value, kFD_I4, {0x10000, 0x10000}, {1}), OutOfRange);
    // 17 bits don't fit into the two bytes given.
    EXPECT_THROW(value.setFixedPoint(true, false, 17, 0, View("ab"), false), BufferUnderflow);
    EXPECT_EQ(BytesOf(value), I32(5).Bytes());
}

// The outermost value is the first level; each setter puts its argument at the level the readers count for it.
TEST(FlexData, NestsAsDeepAsItsReadersGo)
{
    // The number is how many levels the setter adds around its argument. Attributes of a waveform
    // sit 2 levels down, those of several waves 3.
    const std::pair<std::function<void(FlexData&, const FlexData&)>, int> cases[] = {
        {[](FlexData& v, const FlexData& inner) {
             v.setClusterElements({FlexData(1), inner});
         },
         1},
        {[](FlexData& v, const FlexData& inner) {
             v.setArray({2}, {inner, inner});
         },
         1},
        {[](FlexData& v, const FlexData& inner) { v.setAttribute("a", inner); }, 1},
        {[](FlexData& v, const FlexData& inner) { v.setFlexData(inner); }, 1},
        {[](FlexData& v, const FlexData& inner) { v.setWaveform(kFD_I2, 0, kTime, 1, nullptr, nullptr, &inner); }, 2},
        {[](FlexData& v, const FlexData& inner) {
             const Vector<FlexData> attributes = {inner};
             v.setWaves(1, kFD_I2, {0}, {kTime}, {1.0}, {View("")}, &attributes);
         },
         3},
    };
    for (const auto& [set, depth] : cases) {
        SCOPED_TRACE(&set - &cases[0].first);
        FlexData value;
        set(value, Nested(kMaxLevels - depth));
        // Together these two pin the depth exactly: the packet uses the last permitted level and
        // doesn't fit in one fewer.
        EXPECT_TRUE(FitsInLevels(value.begin(), value.begin() + value.getPacketSize(), kMaxLevels));
        EXPECT_FALSE(FitsInLevels(value.begin(), value.begin() + value.getPacketSize(), kMaxLevels - 1));
    }

    // The readers take all of it back, down to the innermost value.
    FlexData value = Nested(kMaxLevels);
    // Peels off one cluster per round and ends at the number in the middle. `members` lives across
    // the rounds, so its old contents have to be replaced each time.
    for (Vector<FlexData> members; value.getType() == kFD_Cluster; value = members[0])
        value.getClusterElements(members);
    EXPECT_EQ(value.getI32(), 1);

    // The largest number of dimensions, each of size 1, still means a single element. One
    // dimension more is refused in the test above.
    SetNumbers<int>(value, kFD_I4, FlexData::Dims(kMaxDims, 1), {7});
    EXPECT_EQ(value.getDims(), kMaxDims);
}

TEST(FlexData, TakesItselfAndItsOwnBytesAsArguments)
{
    // Each change reads from the first vector and works on the second, which may be the same.
    using Values = Vector<FlexData>;
    const std::function<void(const Values&, Values&)> cases[] = {
        [](auto& from, auto& to) { to[0] = from[0]; },
        [](auto& from, auto& to) { to[0].setFlexData(from[0]); },
        [](auto& from, auto& to) { to[0].setAttribute("a", from[0]); },
        [](auto& from, auto& to) { to[0].setClusterElements(from); },
        [](auto& from, auto& to) { to[0].setArray({2}, from); },
        [](auto& from, auto& to) { to[0].setAString(reinterpret_cast<const char*>(from[0].begin()), 40); },
        [](auto& from, auto& to) { to[0].setScalarArray(kFD_UI1, {40}, from[0].begin(), from[0].end()); },
        [](auto& from, auto& to) { to[0].setFixedPoint(true, true, 16, 0, from[0].getDataBuffer(), true); },
        [](auto& from, auto& to) {
            to[0].setFixedSizeClusterArrayElements({kFD_C8}, {{from[0].begin(), 16}});
        },
        [](auto& from, auto& to) { to[0].setWaveform(kFD_I1, 0, kTime, 1, nullptr, nullptr, &from[0]); },
        [](auto& from, auto& to) { to[0].setWaves(1, kFD_I1, 9, from[0].begin(), from[0].end()); },
        [](auto& from, auto& to) {
            to[0].setWaves(2, kFD_I1, {0, 0}, {kTime, kTime}, {1, 1}, {{}, {}}, &from);
        },
        [](auto& from, auto& to) { to[0].copyFrom(from[0].begin() + 6, from[0].end()); },
        [](auto& from, auto& to) { from[0].getClusterElement(1, to[0]); },
        [](auto& from, auto& to) { from[0].getClusterElements(to); },
    };
    // Two equal elements, since an array needs elements of one type. Their strings, numbers and
    // attribute give the packets enough inner structure for the cases that read from the middle.
    const Values original(2, FlexDataFrom(Cluster({I32(1), Text("two"), F64(3)}).With("a", I8(1))));
    for (const auto& change : cases) {
        Values expected = original;
        // The first run, with separate vectors, yields the expected result. The second reads from
        // and writes to one vector and must come out the same, so a setter can't overwrite its
        // block before it has finished with the argument.
        change(original, expected);
        Values values = original;
        change(values, values);
        EXPECT_EQ(AllBytesOf(values), AllBytesOf(expected)) << &change - cases;
    }
}

TEST(FlexData, SerialisesEmptyAndOddPackets)
{
    // An empty value is just a zero size. The third packet has 7 bytes, 4 of size, 2 of type and 1
    // of data, without the padding that the class itself writes.
    const std::string stream = Count(0) + I32(5).Bytes() + Hex("07000000 0001 09");
    const std::uint8_t* cursor = AsBytes(stream).data();
    const std::uint8_t* end = cursor + stream.size();
    // 4 + 10 + 8 bytes: the 7-byte packet grows to 8 when written, as it is padded. The buffer is
    // then full, and even the 4 bytes of an empty value are refused.
    std::uint8_t written[22];
    std::uint8_t* out = written;
    FlexData value(1.0);
    for (int i = 0; i < 3; ++i) {
        value.deserialize(cursor, end);
        value.serialize(out, std::end(written));
    }
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(AsString({written, out}), Count(0) + I32(5).Bytes() + I8(9).Bytes());
    EXPECT_THROW(FlexData().serialize(out, std::end(written)), BufferOverflow);
}

TEST(FlexData, KeepsItsPacketWhenANewOneIsMalformed)
{
    FlexData value(5);
    const auto copy = [&](const std::string& bytes) { value.copyFrom(View(bytes).begin(), View(bytes).end()); };
    // Two bytes are too few for a size, and in the next line a size of 8 stands before just 6
    // bytes. Both count as cut-off input.
    EXPECT_THROW(copy(Word(0)), DeserializationError);
    EXPECT_THROW(copy(Count(8) + Word(0x001)), DeserializationError);
    // Sixteen extra bytes follow, so a lack of input isn't the reason for these refusals. Sizes 1
    // and 4, for instance, leave no room for a type.
    for (const std::string& bytes : {Count(1), Count(4), Framed(Word(0x6000) + Word(1)), Framed(Word(0x802))})
        EXPECT_THROW(copy(bytes + std::string(16, 0)), SyntaxError);
    EXPECT_EQ(value.getI32(), 5);
}

TEST(FlexData, OrdersByTheRawPacket)
{
    EXPECT_TRUE(FlexData() == FlexData());
    // The sizes differ first: 0 for the empty value against 4 + 2 + 4 = 10.
    EXPECT_EQ(FlexData().compare(FlexData(1)), -10);
    // The order is that of bytes, not numbers: 256 is stored as 00 01 00 00 and 1 as 01 00 00 00.
    EXPECT_TRUE(FlexData(256) < FlexData(1));

    FlexData shrunk("a long text", 11);
    const std::uint8_t* block = shrunk.begin();
    shrunk.setI32(1);
    // The smaller packet stays in the old block, with remains of the text behind it. Equality must
    // not look past the packet's size.
    EXPECT_EQ(shrunk.begin(), block);
    EXPECT_TRUE(shrunk == FlexData(1));
}

TEST(FlexData, InsertsAndRemovesBytes)
{
    FlexData value(5);
    // Opens two bytes right behind the size field and returns their address. The size grows along
    // with it, from 10 to 12.
    std::uint8_t* gap = value.resize(value.begin() + 4, 2);
    StoreLE<std::uint16_t>(gap, 0x8001);
    EXPECT_EQ(BytesOf(value), Framed(Word(0x8001) + Word(0x300) + LE(5)));
    EXPECT_TRUE(value.hasAttributes());
    // Just 8 of the 12 bytes lie from the gap onwards, so 10 can't be cut out there, and 13 would
    // exceed the whole packet. Both calls must leave `gap` usable for the removal below.
    EXPECT_THROW(value.resize(gap, -10), SyntaxError);
    EXPECT_THROW(value.resize(-13), OutOfRange);
    value.resize(gap, -2);
    EXPECT_EQ(BytesOf(value), I32(5).Bytes());
    EXPECT_EQ(value.getI32(), 5);
}

TEST(FlexData, GettersConvertBetweenTheTypesTheyAccept)
{
    // Integers are cut to the target's width: 300 is 0x12C, and 0x2C is 44. Going wider, the sign
    // of the source decides, so an I8 of -1 fills all 32 bits.
    EXPECT_EQ(FlexData(300).getI8(), 44);
    EXPECT_EQ(FlexData(std::int8_t{-1}).getUI32(), 0xFFFFFFFF);
    EXPECT_EQ(FlexData(std::uint8_t{255}).getI64(), 255);
    EXPECT_EQ(FlexData(std::uint64_t{1} << 63).getF64(), 0x1p63);
    // Reals lose their fraction towards zero. Those out of range stop at the nearest limit, and
    // NaN gives 0.
    EXPECT_EQ(FlexData(-2.9).getI16(), -2);
    EXPECT_EQ(FlexData(1e30F).getI64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(FlexData(-1.0).getUI16(), 0);
    EXPECT_EQ(FlexData(std::nan("")).getI32(), 0);
    // Just the top byte is set, so a test of the low byte alone would say false.
    EXPECT_TRUE(FlexData(0x1000000).getBool());
    EXPECT_FALSE(FlexDataFrom(Scalar(0x202, std::int16_t{0})).getBool());
    EXPECT_STREQ(FlexDataFrom(WideText(u"abc")).getAString().c_str(), "abc");
    EXPECT_STREQ(FlexDataFrom(Blob("abc")).getAString().c_str(), "abc");
    EXPECT_STREQ(FlexDataFrom(Text("abc")).getUnicode().c_str(), L"abc");
    EXPECT_TRUE(FlexDataFrom(kTimePacket).getTime() == kTime);
    EXPECT_EQ(FlexDataFrom(Flex(I32(5))).getFlexData().getI32(), 5);

    // A value without a fitting type is refused rather than converted: booleans aren't numbers
    // here, and an unsigned number isn't a boolean.
    EXPECT_THROW(FlexData().getF64(), InvalidArgument);
    EXPECT_THROW(FlexData(true).getI32(), InvalidArgument);
    EXPECT_THROW(FlexData(1U).getBool(), InvalidArgument);
    EXPECT_THROW(FlexDataFrom(Blob("abc")).getUnicode(), InvalidArgument);
    EXPECT_THROW(FlexData(1.0).getDimSize(0), InvalidArgument);
    EXPECT_THROW(FlexData(1).getFlexData(), SyntaxError);
}

TEST(FlexData, NeverReadsWhatAnEarlierPacketLeftInTheBlock)
{
    Vector<NarrowString> strings;
    Vector<AbsTime> times;
    Vector<FlexData> values;
    int numbers[2];
    // These packets are well formed on the outside, but their types call for more data than they
    // hold, such as 4 bytes where a double needs 8, or two elements where one is given.
    const std::pair<Packet, Change> cases[] = {
        {Scalar(0x402, 1), [](FlexData& v) { v.getF64(); }},
        {Scalar(0x102), [](FlexData& v) { v.getBool(); }},
        {Scalar(0x900, 2), [](FlexData& v) { v.getAString(); }},
        {Scalar(0xA00, 1), [](FlexData& v) { v.getUnicode(); }},
        {ScalarArray<int>(0x300, {1}, {2}), [&](FlexData& v) { v.getScalarArray(kFD_I4, numbers, numbers + 2); }},
        {ArrayOf(Text(""), {2}, {Text("a")}), [&](FlexData& v) { v.getAStringArray(strings); }},
        {ArrayOf(Text(""), {2}, {Text("a")}), [&](FlexData& v) { v.getArrayElements(values); }},
        {ArrayOf(kTimePacket, {2}, {kTimePacket}), [&](FlexData& v) { v.getTimeArray(times); }},
        {Cluster({Scalar(0x402, 1)}), [&](FlexData& v) { v.getClusterElements(values); }},
    };
    for (const auto& [cutOff, read] : cases) {
        // Fills the block with zeros first. A getter that ran past the new, shorter packet would
        // find believable data there and return instead of throwing.
        FlexData value = FlexDataFrom(Text(std::string(200, 0)));
        const FlexData source = FlexDataFrom(cutOff);
        value = source;
        EXPECT_THROW(read(value), SyntaxError) << testing::PrintToString(cutOff.Bytes());
    }
}

TEST(FlexData, ReadsFixedPointNumbers)
{
    bool isSigned = false, hasStatus = false, overflowed = false;
    std::uint16_t wordLength = 0;
    std::int32_t integerLength = 0;
    const auto read = [&](const FlexData& value) {
        // Starts at 1 so that a getter that leaves the word untouched is noticed, above all where
        // 0 is expected.
        std::uint64_t word = 1;
        value.getFixedPoint(isSigned, hasStatus, wordLength, integerLength, word, &overflowed);
        return word;
    };
    const auto make = [](const char* type, const std::string& data) { return FlexDataFrom({Hex(type), data}); };

    // The 12 bits FFF are a signed -1 and get extended to all 64 bits; the third byte is the
    // status.
    EXPECT_EQ(read(make("0208 01 01 0C00 03000000", Hex("FF0F 01"))), ~std::uint64_t{0});
    EXPECT_TRUE(isSigned && hasStatus && overflowed && wordLength == 12 && integerLength == 3);
    // Unsigned, so the 4 bits above the 12 are dropped and nothing is extended. This packet has no
    // status, and `overflowed` keeps its value from the read before.
    EXPECT_EQ(read(make("0208 00 00 0C00 03000000", Hex("FFFF"))), 0xFFFU);
    EXPECT_TRUE(overflowed);
    EXPECT_EQ(read(make("0208 01 00 4000 00000000", LE(-2L))), ~std::uint64_t{1});
    // A word length of zero reads as 0, even though a data byte is set.
    EXPECT_EQ(read(make("0208 01 00 0000 00000000", Hex("FF"))), 0U);

    // Word length 65, one more than the 64-bit getter takes. The number is kept in 16 bytes, so
    // the 15 of `small` are one too few for the other getter.
    const FlexData wide = make("0208 00 00 4100 00000000", std::string(16, 1));
    EXPECT_THAT([&] { read(wide); },
                ThrowsMessage<OutOfRange>(StrEq("Out of range: Fixed-point number has word-length > 64")));
    std::uint8_t small[15];
    EXPECT_THROW(wide.getFixedPoint(isSigned, hasStatus, wordLength, integerLength, small, sizeof small, nullptr),
                 BufferOverflow);
    EXPECT_THAT([&] { read(FlexData(1)); },
                ThrowsMessage<InvalidArgument>(StrEq("Invalid argument(s): Not a fixed-point FlexData")));
}

TEST(FlexDataArrays, ConvertNumbersIntoABufferThatHoldsThemAll)
{
    // Asking for a dimension past the last gives 0 on an array, whereas a scalar throws.
    const FlexData flags = FlexDataFrom(ScalarArray<char>(0x102, {-1, 0, 7}, {1, 3}));
    EXPECT_THAT((std::array{flags.getDimSize(0), flags.getDimSize(1), flags.getDimSize(2)}), ElementsAre(1, 3, 0));

    std::uint8_t bytes[3];
    // Read as booleans, the elements become 0 or 1. Read as reals further down, they keep their
    // stored values -1, 0 and 7.
    flags.getScalarArray(kFD_Bool, bytes, std::end(bytes));
    EXPECT_THAT(bytes, ElementsAre(1, 0, 1));

    // The nines reveal writes by the calls that follow: a buffer one element short, a target type
    // that isn't accepted, a byte order of 2 and an array without dimensions all have to leave
    // them in place.
    double reals[3] = {9, 9, 9};
    EXPECT_THROW(flags.getScalarArray(kFD_R8, reals, reals + 2), InvalidArgument);
    EXPECT_THROW(flags.getScalarArray(kFD_Color, reals, std::end(reals)), InvalidArgument);
    FlexData::TransformArray(3, kFD_UI1, TAEndian{2}, bytes, kFD_R8, kPacketOrder, reals);
    FlexDataFrom(ArrayOf(I32(0), {}, {I32(1)})).getScalarArray(kFD_R8, reals, std::end(reals));
    EXPECT_THAT(reals, ElementsAre(9, 9, 9));
    flags.getScalarArray(kFD_R8, reals, std::end(reals));
    EXPECT_THAT(reals, ElementsAre(-1, 0, 7));
}

TEST(FlexDataArrays, AppendStringsOfEitherKindAndTimes)
{
    Vector<WideString> strings;
    FlexDataFrom(Array({Text("a"), Text("bc")})).getStringArray(strings);
    // Adds behind the strings already there. This differs from getArrayElements, which replaces
    // the contents of its vector.
    FlexDataFrom(Array({WideText(u"\U0001F600"), WideText(u"d")})).getStringArray(strings);
    std::wstring joined;
    for (const WideString& text : strings)
        joined += text.c_str() + std::wstring(L",");
    EXPECT_EQ(joined, L"a,bc,\U0001F600,d,");

    Vector<AbsTime> times = {AbsTime::max};
    FlexDataFrom(Array({Time(0, 0), kTimePacket})).getTimeArray(times);
    EXPECT_TRUE(times == (Vector<AbsTime>{AbsTime::max, AbsTime(), kTime}));
    EXPECT_THROW(FlexDataFrom(Array({Blob("a")})).getStringArray(strings), InvalidArgument);
}

TEST(FlexDataArrays, SplitIntoValuesAsClustersDo)
{
    // Elements without data, with attributes and of varying length, so that the split can't rely
    // on a fixed stride.
    const std::vector<Packet> cases[] = {
        {I8(1), I8(2), I8(3)},
        {Void(), Void()},
        {Text("a").With("u", I8(1)), Text("bcde").With("u", I8(1))},
        {Cluster({I8(1), Void(), Array({Text("x")})}), Cluster({I8(2), Void(), Array({Text(""), Text("yz")})})},
    };
    for (const auto& elements : cases) {
        std::vector<std::string> expected;
        for (const Packet& element : elements)
            expected.push_back(element.Bytes());

        // Five old values, more than the arrays hold, so leftovers at the end would be seen.
        Vector<FlexData> out(5, FlexData(1));
        FlexDataFrom(Array(elements)).getArrayElements(out);
        EXPECT_EQ(AllBytesOf(out), expected);

        out = {FlexData(1)};
        const FlexData cluster = FlexDataFrom(Cluster(elements));
        cluster.getClusterElements(out);
        EXPECT_EQ(AllBytesOf(out), expected);
        cluster.getClusterElement(1, out[0]);
        EXPECT_EQ(BytesOf(out[0]), expected[1]);
        // The count itself is the first index past the end.
        EXPECT_THROW(cluster.getClusterElement(cluster.getNumElts(), out[0]), OutOfRange);
    }
}

TEST(FlexDataArrays, SplitWhatTheClassWritesUpTo256MiB)
{
    FlexData element(std::int8_t{1});
    // Each of the 2,000 results gets its own 10,000-character attribute, about 20 MB in all and
    // well within the limit.
    element.setAttribute("unit", FlexData(NarrowString(std::string(10'000, 'u').c_str())));
    FlexData nothing;
    // Void elements have no data, so 500,000 of them can't be checked against the bytes in the
    // array.
    nothing.setVoid();
    for (const FlexData& model : {element, nothing}) {
        const std::uint32_t count = model == element ? 2'000 : 500'000;
        Vector<FlexData> out;
        FlexData(FlexData::Dims{count}, Vector(count, model)).getArrayElements(out);
        ASSERT_EQ(out.size(), count);
        EXPECT_EQ(out[count - 1], model);
    }
}

TEST(FlexDataArrays, AllocateNothingForElementsThatAreOnlyClaimedOrTooMany)
{
    // The last holds its bytes, but its values would take more than 256 MiB.
    const std::vector<std::int8_t> bytes(5'700'000);
    // The first array claims 100,000 elements and holds one. The 50 million voids need no data,
    // but at 6 bytes a packet they would take 300 MB. In the last, about 47 bytes a value are
    // enough to pass the limit, so more than the 8-byte packets has to be counted.
    const std::pair<FlexData, bool> cases[] = {
        {FlexDataFrom(ArrayOf(I8(0), {100'000}, {I8(1)})), false},
        {FlexDataFrom(ArrayOf(Void(), {50'000'000}, {})), true},
        {FlexData(kFD_I1, {std::uint32_t(bytes.size())}, bytes.data(), bytes.data() + bytes.size()), true},
    };
    for (const auto& [array, isTooLarge] : cases) {
        Vector<FlexData> out;
        if (isTooLarge)
            EXPECT_THROW(array.getArrayElements(out), OutOfRange);
        else
            EXPECT_THROW(array.getArrayElements(out), SyntaxError);
        // No capacity means that the refusal came before the vector was given room.
        EXPECT_EQ(out.capacity(), 0U);
    }
}

TEST(FlexDataAttributes, AreAddedInFrontAndReplacedInPlace)
{
    const Packet nested = Text("longer").With("inner", I8(1));
    FlexData value;
    // Setting an attribute on an empty value turns it into a void one, as the expected packet
    // below shows.
    value.setAttribute("A", FlexData(1));
    value.setAttribute("", FlexData(2));
    value.setAttribute("a", FlexData(3));
    // The new attribute is longer than the old and has an attribute of its own, yet it keeps its
    // place between the two others. Names are case-sensitive, and the empty name is a name like
    // any other.
    value.setAttribute("", FlexDataFrom(nested));
    EXPECT_EQ(BytesOf(value), Void().With("A", I32(1)).With("", nested).With("a", I32(3)).Bytes());
    EXPECT_EQ(BytesOf(value.getAttribute("")), nested.Bytes());

    value.setF64(1.5);
    // Now the replacement is shorter. The number behind the attributes has to move with them and
    // still read as 1.5.
    value.setAttribute("", FlexDataFrom(I8(2)));
    value.deleteAttribute("A");
    // Deleting a name that isn't there does nothing, while getting one throws.
    value.deleteAttribute("missing");
    EXPECT_EQ(BytesOf(value), F64(1.5).With("", I8(2)).With("a", I32(3)).Bytes());
    EXPECT_EQ(value.getF64(), 1.5);
    EXPECT_FALSE(value.hasAttribute("A"));
    EXPECT_THROW(value.getAttribute("inner"), NotFound);
    EXPECT_THROW(FlexData().getAttribute("a"), NotFound);
}

TEST(FlexDataAttributes, HaveExactlyOneName)
{
    FlexData value(1);
    // The value arrives with a name of its own, "old". That name gives way to the new one, and its
    // other attribute stays.
    value.setAttribute("new", FlexDataFrom(I32(2).Named("old").With("inner", Void())));
    EXPECT_EQ(BytesOf(value), I32(1).With("new", I32(2).With("inner", Void())).Bytes());

    // An attribute without a name, or with one that is no string, hides none of those behind it.
    value =
        FlexDataFrom(I32(1).With("b", Void()).WithId(2, I32(3)).WithId(2, Void().WithId(3, Void())).With("a", Void()));
    EXPECT_TRUE(value.hasAttribute("b"));
    const auto names = value.getAttributeNames();
    // Names come out front to back, so "a", added last, is first. The two attributes without a
    // usable name are left out.
    ASSERT_EQ(names.size(), 2U);
    EXPECT_STREQ(names[0].c_str(), "a");
    EXPECT_STREQ(names[1].c_str(), "b");
    EXPECT_TRUE(FlexData().getAttributeNames().empty());
}

} // namespace
} // namespace qz::kel
