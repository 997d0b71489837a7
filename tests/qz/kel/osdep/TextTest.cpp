#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/CharacterAttributes.h"
#include "qz/kel/osdep/CodeSet.h"
#include "qz/kel/osdep/IConv.h"
#include "qz/kel/osdep/IntegerToString.h"
#include "qz/kel/osdep/SerializeUtf16.h"
#include "qz/kel/osdep/StringCompare.h"
#include "qz/kel/osdep/StringToInteger.h"

#include <clocale>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace qz::kel::osdep {
namespace {

using namespace exception;

template <class Unit>
std::basic_string<Unit> Take(Unit* array)
{
    return std::unique_ptr<Unit[]>(array).get();
}

TEST(CodeSet, WhatCannotBeConvertedBecomesAQuestionMark)
{
    EXPECT_EQ(Take(AnsiToWide("A\xFFz", 9, "UTF-8")), L"A?z");
    EXPECT_EQ(Take(AnsiToWide("A\xE4\xB8", 9, "UTF-8")), L"A??");
    EXPECT_EQ(Take(AnsiToWide("\xE9", 9, "ISO-8859-1")), L"\u00E9");
    EXPECT_EQ(Take(WideToAnsi(L"\u4E2Dx", kAsciiCodeSet)), "?x");
}

TEST(CodeSet, CharactersAfterAFailureStayWholeWhereverTheyLie)
{
    for (std::size_t gap = 0; gap < 32; ++gap) {
        const std::string text = "\xFF" + std::string(gap, 'a') + "\U0001F600\u4E2D";
        EXPECT_EQ(Take(AnsiToWide(text.c_str(), 99, "UTF-8")), L"?" + std::wstring(gap, L'a') + L"\U0001F600\u4E2D");
    }
}

TEST(CodeSet, TheLocaleAndCarbonNamesFollowTheCurrentLocale)
{
    for (const char* name : {kLocaleCodeSet, kCarbonCodeSet}) {
        ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
        EXPECT_EQ(Take(WideToAnsi(L"\U0001F600", name)), "\U0001F600");
        EXPECT_EQ(Take(AnsiToWide("\u00E9", 9, name)), L"\u00E9");
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(Take(WideToAnsi(L"\U0001F600", name)), "?");
    }
}

TEST(CodeSet, AnUnknownNameThrowsOnceAConverterIsNeeded)
{
    const char* text = "a";
    wchar_t out[1];
    wchar_t* outEnd = out;
    EXPECT_THROW(Take(AnsiToWide(text, text + 1, "Carbon")), InvalidLocale);
    EXPECT_THROW(AnsiToWideNoAlloc(text, text, "Carbon", out, outEnd), InvalidLocale);
    EXPECT_EQ(Take(AnsiToWide(text, text, "Carbon")), L"");
}

TEST(CodeSet, ConversionStopsAtTheLimitOfEitherSide)
{
    EXPECT_EQ(Take(AnsiToWide("ab\0cd", 5, "")), L"ab");
    EXPECT_EQ(Take(AnsiToWide("abc", 2, "")), L"ab");
    EXPECT_EQ(Take(AnsiToWide("abc", -1, "")), L"");
    for (const char* name : {kLocaleCodeSet, "UTF-8"}) {
        const char* text = "abcde";
        wchar_t out[3] = {};
        wchar_t* outEnd = out + 2;
        EXPECT_EQ(AnsiToWideNoAlloc(text, text + 5, name, out, outEnd), 2u);
        EXPECT_STREQ(out, L"ab");
    }
}

TEST(Utf16, AgreesWithThePlatformConverterForEveryRoom)
{
    using namespace SerializeUtf16;
    const wchar_t values[] = {'a', 0x1F600, 0xD83D, 0xFFFF, 0x10000, 0x10FFFF, 0x110000, 0xDE00, -1, 0};
    const WideString text(std::begin(values), std::end(values));
    ASSERT_EQ(GetUtf16SerializationSize(text), 26u);
    for (std::size_t room = 1; room <= 13; ++room) {
        std::vector<unsigned short> ours(room), platform(room);
        unsigned short* end = platform.data() + room;
        IConv(text.begin(), text.end(), "UTF-32LE", platform.data(), end, "UTF-16LE");
        SerializeAsUtf16(text, ours.data(), ours.data() + room);
        EXPECT_EQ(ours, platform);
    }

    const unsigned short units[] = {0xD83D, 0xDE00, 0xDE00, 0xD83D, 'a', 0xD83D};
    EXPECT_EQ(DeserializeFromUtf16(std::begin(units), std::end(units)).view(), L"\U0001F600??a?");
}

TEST(StringCompare, NarrowBytesAreSignedOnlyWhenCaseIsIgnored)
{
    const char* high = "\xE9";
    const char* letters = "Abc";
    EXPECT_EQ(StringCaseCompare(nullptr, ""), 0);
    EXPECT_EQ(StringCaseCompare("aB", letters), -'C');
    EXPECT_EQ(StringCaseCompare("ab", "ab\xE9"), 23);
    EXPECT_EQ(StringCaseCompare(high, high + 1, letters, letters + 1), -88);
    EXPECT_EQ(StringExactCompare(high, high + 1, letters, letters + 1), 168);
    EXPECT_EQ(StringCaseCompare(letters, letters + 1, letters, letters + 3), -2);
}

TEST(StringCompare, WideCaseFollowsTheLocaleOverTheWholeCodePoint)
{
    EXPECT_NE(StringCaseCompare(L"\u0416", L"\u0436"), 0);
    ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
    EXPECT_EQ(StringCaseCompare(L"\u0416", L"\u0436"), 0);
    EXPECT_GT(StringCaseCompare(L"\U0010FF61", L"a"), 0);
    std::setlocale(LC_ALL, "C");
}

TEST(StringCompare, Utf8DecodesOnlyAsFarAsItMust)
{
    const auto utf8 = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };
    EXPECT_EQ(Utf8StringCaseInsensitiveCompare(utf8("true"), utf8("TRUE")), 0);
    EXPECT_GT(Utf8StringExactCompare(utf8("true"), utf8("TRUE")), 0);
    EXPECT_LT(Utf8StringCaseInsensitiveCompare(utf8("\u00C9"), utf8("\u00E9")), 0);
    EXPECT_EQ(Utf8StringExactCompare(utf8("\u00E9"), nullptr), 2);
    EXPECT_EQ(Utf8StringExactCompare(utf8("\xC3"), utf8("")), 1);
    EXPECT_THROW(Utf8StringExactCompare(utf8("\xC3"), utf8("a")), InvalidSequence);
}

