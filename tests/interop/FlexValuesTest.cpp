// The value class and the component share no code, only the format.

#include "flexdata/KRFlex.h"
#include "qzcom/qzcore/qzstr.h"
#include "support/FlexDataBytes.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace support;
using qz::kel::AbsTime;
using qz::kel::FlexData;
namespace fd = qz::kel::fd;

// The four 32-bit halves are 1, 2, 3 and 4, high half first in each part, which is how
// SetQZTime(1, 2, 3, 4) spells the same time below. Swapped halves would show as different bytes.
const AbsTime kTime = AbsTime::fromParts(0x100000002, 0x300000004);

// Returns the component's verdict on the class's raw packet, so a test can expect a refusal as
// well as a success.
HRESULT Pass(const FlexData& value, CKRFlex& component)
{
    return component.SetPacket({value.begin(), value.getPacketSize()});
}

// Rebuilds a value from the component's bytes, so a comparison also covers what the class makes of
// them.
FlexData PassBack(const CKRFlex& component)
{
    return FlexDataFrom(AsString(component.GetPacketBytes()));
}

TEST(FlexValues, BothSidesBuildAndAcceptTheSamePackets)
{
    const std::int8_t bytes[] = {1, 2, 3};
    const std::int32_t dims[] = {1, 3};
    const std::int32_t two = 2;
    const char* narrow[] = {"a", "bc"};
    // U+1F600 lies outside the Basic Multilingual Plane and takes two UTF-16 units, so counting
    // characters instead of units would give a different length. The empty string covers a length
    // of zero.
    const wchar_t* wide[] = {L"\U0001F600", L""};
    const CQZStr name("unit");
    const CQZWStr wideText(wide[0]);
    CKRFlex text;
    ASSERT_EQ(text.SetText("abc"), S_OK);
    // The lambdas below capture these locals by reference, so the locals have to outlive the loop
    // that calls them.
    const CKRFlex* nested[] = {&text, &text};

    FlexData fixedPoint, flex, tagged(5);
    // A signed 12-bit number with integer length -4 and a set overflow status; two bytes are
    // enough for the 12 bits.
    fixedPoint.setFixedPoint(true, true, 12, -4, {bytes, 2}, true);
    flex.setFlexData(FlexData("abc", 3));
    tagged.setAttribute("unit", FlexData("abc", 3));

    // Pairs a value with the component calls that should give the same packet. The last case joins
    // two results with a bitwise or: S_OK is zero, so the sum of bits is S_OK just when both calls
    // return it.
    const std::pair<FlexData, std::function<HRESULT(CKRFlex&)>> cases[] = {
        {FlexData(true), [](CKRFlex& c) { return c.SetBool(0xFF); }},
        {FlexData(std::int8_t{-1}), [](CKRFlex& c) { return c.SetI8(-1); }},
        {FlexData(std::uint8_t{2}), [](CKRFlex& c) { return c.SetUI8(2); }},
        {FlexData(std::int16_t{-3}), [](CKRFlex& c) { return c.SetI16(-3); }},
        {FlexData(std::uint16_t{4}), [](CKRFlex& c) { return c.SetUI16(4); }},
        {FlexData(-5), [](CKRFlex& c) { return c.SetI32(-5); }},
        {FlexData(6U), [](CKRFlex& c) { return c.SetUI32(6); }},
        {FlexData(std::int64_t{-7}), [](CKRFlex& c) { return c.SetI64(-7); }},
        {FlexData(std::uint64_t{8}), [](CKRFlex& c) { return c.SetUI64(8); }},
        {FlexData(1.5F), [](CKRFlex& c) { return c.SetF32(1.5F); }},
        {FlexData(2.5), [](CKRFlex& c) { return c.SetF64(2.5); }},
        {FlexData("abc", 3), [](CKRFlex& c) { return c.SetText("abc"); }},
        {FlexData(qz::kel::WideString(wide[0])), [&](CKRFlex& c) { return c.SetQZWStr(&wideText); }},
        {FlexData(kTime), [](CKRFlex& c) { return c.SetQZTime(1, 2, 3, 4); }},
        {fixedPoint, [&](CKRFlex& c) { return c.SetFixedPoint(1, 1, 12, -4, bytes, 2, 1); }},
        {FlexData(fd::kFD_I1, {1, 3}, bytes, std::end(bytes)),
         [&](CKRFlex& c) { return c.SetScalarArray(kFD_I1, 2, dims, 3, bytes, 0, 0); }},
        {FlexData({2}, qz::kel::Vector<qz::kel::NarrowString>{narrow[0], narrow[1]}),
         [&](CKRFlex& c) { return c.SetStringArray(kFD_ASting, 1, &two, narrow, 0); }},
        {FlexData({2}, qz::kel::Vector<qz::kel::WideString>{wide[0], wide[1]}),
         [&](CKRFlex& c) { return c.SetStringArray(kFD_UString, 1, &two, wide, 0); }},
        {FlexData({2}, qz::kel::Vector(2, flex)), [&](CKRFlex& c) { return c.SetFlexDataArray(1, &two, nested, 0); }},
        {FlexData(qz::kel::Vector{FlexData(std::int8_t{0}), FlexData("abc", 3)}),
         [&](CKRFlex& c) { return c.InitCluster(2, kFD_I1, &text); }},
        {tagged, [&](CKRFlex& c) { return c.SetI32(5) | c.SetAttribute(&name, text); }},
    };
    for (const auto& [value, build] : cases) {
        // Names the failing case by its bytes, since the loop gives the cases no other label.
        SCOPED_TRACE(testing::PrintToString(BytesOf(value)));
        CKRFlex built, received;
        ASSERT_EQ(build(built), S_OK);
        ASSERT_EQ(Pass(value, received), S_OK);
        // `built` checks what the component writes by itself, `received` that it hands back
        // unchanged what the class wrote.
        EXPECT_EQ(BytesOf(PassBack(built)), BytesOf(value));
        EXPECT_EQ(BytesOf(PassBack(received)), BytesOf(value));
    }
}

