#include "qz/kel/FlexData.h"
#include "qz/kel/exception/Exceptions.h"
#include "support/VarDataValues.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace support;
using qz::kel::AbsTime;
using qz::kel::FlexData;
using qz::kel::RelTime;

constexpr long kDay = 86'400'000'000'000;
const VarData kTrue = VarData::logical(true);
const VarData kFalse = VarData::logical(false);

TEST(VarData, EmptyStringsBytesAndCellsHoldNoContentsButReadAsEmpty)
{
    const char* text = nullptr;
    EXPECT_EQ(VarData("").getIAnsi(), nullptr);
    EXPECT_EQ(VarData::unicode(L"x", 0).getIUnicode(), nullptr);
    ASSERT_TRUE(VarData::ansi(nullptr, 3).GetAnsi(text));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Raw("").GetRaw(), nullptr);

    std::uint16_t first = 1;
    std::uint16_t second = 1;
    VarData value = "old";
    ASSERT_TRUE(VarData(0, 0, {}).GetCell(first, second, value));
    EXPECT_EQ(first + second, 0);
    EXPECT_EQ(value, VarData());
    ASSERT_TRUE(VarData(0, 0, kFalse).GetCell(first, second, value));
    EXPECT_EQ(value, kFalse);
}

TEST(VarData, ReadersRefuseOtherKinds)
{
    double number = 7;
    std::uint32_t bits = 7;
    AbsTime time;
    const wchar_t* text = nullptr;
    EXPECT_FALSE(kTrue.GetNumeric(number));
    EXPECT_FALSE(Num(1).getBitArray32(bits));
    EXPECT_FALSE(VarData(RelTime(1.0)).getAbsTime(time));
    EXPECT_FALSE(VarData("narrow").GetUni(text));
    EXPECT_EQ(number + bits, 14);

    VarData value = L"wide";
    EXPECT_THROW(value.getAnsiString(), TypeErrorException);
    EXPECT_THROW(value.getFlexData(), TypeErrorException);
    EXPECT_THROW(value.convertToNativeType(), TypeErrorException);
    EXPECT_THROW(value["key"], TypeErrorException);
    EXPECT_THROW(value.begin(), TypeErrorException);
    EXPECT_EQ(value, VarData(L"wide"));

    const std::uint16_t words[] = {4, 0};
    EXPECT_THROW(VarData::gxvar(words + 2, words, nullptr, nullptr), qz::kel::exception::OutOfRange);
}

TEST(VarData, CompareOrdersByKindAndThenByValue)
{
    const std::vector<VarData> ascending = {{},
                                            kFalse,
                                            kTrue,
                                            Num(-INFINITY),
                                            Num(5, kVarDataInt8),
                                            Num(INFINITY),
                                            TimeValue(1),
                                            TimeValue(-1),
                                            VarData::brake(),
                                            Id(1),
                                            "",
                                            "B",
                                            "a",
                                            VarData::ansi("a\0b", 3),
                                            "\xFF",
                                            L"a",
                                            L"b",
                                            Raw("\1\2"),
                                            Raw("\2"),
                                            VarData(0, 0, {}),
                                            VarData(1, 2, kTrue),
                                            VarData(1, 3, kFalse),
                                            VarData(1, 3, kTrue),
                                            DictOf({}),
                                            DictOf({{"a", Num(1)}}),
                                            DictOf({{"a", Num(2)}}),
                                            DictOf({{"b", Num(0)}}),
                                            VarData(AbsTime(-0.5)),
                                            VarData(AbsTime(0.25)),
                                            VarData(FlexData(1)),
                                            VarData(FlexData(2)),
                                            VectorOf({}),
                                            VectorOf({Num(1)}),
                                            VectorOf({Num(1), Num(0)}),
                                            VectorOf({Num(2)})};
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j)
            EXPECT_EQ(ascending[i].Compare(ascending[j]) <=> 0, i <=> j) << i << ' ' << j;
    }
    EXPECT_EQ(Num(5, kVarDataInt32).Compare(Num(5)), 0);
    EXPECT_EQ(Num(NAN).Compare(Num(5)), 0);
}