TEST(CharacterAttributes, KnowOnlyAsciiUnlessALocaleIsNamed)
{
    EXPECT_TRUE(CharacterAttributes<char>().isSpace('\v'));
    EXPECT_FALSE(CharacterAttributes<wchar_t>().isAlpha(L'\u00E9'));
    EXPECT_EQ(CharacterAttributes<wchar_t>("C.UTF-8").toUpper(L'\u00E9'), L'\u00C9');
    EXPECT_THROW(CharacterAttributes<char>("no such locale"), InvalidArgument2);
}

TEST(IntegerText, OnlyBaseTenWritesASign)
{
    EXPECT_EQ(UInt32ToString(0, 2).view(), L"0");
    EXPECT_EQ(UInt16ToString(1295, 36).view(), L"ZZ");
    EXPECT_EQ(UInt64ToString(UINT64_MAX, 2).view(), std::wstring(64, L'1'));
    EXPECT_EQ(Int8ToString(-128, 10).view(), L"-128");
    EXPECT_EQ(Int64ToString(INT64_MIN, 10).view(), L"-9223372036854775808");
    EXPECT_EQ(Int32ToString(-255, 16).view(), L"FFFFFF01");
    for (const unsigned base : {0, 1, 37}) {
        EXPECT_THROW(IntToString(0, base), UnableToConvert);
        EXPECT_THROW(StringToInt8(WideString(), base), UnableToConvert);
    }
}

TEST(IntegerText, LenientReadingTakesWhatStrictReadingRefuses)
{
    const struct {
        const wchar_t* text;
        unsigned base;
        std::int16_t value;
        bool strict;
    } cases[] = {
        {L"-32768", 10, -32768, true}, {L"+32767", 10, 32767, true}, {L"-0", 10, 0, true},
        {L"0X1f", 16, 31, true},       {L"FFFF", 16, -1, true},      {L"-FF", 16, 255, true},
        {L"\t -42", 10, -42, false},   {L"42abc", 10, 42, false},    {L"102", 2, 2, false},
        {L"0x", 16, 0, false},         {L"0xG", 16, 0, false},       {L"", 10, 0, false},
        {L"-", 10, 0, false},          {L"+ 5", 10, 0, false},       {L"\uFF11", 10, 0, false},
    };
    for (const auto& [text, base, value, strict] : cases) {
        SCOPED_TRACE(NarrowString(text).c_str());
        EXPECT_EQ(StringToInt16(WideString(text), base), value);
        EXPECT_EQ(StringToInt16(NarrowString(text), base), value);
        if (strict)
            EXPECT_EQ(StrictConvertStringToInt16(WideString(text), base), value);
        else
            EXPECT_THROW(StrictConvertStringToInt16(WideString(text), base), UnableToConvert);
    }
}

TEST(IntegerText, ANumberThatDoesNotFitThrows)
{
    EXPECT_THROW(StringToInt16(NarrowString("32768"), 10), UnableToConvert);
    EXPECT_THROW(StringToInt16(NarrowString("-32769"), 10), UnableToConvert);
    EXPECT_THROW(StringToUInt8(NarrowString("256"), 10), UnableToConvert);
    EXPECT_THROW(StringToUInt64(NarrowString("10000000000000000"), 16), UnableToConvert);
    EXPECT_EQ(StringToInt64(NarrowString("-9223372036854775808"), 10), INT64_MIN);
    EXPECT_EQ(StringToUInt32(NarrowString("-1"), 10), UINT32_MAX);
}

} // namespace
} // namespace qz::kel::osdep
