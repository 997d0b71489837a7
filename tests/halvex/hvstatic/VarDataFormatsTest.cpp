// The byte forms of a value: its own records, the host's flattened variant and the flex packet.

#include "halvex/hvstatic/GXVariant.h"
#include "qz/kel/FlexData.h"
#include "qz/kel/exception/Exceptions.h"
#include "support/Packet.h"
#include "support/VarDataValues.h"

#include <gtest/gtest.h>

namespace {

using namespace support;
using namespace qz::kel::exception;
using namespace zep;
using qz::kel::AbsTime;
using qz::kel::AutoBuffer;
using qz::kel::NarrowString;
using qz::kel::RelTime;

const VarData kTrue = VarData::logical(true);

std::string Repeat(const std::string& bytes, int times)
{
    std::string all;
    while (times-- > 0)
        all += bytes;
    return all;
}

std::string Record(const VarData& value, bool compact = true)
{
    AutoBuffer buffer;
    value.SerializeWithoutSize(buffer, compact);
    return AsString({buffer.Data(), buffer.Len()});
}

/// Reads from a block of the exact size, so that the sanitizer sees any step past its end.
VarData FromRecord(const std::string& record, bool compact = true)
{
    const std::vector<std::uint8_t> bytes(record.begin(), record.end());
    std::uint32_t consumed = 0;
    VarData value = VarData::DeserializeWithoutSize(bytes.data(), bytes.size(), consumed, compact);
    EXPECT_EQ(consumed, bytes.size());
    return value;
}

VarData FromPacket(const Packet& packet)
{
    return FromRecord(Count(kVarDataFlexData) + packet.Bytes());
}

TEST(VarDataRecord, HasTheFixedLayout)
{
    const std::pair<VarData, std::string> cases[] = {
        {{}, Hex("01000000")},
        {kTrue, Hex("02000000 01")},
        {Num(1, kVarDataInt32), Hex("03000300 000000000000F03F")},
        {Address(0x11223344), Hex("0D000000 44332211")},
        {"abc", Hex("05100000 03000000 616263")},
        {L"a\U0001F600", Hex("06100000 03000000 6100 3DD8 00DE")},
        {L"\xDC00\xD800", Hex("06100000 02000000 00DC 00D8")},
        {Raw("\xFF"), Hex("09100000 01000000 FF")},
        {VarData(1, 2, {}), Hex("0A100000 0100 0200 01000000")},
        {DictOf({{"k", kTrue}}), Hex("0C100000 01000000 05100000 01000000 6B 02000000 01")},
        {VarData(RelTime(2.5)), Hex("10100000 0000000000000080 0200000000000000")},
        {VectorOf({kTrue, VarData::pulse()}), Hex("07300000 02000000 02000000 01 0B000000")},
    };
    for (const auto& [value, record] : cases) {
        EXPECT_EQ(Record(value), record);
        EXPECT_EQ(value.valueSerializationSize(), record.size() - 4);
        EXPECT_EQ(FromRecord(record), value);
    }

    EXPECT_EQ(Record(VarData::brake(), false), Hex("08000000 0000000000000000"));
    EXPECT_EQ(FromRecord(Record(Address(0x1'00000002))), Address(2));
    EXPECT_EQ(Record(Converted(kTrue, 5)), Hex("01000000"));
    EXPECT_EQ(Record(Converted(kTrue, kVarDataLegacyArray), false), Hex("01000000 0000000000000000"));
    EXPECT_EQ(FromRecord(LE(0x100E, 2, 3, 4) + std::string(24, 'x')), VarData());
}

TEST(VarDataRecord, CarriesEveryKindAndIsRefusedWhereverItIsCut)
{
    const VarData all =
        VectorOf({Converted({}, kVarDataNone), VarData::brake(), TimeValue(-5), Id(7), Address(9), "", L"", L"wide",
                  Raw(""), VarData(0, 0, {}), VarData(0, 0, "cell"), VectorOf({}), DictOf({}),
                  DictOf({{Num(1), VectorOf({{}})}, {L"w", Raw("x")}}), VarData(AbsTime(-1.25)),
                  Converted("host", kVarDataGXVariant), VarData(qz::kel::FlexData()), VarData(qz::kel::FlexData(1.5))});
    for (const bool compact : {true, false}) {
        const std::string record = Record(all, compact);
        EXPECT_EQ(FromRecord(record, compact), all);
        for (std::size_t size = 0; size < record.size(); ++size) {
            EXPECT_THROW(FromRecord(record.substr(0, size), compact), DeserializationErrorException) << size;
            std::vector<std::uint8_t> room(size);
            std::uint8_t* cursor = room.data();
            EXPECT_THROW(all.serializeImpl(cursor, cursor + size, 0, compact), BufferOverflow) << size;
        }
    }
}

TEST(VarDataRecord, DamageLeavesTheValueAndTheCursorAlone)
{
    const std::string damaged[] = {
        LE(5),
        LE(0x1007, 0),
        LE(0x1005, -1) + "ab",
        LE(0x1006, 0x80000001) + "ab",
        LE(0x3007, -1, 1),
        LE(0x100C, -1, 1, 1),
        LE(0x100E, 1 << 30, 1 << 30, 16),
        LE(0x1012, -1, 0),
        LE(0x1013) + Framed(support::Word(0x800)),
        Repeat(LE(0x3007, 1), 257) + LE(1),
        Repeat(LE(0x100A, 0), 257) + LE(1),
        Repeat(LE(0x100C, 1, 1), 257) + LE(1),
    };
    for (const std::string& record : damaged) {
        VarData value = "kept";
        const auto bytes = AsBytes(record);
        const std::uint8_t* cursor = bytes.data();
        EXPECT_THROW(value.deserializeImpl(cursor, cursor + bytes.size(), true), DeserializationError);
        EXPECT_EQ(cursor, bytes.data());
        EXPECT_EQ(value, VarData("kept"));
    }
    EXPECT_EQ(FromRecord(Repeat(LE(0x3007, 1), 256) + LE(1)).GetLength(), 1u);
}

TEST(VarDataRecord, WithALengthInFrontIsSkippedByThatLength)
{
    AutoBuffer buffer;
    VarData().SerializeWithSize(buffer);
    Num(1).SerializeWithSize(buffer);
    EXPECT_EQ(AsString({buffer.Data(), buffer.Len()}), LE(4, 1, 12, 3, 1.0));

    const struct {
        std::string bytes;
        VarData value;
        std::ptrdiff_t skipped;
    } cases[] = {
        {LE(12, 3, 1.0, 99), Num(1), 16},
        {LE(12, 11, 0, 0, 99), VarData::pulse(), 16},
        {LE(12, 5, 0, 0, 99), {}, 16},
        {LE(8, 3, 1.0), {}, 12},
        {LE(-1, 1), {}, 8},
        {"abc", {}, 0},
    };
    for (const auto& [bytes, value, skipped] : cases) {
        const std::uint8_t* cursor = AsBytes(bytes).data();
        EXPECT_EQ(VarData::DeserializeWithSize(cursor, bytes.size()), value);
        EXPECT_EQ(cursor - AsBytes(bytes).data(), skipped);
    }
}

TEST(VarDataRecord, BeyondThirtyTwoBitsIsNotWritten)
{
    const VarData megabyte = Raw(std::string(1 << 20, 'x'));
    VarData huge;
    for (std::uint32_t i = 0; i < 4096; ++i)
        huge.SetElement(i, megabyte);
    const VarData outer = VectorOf({huge});
    EXPECT_THROW(outer.valueSerializationSizeImpl(true), OutOfRange);
    EXPECT_EQ(outer.serializationSizeImpl(true), 0u);
    AutoBuffer buffer("ab", 2);
    outer.SerializeWithSize(buffer);
    EXPECT_EQ(buffer.Len(), 2u);
}

struct Flattened {
    std::vector<std::uint16_t> descriptor;
    std::string data;
};

Flattened Flatten(const VarData& value, DictionaryConversion mode, const NarrowString& name = {})
{
    std::uint32_t words = 0;
    std::uint32_t bytes = 0;
    VarDataToGXVariantLength(value, name, mode, words, bytes);
    std::vector<std::uint16_t> descriptor(words);
    std::vector<std::uint8_t> data(bytes);
    VarDataToGXVariant(value, name, mode, descriptor.data(), descriptor.data() + words, data.data(),
                       data.data() + bytes);
    return {descriptor, AsString(data)};
}

VarData Unflatten(const Flattened& flat, DictionaryConversion mode, bool wide = false, NarrowString&& name = {})
{
    const std::vector<std::uint8_t> data(flat.data.begin(), flat.data.end());
    return GXVariantToVarData(flat.descriptor.data(), flat.descriptor.data() + flat.descriptor.size(), data.data(),
                              data.data() + data.size(), mode, name, wide);
}

/// An array descriptor around this one.
std::vector<std::uint16_t> ArrayDescriptor(std::vector<std::uint16_t> element)
{
    element.insert(element.begin(), {static_cast<std::uint16_t>(10 + 2 * element.size()), 0x40, 1, 0xFFFF, 0xFFFF});
    return element;
}

TEST(HostVariant, HasTheFixedLayoutAndIsRefusedWhereverItIsCut)
{
    const struct {
        VarData value;
        Flattened flat;
        DictionaryConversion mode = kNoDictionaries;
    } cases[] = {
        {{}, {{4, 0}, ""}},
        {kTrue, {{4, 0x21}, Hex("01")}},
        {Num(-2, kVarDataInt8), {{4, 1}, Hex("FE")}},
        {Num(-2, kVarDataInt16), {{4, 2}, Hex("FFFE")}},
        {Num(5, kVarDataInt32), {{4, 3}, Hex("00000005")}},
        {Num(254, kVarDataUInt8), {{4, 5}, Hex("FE")}},
        {Num(65534, kVarDataUInt16), {{4, 6}, Hex("FFFE")}},
        {Num(4294967294, kVarDataUInt32), {{4, 7}, Hex("FFFFFFFE")}},
        {Num(1, kVarDataFloat), {{4, 9}, Hex("3F800000")}},
        {Num(1), {{4, 0x0A}, Hex("3FF0000000000000")}},
        {"abc", {{8, 0x30, 0xFFFF, 0xFFFF}, Hex("00000003 616263")}},
        {VarData(AbsTime(2.5)), {{4, 0x54}, Hex("0000000000000002 8000000000000000")}},
        {VectorOf({{}, {}, {}}), {ArrayDescriptor({4, 0}), Hex("00000003")}},
        {VectorOf({VectorOf({kTrue}), VectorOf({kTrue, kTrue})}),
         {ArrayDescriptor(ArrayDescriptor({4, 0x21})), Hex("00000002 00000001 01 00000002 0101")}},
        {DictOf({{"ab", Num(1, kVarDataInt16)}, {"c", kTrue}}),
         {{20, 0x50, 2, 8, 0x4002, 0x0261, 0x6200, 6, 0x4021, 0x0163}, Hex("0001 01")},
         kDictionaryAsCluster},
        {DictOf({{"a", kTrue}}),
         {{4, 0x53}, Hex("0000001E 00040000 00000001 00000001 61 0000000D 00040021 01 00000000")},
         kDictionaryAsVariant},
    };
    for (const auto& [value, flat, mode] : cases) {
        SCOPED_TRACE(testing::PrintToString(value));
        Flattened written = Flatten(value, mode);
        EXPECT_EQ(written.descriptor, flat.descriptor);
        EXPECT_EQ(written.data, flat.data);
        EXPECT_EQ(Unflatten(flat, mode), value);

        std::uint16_t* const words = written.descriptor.data();
        for (std::size_t size = 0; size < flat.data.size(); ++size) {
            EXPECT_THROW(Unflatten({flat.descriptor, flat.data.substr(0, size)}, mode), SyntaxError);
            std::vector<std::uint8_t> room(size);
            EXPECT_THROW(VarDataToGXVariant(value, {}, mode, words, words + flat.descriptor.size(), room.data(),
                                            room.data() + size),
                         BufferOverflow);
        }
    }
}

TEST(HostVariant, NarrowsWhatItHasNoTypeFor)
{
    const std::pair<VarData, VarData> cases[] = {
        {VarData::bitArray(0x80000001), Num(0x80000001, kVarDataUInt32)},
        {Num(-1.5, kVarDataUInt8), Num(255, kVarDataUInt8)},
        {Num(300.7, kVarDataUInt16), Num(300, kVarDataUInt16)},
        {Num(-1e30, kVarDataInt32), Num(INT32_MIN, kVarDataInt32)},
        {L"wide", "wide"},
        {Raw("raw"), "raw"},
    };
    for (const auto& [value, readBack] : cases)
        EXPECT_EQ(Unflatten(Flatten(value, kNoDictionaries), kNoDictionaries), readBack);
}

TEST(HostVariant, CarriesLabelsOfUpTo255Bytes)
{
    for (const std::uint32_t length : {1, 2, 254, 255}) {
        const NarrowString label(length, '\xE9');
        NarrowString name;
        Unflatten(Flatten(kTrue, kNoDictionaries, label), kNoDictionaries, false, std::move(name));
        EXPECT_EQ(name.view(), label.view());
    }
    EXPECT_THROW(Flatten(kTrue, kNoDictionaries, NarrowString(256, 'x')), UnableToConvert);

    // An empty array whose element descriptor has a word to spare, and then a label.
    const Flattened cluster{{24, 0x50, 1, 18, 0x4040, 1, 0xFFFF, 0xFFFF, 6, 3, 0, 0x0161}, Count(0)};
    EXPECT_EQ(Unflatten(cluster, kDictionaryAsCluster), DictOf({{"a", {}}}));
}

TEST(HostVariant, CarriesNestedDictionariesWithWideKeys)
{
    const VarData row = DictOf({{L"x", L"text"}});
    const VarData value = DictOf({{L"inner", row}, {L"rows", VectorOf({row, row})}, {L"z", Num(1)}});
    for (const auto mode : {kDictionaryAsCluster, kDictionaryAsVariant})
        EXPECT_EQ(Unflatten(Flatten(value, mode), mode, true), value);

    const std::string data = Flatten(DictOf({{"ab", {}}, {"a", {}}, {L"B", {}}}), kDictionaryAsVariant).data;
    EXPECT_LT(data.find('B'), data.find('a'));
    EXPECT_LT(data.find('a'), data.find("ab"));
}

TEST(HostVariant, RefusesValuesWithoutACounterpart)
{
    const VarData values[] = {
        Id(1),
        VarData::num(1, 9),
        VectorOf({}),
        VectorOf({Num(1), kTrue}),
        VectorOf({Num(1), Num(1, kVarDataInt8)}),
        VectorOf({VectorOf({kTrue}), VectorOf({"a longer descriptor"})}),
        DictOf({{Num(1), kTrue}}),
    };
    for (const VarData& value : values) {
        EXPECT_THROW(Flatten(value, kDictionaryAsCluster), UnableToConvert) << testing::PrintToString(value);
        EXPECT_THROW(Flatten(value, kDictionaryAsVariant), UnableToConvert) << testing::PrintToString(value);
    }
    EXPECT_THROW(Flatten(DictOf({}), kNoDictionaries), UnableToConvert);

    VarData wide = VarData::dict();
    for (int i = 0; i < 10000; ++i)
        wide.setValue(std::to_string(10000 + i).c_str(), {});
    EXPECT_THROW(Flatten(wide, kDictionaryAsCluster), OutOfRange);
}

TEST(HostVariant, RefusesTypesWithoutACounterpart)
{
    const std::pair<Flattened, DictionaryConversion> cases[] = {
        {{{4, 4}, LE(0, 0)}, kNoDictionaries},
        {{{8, 0x30, 0xFFFF, 0}, LE(0)}, kNoDictionaries},
        {{{14, 0x40, 2, 0xFFFF, 0xFFFF, 4, 0}, LE(0)}, kNoDictionaries},
        {{{6, 0x50, 0}, ""}, kDictionaryAsVariant},
        {{{12, 0x50, 1, 6, 0x4000, 0}, ""}, kDictionaryAsCluster},
        {{{4, 0x53}, Hex("0000000C 00040000 00000000")}, kDictionaryAsCluster},
        {{{4, 0x53}, Hex("0000000D 00040021 01 00000000")}, kDictionaryAsVariant},
    };
    for (const auto& [flat, mode] : cases)
        EXPECT_THROW(Unflatten(flat, mode), UnableToConvert) << testing::PrintToString(flat.descriptor);
}

TEST(HostVariant, RefusesWrongLengthsDeepNestingAndCountsWithoutBytes)
{
    const auto nestedArrays = [](int levels) {
        Flattened flat{{4, 0}, Repeat(Hex("00000001"), levels)};
        while (levels-- > 0)
            flat.descriptor = ArrayDescriptor(flat.descriptor);
        return flat;
    };
    const Flattened cases[] = {
        {{}, ""},
        {{1, 0}, ""},
        {{2, 0}, ""},
        {{6, 0}, ""},
        {{4, 0x30, 0xFFFF, 0xFFFF}, LE(0)},
        {ArrayDescriptor({0, 0}), LE(0)},
        {ArrayDescriptor({4, 0}), LE(-1)},
        {ArrayDescriptor(ArrayDescriptor({4, 0})), Repeat(Hex("00001000"), 0x1001)},
        nestedArrays(257),
        {{4, 0x53}, Repeat(Hex("00000004 00040000 00000001 00000000"), 256) + Hex("00000004 00040000 00000000")},
        {{4, 0x53}, Repeat(Hex("00000004 00040053"), 100000)},
    };
    for (const Flattened& flat : cases)
        EXPECT_THROW(Unflatten(flat, kDictionaryAsVariant), SyntaxError) << &flat - cases;
    EXPECT_EQ(Unflatten(nestedArrays(256), kNoDictionaries).GetLength(), 1u);
}

TEST(FlexContents, CorrespondToNativeValuesBothWays)
{
    const VarData one = Num(1, kVarDataInt32);
    const VarData two = Num(2, kVarDataInt32);
    const std::pair<VarData, Packet> cases[] = {
        {{}, Empty()},
        {kTrue, Scalar(0x102, std::uint8_t{0xFF})},
        {Num(-5, kVarDataInt16), I16(-5)},
        {Num(4e9, kVarDataUInt32), U32(4'000'000'000)},
        {Num(0.5, kVarDataFloat), Scalar(0x302, 0.5f)},
        {Id(UINT64_MAX), Scalar(0x401, UINT64_MAX)},
        {"abc", Text("abc")},
        {L"ab", WideText(u"ab")},
        {Raw("abc"), Blob("abc")},
        {Raw(""), Blob("")},
        {VarData(AbsTime(2.0)), Time(2, 0)},
        {VectorOf({}), ArrayOf(F64(0), {0}, {})},
        {VectorOf({"a", "bc"}), Array({Text("a"), Text("bc")})},
        {VectorOf({one, "a"}), Cluster({I32(1), Text("a")})},
        {VectorOf({VectorOf({one, two, two}), VectorOf({two, one, one})}),
         ScalarArray<int>(0x300, {1, 2, 2, 2, 1, 1}, {2, 3})},
        {VectorOf({VectorOf({one}), VectorOf({one, two})}), Cluster({Array({I32(1)}), Array({I32(1), I32(2)})})},
        {VectorOf({VectorOf({one, "a"}), VectorOf({two, "b"})}),
         Array({Cluster({I32(1), Text("a")}), Cluster({I32(2), Text("b")})})},
        {DictOf({}), Void()},
        {DictOf({{"a", one}, {"b", "x"}}), Void().With("a", I32(1)).With("b", Text("x"))},
        {DictOf({{"a", DictOf({{"b", one}})}}), Void().With("a", Void().With("b", I32(1)))},
    };
    for (const auto& [value, packet] : cases) {
        EXPECT_EQ(Record(Converted(value, kVarDataFlexData)).substr(4), packet.Bytes());
        EXPECT_EQ(FromPacket(packet).convertToNativeTypeOrDictionary(false), value);
    }

    const VarData attributes = FromPacket(Void().With("a", Flex(I32(1).With("unit", Text("m")))));
    EXPECT_EQ(attributes.convertToNativeType(), VarData());
    EXPECT_EQ(attributes.convertToNativeTypeOrDictionary(true), DictOf({{L"a", one}}));
}

TEST(FlexContents, AreMadeOfKindsThatDoNotComeBack)
{
    const Flattened flat = Flatten(DictOf({{"a", Num(1)}}), kDictionaryAsCluster);
    const std::pair<VarData, Packet> cases[] = {
        {TimeValue(1463 * 86'400'000'000'000), Time(86400, 0)},
        {VarData(RelTime(1.5)), F64(1.5)},
        {VarData(1, 2, "a"), Cluster({Scalar(0x201, short{1}), Scalar(0x201, short{2}), Text("a")})},
        {VarData::gxvar(flat.descriptor.data(), flat.descriptor.size(), AsBytes(flat.data).data(), flat.data.size()),
         Void().With("a", F64(1))},
    };
    for (const auto& [value, packet] : cases)
        EXPECT_EQ(Converted(value, kVarDataFlexData), FromPacket(packet));

    EXPECT_THROW(Converted(Address(1), kVarDataFlexData), UnableToConvert);
    EXPECT_THROW(Converted(DictOf({{"a", {}}, {L"a", {}}}), kVarDataFlexData), UnableToConvert);
}

TEST(FlexContents, InsideAVectorAreKeptWhole)
{
    for (const Packet& row : {Array({I32(1)}).With("unit", Text("m")), ArrayOf(Void(), {INT32_MAX}, {})}) {
        EXPECT_EQ(Converted(VectorOf({FromPacket(row), FromPacket(row)}), kVarDataFlexData),
                  FromPacket(Cluster({row, row})));
    }
}

TEST(FlexContents, CarryAMixedVectorThatIsTooLongForACluster)
{
    VarData mixed;
    mixed.SetElement(UINT16_MAX, VectorOf({kTrue}));
    EXPECT_EQ(Converted(mixed, kVarDataFlexData).convertToNativeType(), mixed);
}

TEST(FlexContents, StayAsTheyAreWhenNoNativeValueHoldsThem)
{
    Packet deep = I32(1);
    for (int i = 0; i < 257; ++i)
        deep = Flex(deep);
    const Packet packets[] = {
        Scalar(0x400, INT64_MAX),
        Scalar(0x501, 1.0, 2.0),
        Scalar(0x900, 100),
        ArrayOf(Void(), {INT32_MAX}, {}),
        Array(std::vector(100, Cluster({ArrayOf(Void(), {10000}, {})}))),
        deep,
    };
    for (const Packet& packet : packets) {
        VarData value = FromPacket(packet);
        EXPECT_FALSE(value.convertSelfToNativeType()) << &packet - packets;
        EXPECT_THROW(value.convertToNativeType(), UnableToConvert);
    }
}

} // namespace
