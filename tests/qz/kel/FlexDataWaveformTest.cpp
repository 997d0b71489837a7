/*
 * Builds waveform packets by hand and holds the bytes and values of FlexData against them. Setters
 * are checked by comparing their bytes with a packet from the Waveform helper or with literal hex.
 * Getters start from such a packet and write into caller buffers filled with dots, so untouched
 * bytes stay visible. The last test feeds in other shapes and counts larger than the data that
 * follows.
 */
#include "qz/kel/FlexData.h"
#include "support/FlexDataBytes.h"

#include <gmock/gmock.h>

namespace qz::kel {
namespace {

using namespace exception;
using namespace fd;
using namespace support;
using testing::ElementsAre;

const AbsTime kStart = AbsTime::fromParts(3, 1);
// The 24 bytes that open a packed record: fraction 1, seconds 3, then the interval. With three
// one-byte samples a record takes 27 bytes.
const std::string kTiming = LE(1L, 3L, 0.5);

/// A waveform of bytes.
Packet Waveform(const std::string& samples, const Packet& attributes = Empty(), std::string_view errorSource = "",
                unsigned sampleType = 0x100)
{
    // The third cluster carries an error source; tests pass "odd" there to show that a value with
    // one is still read as a waveform.
    return Cluster({Time(3, 1), F64(0.5), ScalarArray<char>(sampleType, {samples.begin(), samples.end()}),
                    Cluster({Bool(false), I32(0), Text(errorSource)}), Flex(attributes)})
        .With("_QZ_MDT", Cluster({Text("MDT"), I16(14)}));
}

std::uint8_t* Begin(std::string& bytes)
{
    return reinterpret_cast<std::uint8_t*>(bytes.data());
}

std::uint8_t* End(std::string& bytes)
{
    return Begin(bytes) + bytes.size();
}

TEST(FlexDataWaveform, HasItsFixedLayoutAndDropsEarlierAttributes)
{
    std::string samples = LE(1.0, 2.0, -2.0);
    FlexData value = FlexDataFrom(I32(1).With("a", I32(2)));
    value.setWaveform(kFD_R8, 3, kStart, 0.5, Begin(samples), End(samples), nullptr);
    // BE000000 is 190, the length of the whole packet including these 4 bytes. The earlier value's
    // attribute "a" has no place in it, and the null attributes pointer yields an empty value, the
    // last 10 bytes.
    EXPECT_EQ(BytesOf(value), Hex("BE000000"
                                  "0240 32000000 0340 12000000 0009 07000000 5F515A5F4D4454 00"
                                  "0108 0200 06000000 0009 06000000 0002 03000000 4D4454 00 0300"
                                  "0108 0500 06000000 0405 06000000 0204 0E000000 0008 0100 06000000 0204"
                                  "1A000000 0108 0300 06000000 0201 06000000 0003 06000000 0009 06000000 0209"
                                  "0100000000000000 0300000000000000 000000000000E03F"
                                  "03000000 000000000000F03F 0000000000000040 00000000000000C0"
                                  "0000 00000000 00000000 0A000000 0503 00000000"));
    EXPECT_EQ(value.getWaveformSampleType(), kFD_R8);
    EXPECT_EQ(value.getWaveformSampleCount(), 3U);
}

TEST(FlexDataWaveform, IsBuiltFromPackedRecordsAndFromVectors)
{
    std::string records = kTiming + "abc" + kTiming + "def";
    const FlexData seven(7);
    // The buffer holds two records but only the first 27 bytes are used. The next check shows that
    // even zero samples need the full 24 bytes of timing.
    EXPECT_EQ(BytesOf(FlexData(kFD_I1, 3, Begin(records), End(records), &seven)), Waveform("abc", I32(7)).Bytes());
    EXPECT_THROW(FlexData(kFD_I1, 0, Begin(records), Begin(records) + 23, nullptr), SyntaxError);

    FlexData value = FlexDataFrom(Void().With("a", I32(2)));
    const Vector<FlexData> attributes = {FlexData(), seven};
    // The counts decide, not the buffer sizes: one sample is taken from the two bytes of "xy".
    // This form keeps attribute "a", while the packed form below drops it.
    value.setWaves(2, kFD_I1, {1, 0}, {kStart, kStart}, {0.5, 0.5}, {{"xy", 2}, {}}, &attributes);
    EXPECT_EQ(BytesOf(value), Array({Waveform("x"), Waveform("", I32(7))}).With("a", I32(2)).Bytes());

    value.setWaves(2, kFD_I1, 3, Begin(records), End(records));
    EXPECT_EQ(BytesOf(value), Array({Waveform("abc"), Waveform("def")}).Bytes());
}

TEST(FlexDataWaveform, GivesAsManySamplesAsAreAskedFor)
{
    const FlexData value = FlexDataFrom(Waveform("abcde", I32(7), "odd"));
    std::string buffer = "......";
    AbsTime t0;
    double dt = 0;
    FlexData attributes;
    EXPECT_THROW(value.getWaveform(9, t0, dt, Begin(buffer), Begin(buffer) + 4, nullptr), InvalidArgument);
    value.getWaveform(2, t0, dt, Begin(buffer), End(buffer), &attributes);
    EXPECT_EQ(buffer, "ab....");
    EXPECT_TRUE(t0 == kStart && dt == 0.5 && attributes == FlexData(7));

    // A record with all five samples needs 24 + 5 = 29 bytes, so the last dot must survive. The
    // huge count is cut to the samples present before it is added to the 24, where 32 bits would
    // wrap to 23.
    buffer.assign(30, '.');
    value.getWaveform(0xFFFFFFFF, Begin(buffer), End(buffer), nullptr);
    EXPECT_EQ(buffer, kTiming + "abcde.");
}

TEST(FlexDataWaveform, WavesFillOneSlotOrBufferEach)
{
    const FlexData waves = FlexDataFrom(Array({Waveform("a", I32(7), "odd"), Waveform("bcde"), Waveform("")}));
    Vector<std::uint32_t> counts;
    waves.getWaveformArraySampleCounts(counts);
    EXPECT_THAT(counts, ElementsAre(1, 4, 0));

    std::string slots(2 * 27, '.');
    // Three waves need 81 bytes and only 54 are there; the refusal comes before anything is
    // written.
    EXPECT_THROW(waves.getWaves(3, 3, Begin(slots), End(slots)), InvalidArgument);
    EXPECT_EQ(slots, std::string(2 * 27, '.'));
    // The first slot keeps two dots after its single sample, and the second takes three of four
    // samples.
    waves.getWaves(2, 3, Begin(slots), End(slots));
    EXPECT_EQ(slots, kTiming + "a.." + kTiming + "bcd");

    std::string area = ".....";
    Vector<BufferWrapper> buffers = {{Begin(area), 2}, {Begin(area) + 2, 2}};
    Vector<AbsTime> t0s;
    Vector<double> dts;
    Vector<FlexData> attributes;
    // A wave without a buffer is an error, yet a buffer that is too small just cuts the samples,
    // so "bcde" leaves "bc". An empty buffer will do for the wave without samples.
    EXPECT_THROW(waves.getWaves(t0s, dts, buffers, nullptr), BufferOverflow);
    buffers.push_back({});
    waves.getWaves(t0s, dts, buffers, &attributes);
    EXPECT_EQ(area, "a.bc.");
    EXPECT_TRUE(t0s == Vector(3, kStart) && dts == Vector(3, 0.5));
    EXPECT_TRUE(attributes == (Vector{FlexData(7), FlexDataFrom(Empty()), FlexDataFrom(Empty())}));
}

TEST(FlexDataWaveform, RefusesOtherShapesAndClaimsBeyondThePacket)
{
    EXPECT_FALSE(FlexData().isWaveform());
    EXPECT_FALSE(FlexDataFrom(Waveform("a", Empty(), "", kFD_Bool)).isWaveform());
    EXPECT_FALSE(FlexDataFrom(ArrayOf(Waveform(""), {1, 1}, {Waveform("")})).isWaves());
    EXPECT_THROW(FlexDataFrom(Array({Waveform("")})).getWaveformSampleCount(), InvalidArgument);

    Vector<std::uint32_t> counts;
    // The packet claims 2^28 elements and holds none, so the claim must be refused before the
    // result is resized.
    EXPECT_THROW(FlexDataFrom(ArrayOf(Waveform(""), {1 << 28}, {})).getWaveformArraySampleCounts(counts), SyntaxError);
    EXPECT_TRUE(counts.empty());

    // The samples of this count wrap to 0 bytes in 32 bits.
    Packet wrapping = Waveform("", Empty(), "", kFD_I4);
    // The sample count sits at offset 24, behind 16 bytes of time and 8 of interval.
    wrapping.data.replace(24, 4, Count(0x40000000));
    // Ten samples would need 24 + 40 = 64 bytes, so the buffer is large enough and cannot be what
    // causes the error.
    std::string record(100, 0);
    EXPECT_THROW(FlexDataFrom(wrapping).getWaveform(10, Begin(record), End(record), nullptr), SyntaxError);
}

} // namespace
} // namespace qz::kel