TEST(VarData, DictionariesAreSharedUntilOneHolderChangesThem)
{
    const VarData original = DictOf({{"a", Num(1)}, {"b", Num(2)}});
    VarData set = original, indexed = original, erased = original, shared = original;
    EXPECT_EQ(set.getIDict(), original.getIDict());
    set.setValue("a", kTrue);
    indexed["c"] = 3;
    erased.erase("a");
    shared.eraseWithoutCopyOnWrite("b");
    EXPECT_EQ(original, DictOf({{"a", Num(1)}}));
    EXPECT_EQ(set, DictOf({{"a", kTrue}, {"b", Num(2)}}));
    EXPECT_EQ(indexed, DictOf({{"a", Num(1)}, {"b", Num(2)}, {"c", Num(3)}}));
    EXPECT_EQ(erased, DictOf({{"b", Num(2)}}));

    const IVarDataDict* own = set.getIDict();
    set.setValue("d", {});
    EXPECT_EQ(set.getIDict(), own);
}

TEST(VarData, IteratorsWalkKeysInOrderAndCopiesMoveAlone)
{
    const VarData entries = DictOf({{"b", Num(2)}, {Num(9), Num(0)}, {"a", Num(1)}});
    auto position = entries.begin();
    EXPECT_EQ((position++).key(), Num(9));
    VarData::const_iterator copy;
    copy = position;
    EXPECT_EQ((++position)->second, Num(2));
    EXPECT_EQ(copy.value(), Num(1));
    EXPECT_TRUE(--position == copy && copy == entries.find("a"));
    EXPECT_TRUE(entries.find("z") == entries.end());
    EXPECT_EQ(entries["z"], VarData());
    EXPECT_FALSE(entries.hasKey("z"));
}

TEST(VarData, SettingAnElementMakesAVectorAndLeavesCopiesAlone)
{
    VarData value = kTrue;
    value.SetElement(2, "c");
    const VarData before = value;
    value.SetElement(1, 1, Num(4));
    EXPECT_EQ(before, VectorOf({kTrue, {}, "c"}));
    EXPECT_EQ(value, VectorOf({kTrue, VectorOf({{}, Num(4)}), "c"}));
    EXPECT_EQ(value.GetElement(9, 9), VarData());

    const VarData grid = value;
    value.SetElement(1, 1, Num(4, kVarDataInt8));
    EXPECT_EQ(value, grid) << "an equal element is not written";
    value.SetElement(1, 1, Num(5));
    EXPECT_EQ(grid.GetElement(1, 1), Num(4));
}

TEST(VarData, MayBeSetFromWhatItHoldsAndStoredIntoItself)
{
    VarData value = DictOf({{"inner", VarData(1, 2, "some text")}});
    value = value["inner"];
    std::uint16_t number = 0;
    ASSERT_TRUE(value.GetCell(number, number, value));
    value = value.getIAnsi()->GetText() + 5;
    EXPECT_EQ(value, VarData("text"));

    value = DictOf({{"a", Num(1)}});
    value.assign(value.getValue("a"));
    EXPECT_EQ(value, Num(1));

    value = VarData::dict();
    value.setValue("a", value);
    value["b"] = value;
    EXPECT_EQ(value, DictOf({{"a", DictOf({})}, {"b", DictOf({{"a", DictOf({})}})}}));

    value = VectorOf({kTrue});
    value.SetElement(1, value);
    EXPECT_EQ(value, VectorOf({kTrue, VectorOf({kTrue})}));
}

// Each change stores a value into a container that lies inside it, reached through a reference into the value.
TEST(VarData, StoresTheValueAsItWasSoThatNoContainerHoldsItself)
{
    const VarData empty = DictOf({{"a", VarData::dict()}});
    const std::pair<std::function<void(VarData&)>, VarData> cases[] = {
        {[](VarData& d) { d["a"].setValue("k", d); }, DictOf({{"a", DictOf({{"k", empty}})}})},
        {[](VarData& d) { d["a"].setValue(d, Num(1)); }, DictOf({{"a", DictOf({{empty, Num(1)}})}})},
        {[](VarData& d) { d["a"][d] = 1; }, DictOf({{"a", DictOf({{empty, Num(1)}})}})},
        {[](VarData& d) { d["a"].setValue("k", VarData(1, 2, VectorOf({d}))); },
         DictOf({{"a", DictOf({{"k", VarData(1, 2, VectorOf({empty}))}})}})},
        {[](VarData& d) { d["a"].SetElement(1, d); }, DictOf({{"a", VectorOf({DictOf({}), empty})}})},
        {[](VarData& d) { d["a"].SetElement(0, 1, d); }, DictOf({{"a", VectorOf({VectorOf({{}, empty})})}})},
        {[](VarData& d) {
             d["b"] = d["a"];
             d["a"].setValue("k", d);
         },
         DictOf({{"a", DictOf({{"k", DictOf({{"a", DictOf({})}, {"b", DictOf({})}})}})}, {"b", DictOf({})}})},
    };
    for (const auto& [change, expected] : cases) {
        SCOPED_TRACE(&change - &cases[0].first);
        VarData d = empty;
        change(d);
        EXPECT_EQ(d, expected);
        EXPECT_GT(d.serializationSizeImpl(true), 0U);
    }
}