TEST(FlexValues, TheComponentTakesTheDeepestValuesThatTheClassBuilds)
{
    FlexData inner(1);
    // Stops one level short of the limit: with a limit of 4 the loop runs for 2 and 3 and `inner`
    // has 3 levels. The cluster, the attribute and the nested value below each add the last one.
    for (int level = 2; level < kFlexMaxLevels; ++level)
        inner = FlexData(qz::kel::Vector{inner});
    FlexData clustered, tagged(5), nested;
    clustered.setClusterElements({inner});
    tagged.setAttribute("a", inner);
    nested.setFlexData(inner);
    for (const FlexData* value : {&clustered, &tagged, &nested}) {
        CKRFlex component;
        EXPECT_EQ(Pass(*value, component), S_OK);
        EXPECT_EQ(BytesOf(PassBack(component)), BytesOf(*value));
    }

    // One level more, which the class no longer builds, the component refuses.
    CKRFlex component;
    // The packet is put together from the type and data bytes of `clustered`, because the class
    // itself can't be used to wrap it once more. Failing HRESULTs are negative.
    EXPECT_LT(
        Pass(FlexDataFrom(Cluster({{AsString(clustered.getMetaDataBuffer()), AsString(clustered.getDataBuffer())}})),
             component),
        0);
}

TEST(FlexValues, TheComponentCanEditAWaveform)
{
    const std::uint8_t samples[] = {1, 2, 3};
    const FlexData attributes(7);
    CKRFlex component;
    ASSERT_EQ(Pass(FlexData(fd::kFD_UI1, 3, kTime, 0.5, samples, std::end(samples), &attributes), component), S_OK);
    const CQZStr marker("_QZ_MDT");
    EXPECT_EQ(component.HasAttribute(&marker), S_OK);
    EXPECT_EQ(component.Elt(2).GetTotalEltCount(), 3);
    // Element 1 is the time step, as the 0.25 read back below shows.
    ASSERT_EQ(component.Elt(1).SetF64(0.25), S_OK);
    // Writes text of another length deep inside the packet. The start time, samples and attributes
    // read afterwards must not suffer from the bytes that move.
    ASSERT_EQ(component.Elt(3).Elt(2).SetText("overrun"), S_OK);

    AbsTime t0;
    double dt = 0;
    std::uint8_t read[3];
    FlexData readAttributes;
    PassBack(component).getWaveform(3, t0, dt, read, std::end(read), &readAttributes);
    EXPECT_TRUE(t0 == kTime);
    EXPECT_EQ(dt, 0.25);
    EXPECT_EQ(AsString(read), AsString(samples));
    EXPECT_EQ(readAttributes.getI32(), 7);
}

} // namespace
