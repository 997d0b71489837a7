/*
 * Checks the path of incoming bytes: a hopper collects them, a peek stream lets their start be
 * looked at before reading, and parsers cut them into values. Streams are fed in pieces split at
 * many places, and the values must come out the same. Lengths in the data are claims that may be
 * false, so the tests also cover impossible, malformed and oversized packets.
 */
#include "qzcom/qzmv/parsers/PeekStream.h"
#include "qzcom/qzmv/parsers/TabbedRows.h"
#include "support/ParserRig.h"

#include <malloc.h>

#include <gmock/gmock.h>

namespace {

using namespace support;
using testing::ElementsAre;
using testing::IsEmpty;

CQZComPtr<CDataHopper> HopperOf(std::string_view bytes)
{
    auto pHopper = QZMakeObject<CDataHopper>();
    EXPECT_EQ(WriteAll(pHopper.Get(), bytes), S_OK);
    return pHopper;
}

TEST(DataHopper, KeepsTheOrderWhileItGrowsAndMoves)
{
    const auto pHopper = HopperOf(std::string(100, 'a') + std::string(500, 'b'));
    // Leaves one 'a' and 500 'b', so the 300 'c' that follow make 801 bytes with the order
    // unchanged.
    pHopper->Consume(99);
    ASSERT_EQ(WriteAll(pHopper.Get(), std::string(300, 'c')), S_OK);

    void* pRoom = nullptr;
    // The request must fail without disturbing what is held.
    EXPECT_EQ(pHopper->AllocForNewData(0xFFFFFFFF, &pRoom), E_OUTOFMEMORY);
    EXPECT_EQ(AsString(pHopper->Held()), 'a' + std::string(500, 'b') + std::string(300, 'c'));
}

TEST(DataHopper, JudgesTheLeadingPacket)
{
    // A length counts its own four bytes: Count(8) with two words is complete, Count(10) with the
    // same words still waits for two bytes. Reasonable is a separate question, so a full packet
    // may still be refused, and an unfinished one may pass so far.
    const struct {
        std::string bytes;
        bool full;
        bool reasonable;
    } cases[] = {
        {Count(6), false, true},
        {Count(10) + Word(0x801) + Word(4), false, true},
        // No packet has these lengths, so nothing more is waited for.
        {Count(4), true, true},
        {Count(5) + 'x', true, true},
        {Count(1001), true, true},
        {Count(0x40140001) + Word(0x801) + Word(4), true, true},
        {Count(0x80000000), true, true},
        {Count(8) + Word(0x801) + Word(5), true, false},
        {I32(1).Bytes(), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HopperOf(c.bytes)->HasFullFlexPacket(), c.full);
        EXPECT_EQ(HopperOf(c.bytes)->HasReasonableMVSCmdFlexPacket(), c.reasonable);
    }
}

TEST(PeekStream, HandsOutWhatWasLookedAtAndThenTheRest)
{
    const std::string bytes = std::string(200, 'p') + std::string(100, 'f');
    CQZComPtr<IPeekSequentialStream> pPeek;
    ASSERT_EQ(QZCoCreateObject(kClassPeekStream, pPeek), S_OK);
    pPeek->Connect(HopperOf(bytes).Get());

    char buffer[300];
    std::uint32_t count = 0;
    EXPECT_EQ(pPeek->Peek(buffer, 300, &count), S_OK);
    EXPECT_EQ(count, 200u);
    // A second look is refused until the first has been read.
    EXPECT_EQ(pPeek->Peek(buffer, 1, &count), E_UNEXPECTED);
    // Takes the 200 bytes looked at and then 50 fresh ones from the hopper.
    EXPECT_EQ(pPeek->Read(buffer, 250, &count), S_OK);
    EXPECT_EQ(std::string(buffer, count), bytes.substr(0, 250));
}

TEST(Parsers, ValuesDoNotDependOnWhereTheStreamIsCut)
{
    // The lone '<' in "t<wo" belongs to the value, so a piece ending in '<' must wait for the next
    // byte. In the packet stream, a length of 3 and a malformed packet are skipped without losing
    // the value behind them.
    const struct {
        QZClassNumber parser;
        std::string bytes;
    } streams[] = {
        {kClassRawTextParser, "one<>t<wo<><>unfinished<"},
        {kClassFlexPacketParser, Text("one").Bytes() + Count(3) + Text("t<wo").Bytes() + Framed(Word(0x300)) +
                                     Text("").Bytes() + Count(100) + "unfinished"},
    };
    for (const auto& stream : streams) {
        for (std::size_t cut = 0; cut < stream.bytes.size(); ++cut) {
            ParserRig rig(stream.parser, "<>");
            EXPECT_EQ(rig.Feed(stream.bytes.substr(0, cut)), S_OK);
            EXPECT_EQ(rig.Feed(stream.bytes.substr(cut)), S_OK);
            EXPECT_THAT(rig.Packets(), ElementsAre(Text("one").Bytes(), Text("t<wo").Bytes(), Text("").Bytes())) << cut;
        }
    }
}

// A large packet goes straight into its value once it has begun; one that proves bad is skipped like a small one.
TEST(Parsers, ALargePacketDoesNotDependOnWhereTheStreamIsCut)
{
    const std::string large = Blob(std::string(20000, 'z')).Bytes();
    const std::string bad = Count(10000) + std::string(9996, '\xff');
    const std::string end = Text("end").Bytes();
    const std::string bytes = large + bad + end + Count(50000) + "unfinished";
    // The cuts fall inside and just after the length, within the large packet, near its end and in
    // the bad packet or beyond. The second cut may equal the first, which feeds an empty piece, or
    // the end of the stream.
    for (const std::size_t first : {0, 3, 4, 5, 8191, 8192, 8193, 19999, 20000, 20003, 30000, 30005}) {
        for (const std::size_t second : {first, first + 1, std::min(first + 9000, bytes.size()), bytes.size()}) {
            ParserRig rig(kClassFlexPacketParser);
            for (const auto& piece :
                 {bytes.substr(0, first), bytes.substr(first, second - first), bytes.substr(second)})
                EXPECT_EQ(rig.Feed(piece), S_OK);
            EXPECT_THAT(rig.Packets(), ElementsAre(large, end)) << first << ' ' << second;
        }
    }
}

TEST(Parsers, ALengthThatIsOnlyClaimedTakesNoMoreMemoryThanTheBytesThatCame)
{
    // Large blocks are mapped separately and missing from uordblks, so hblkhd has to be added.
    const auto heap = [] { return static_cast<std::int64_t>(mallinfo2().uordblks + mallinfo2().hblkhd); };
    ParserRig rig(kClassFlexPacketParser);
    const std::int64_t before = heap();
    // Claims almost 2 GB but brings 100000 bytes; memory may grow by less than 1 MiB.
    EXPECT_EQ(rig.Feed(Count(0x7FFFFFFE) + std::string(100000, 'x')), S_OK);
    EXPECT_LT(heap() - before, 1 << 20);
    EXPECT_THAT(rig.Packets(), IsEmpty());
}

TEST(TabbedRows, ConvertIntegersUpToTheMask)
{
    // The nines show that the remaining elements are written as zeros: conversion stops at the
    // first 0 in the mask, so "4" is not taken although its own mask is 1. "1.9" loses its
    // fraction.
    std::int16_t elements[] = {9, 9, 9, 9};
    const std::int32_t mask[] = {1, 1, 0, 1};
    ParserConvertTabbedRow("1.9\t-2\t3\t4", 4, mask, kFD_I2, elements);
    EXPECT_THAT(elements, ElementsAre(1, -2, 0, 0));
}

} // namespace