TEST(VarData, CopiesOfOneValueChangeApartOnManyThreads)
{
    std::vector<VarData> copies(4, DictOf({{"list", VectorOf({"shared"})}}));
    std::vector<std::jthread> threads;
    for (VarData& copy : copies) {
        threads.emplace_back([&copy] {
            for (std::uint32_t i = 1; i < 500; ++i)
                copy["list"].SetElement(i, copy["list"].GetElement(0));
        });
    }
    threads.clear();
    for (const VarData& copy : copies)
        EXPECT_EQ(copy["list"].GetLength(), 500u);
}

TEST(TimeScales, RelateNanosecondsTicksAndDays)
{
    constexpr HVTIME kEpoch = 94353120000000000;
    EXPECT_EQ(Time64ToHVTIME(199), kEpoch + 1);
    EXPECT_EQ(HVTIMEToTime64(kEpoch - 1), Time64(-100));
    EXPECT_EQ(FILETIMEToTime64({std::uint32_t(kEpoch + 2), kEpoch >> 32}), 200u);
    EXPECT_EQ(HVTIMEToDays(DaysToHVTIME(1.5)), 1.5);
    EXPECT_EQ(DaysToNanosecs(-1), Time64(-kDay));
    EXPECT_EQ(DaysToNanosecs(131072), Time64(kDay) << 17);
    EXPECT_EQ(NanosecsToDays((Time64(kDay) << 16) + 1023), 65536) << "low bits are dropped, not rounded";
}

TEST(VarDataConversion, EveryKindHasATruthAndANumber)
{
    const struct {
        VarData value;
        bool truth;
        double number;
    } cases[] = {
        {VarData::pulse(), false, 0},
        {kTrue, true, 1},
        {TimeValue(kDay * 3 / 2), true, 1.5},
        {Address(16), true, 0},
        {Id(UINT64_MAX), true, 0x1p64},
        {"", false, 0},
        {"-2.5", true, -2.5},
        {L"On", true, 1},
        {"1E70000", false, 0},
        {VarData(1, 2, Num(3)), true, 3},
        {VectorOf({Num(0), Num(3)}), false, 0},
        {VarData(RelTime(-0x1p-40)), true, -0x1p-40},
        {VarData(FlexData(INT64_MAX)), true, 0x1p63},
        {Converted(Num(4), kVarDataGXVariant), true, 4},
    };
    for (const auto& [value, truth, number] : cases) {
        SCOPED_TRACE(testing::PrintToString(value));
        EXPECT_EQ(static_cast<bool>(value), truth);
        EXPECT_EQ(static_cast<double>(value), number);
        EXPECT_EQ(Converted(value, kVarDataLogical), VarData::logical(truth));
        EXPECT_EQ(Converted(value, kVarDataNumeric), Num(number));
    }
    EXPECT_TRUE(Num(NAN));
}

TEST(VarDataConversion, IntegersAreCutTowardZeroWhateverTheNumber)
{
    EXPECT_EQ(static_cast<int>(Num(-2.9)), -2);
    EXPECT_EQ(static_cast<int>(Num(1e30)), INT_MAX);
    EXPECT_EQ(static_cast<int>(Num(NAN)), 0);
    EXPECT_EQ(static_cast<char>(Num(321)), 65);
    EXPECT_EQ(static_cast<unsigned>(Num(-1)), UINT_MAX);
    EXPECT_EQ(static_cast<unsigned>(Num(0x1p32 + 5)), 5u);
    EXPECT_EQ(static_cast<unsigned long>(Num(-1)), ULONG_MAX);
    EXPECT_EQ(static_cast<unsigned long>(Num(0x1p63)), 1ul << 63);
}

TEST(VarDataConversion, BitOperatorsWorkOnTheLimitedNumber)
{
    EXPECT_EQ(Num(3.7) | kTrue | "8", VarData::bitArray(11));
    EXPECT_EQ(Num(5e9) & Num(6), VarData::bitArray(6));
    EXPECT_EQ(Num(NAN) ^ Num(1), VarData::bitArray(0xFFFFFFFE));
    EXPECT_EQ(~Num(-2), VarData::bitArray(0xFFFFFFFF));
}

TEST(VarDataConversion, GivesTheSameTextNarrowAndWide)
{
    const std::pair<VarData, const char*> cases[] = {
        {kTrue, "on"},
        {kFalse, "off"},
        {Num(123456789, kVarDataInt32), "1.23457E+08"},
        {VarData::bitArray(255), "0x000000FF"},
        {Id(1), "0x0000000000000001"},
        {"narrow", "narrow"},
        {L"wide", "wide"},
        {Raw("raw"), "raw"},
        {VarData(RelTime(1.5)), "1.5"},
        {DictOf({{"a", VectorOf({kTrue, Num(2)})}, {L"b", DictOf({})}}), "{a: [on, 2], b: {}}"},
        {VarData(FlexData(42)), "42"},
        {TimeValue(kDay), ""},
        {VectorOf({"a"}), ""},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(Converted(value, kVarDataAnsi), VarData(text));
        EXPECT_EQ(VarData(value.coerceToString()), VarData(qz::kel::WideString(text)));
    }
}

TEST(VarDataConversion, ShowsATimeInTheLocalZoneToTheMillisecond)
{
    setenv("LC_ALL", "C", 1);
    setenv("TZ", "XXX-2", 1);
    tzset();
    const std::pair<double, const char*> cases[] = {
        {3.25, "01/01/70 02:00:03.250"},
        {59.9996, "01/01/70 02:01:00.000"},
        {9e18, "Unable to display time value"},
    };
    for (const auto& [unixSeconds, text] : cases)
        EXPECT_EQ(Converted(VarData(AbsTime(AbsTime::kUnixEpoch + unixSeconds)), kVarDataAnsi), VarData(text));
}

TEST(VarDataConversion, ReachesTheOtherKinds)
{
    const std::uint16_t voidDescriptor[] = {4, 0};
    const VarData entries = DictOf({{"a", kTrue}});
    const struct {
        VarData value;
        VarDataKind target;
        VarData result;
    } cases[] = {
        {VarData::ansi("a\0c", 3), kVarDataRaw, Raw({"a\0c", 3})},
        {L"abc", kVarDataRaw, Raw("abc")},
        {Num(1), kVarDataRaw, Raw("")},
        {Num(1), kVarDataDict, DictOf({})},
        {Num(1), kVarDataID64, Id(0)},
        {"text", kVarDataCell, VarData(0, 0, {})},
        {Num(2.5), kVarDataAbsTime, VarData(AbsTime(2.5))},
        {Id(1), kVarDataGXVariant, VarData::gxvar(voidDescriptor, 2, nullptr, 0)},
        // 1970-01-01 is day 25569.
        {TimeValue(25569 * kDay + 500'000'000), kVarDataAbsTime, VarData(AbsTime(AbsTime::kUnixEpoch + 0.5))},
        {TimeValue(0), kVarDataAbsTime, VarData(AbsTime(-1462 * 86400.0))},
        {TimeValue(kDay), kVarDataRelTime, VarData(RelTime(86400.0))},
        // A value that has the kind keeps everything.
        {Num(7, kVarDataInt16), kVarDataNumeric, Num(7, kVarDataInt16)},
        {entries, kVarDataDict, entries},
        // A foreign form goes by way of its native value.
        {Converted(VectorOf({"a", "b"}), kVarDataGXVariant), kVarDataVector, VectorOf({"a", "b"})},
        {Converted(Num(-3, kVarDataInt8), kVarDataGXVariant), kVarDataFlexData, VarData(FlexData(std::int8_t{-3}))},
    };
    for (const auto& [value, target, result] : cases)
        EXPECT_EQ(Converted(value, target), result);
}

TEST(VarDataConversion, LeavesADamagedHostVariantAsItIs)
{
    const std::uint16_t int32Descriptor[] = {4, 3};
    VarData value = VarData::gxvar(int32Descriptor, 2, nullptr, 0);
    EXPECT_FALSE(value.convertSelfToNativeType());
    EXPECT_THROW(value.convertToNativeType(), qz::kel::exception::SyntaxError);
}

} // namespace
