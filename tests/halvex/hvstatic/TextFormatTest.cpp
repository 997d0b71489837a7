#include "halvex/hvstatic/TextFormat.h"

#include "halvex/hvstatic/TextReaders.h"
#include "qz/kel/exception/Exceptions.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr double kSecond = 1.0 / 86400;
constexpr double kMinute = 60 * kSecond;
constexpr double kHour = 60 * kMinute;
constexpr double kChristmas2024 = 45651;

constexpr int kDayFirst = 53;
constexpr int kYearFirst = 70;

std::string Text(double value, unsigned format)
{
    char buffer[64];
    const int length = NumberToText0(value, format, buffer, sizeof buffer);
    EXPECT_EQ(buffer[length], '\0');
    return buffer;
}

std::optional<double> Read(const std::string& text, int format = kFormatGeneral)
{
    constexpr double kUntouched = -12345;
    double value = kUntouched;
    if (TextToNumber0(text.c_str(), &value, format))
        return value;
    EXPECT_EQ(value, kUntouched);
    return std::nullopt;
}

TEST(TextFormat, WritesNumbersAndDurations)
{
    const struct {
        double value;
        unsigned format;
        const char* text;
    } cases[] = {
        {0.1, 0, "0.1"},
        {123456789, 0, "1.23457E+08"},
        {1e100, 77, "1E+100"},
        {2.5, 3, "2.50"},
        {1250, 12, "1.25E+03"},
        {5, 21, "0005"},
        {0.5, 26, "12"},
        {0.5, 30, "720.0"},
        {0.5, 34, "43200.00"},
        {255.9, 63, "0x000000FF"},
        {-1, 56, "0xFFFFFFFF"},
        {3e9, 56, "0x80000000"},
        {NAN, 56, "0x80000000"},
        {1.5, 35, "36:00"},
        {2e9, 35, "48000000000:00"},
        {0.5 + 0.001 * kSecond, 39, "12:00:00.001"},
        {1 + 61.789 * kSecond, 42, "1441:01.78"},
        {3e9, 35, "***************"},
        {-1, 35, "***************"},
        {NAN, 70, "***************"},
        {60, 64, "02/29/1900"},
        {65536 + 61.5, 49, "03/01/00 12:00"},
    };
    for (const auto& [value, format, text] : cases)
        EXPECT_EQ(Text(value, format), text);
}

TEST(TextFormat, EveryDateFormatWritesWhatItsNameShows)
{
    const double moment = kChristmas2024 + 13 * kHour + 4 * kMinute + 5.678 * kSecond;
    const std::pair<std::string, const char*> fields[] = {
        {"hh:mm", "13:04"}, {"yyyy", "2024"}, {"yy", "24"}, {"mm", "12"},
        {"dd", "25"},       {"sss", "678"},   {"ss", "05"}, {"s", "6"},
    };
    int checked = 0;
    for (unsigned format = 0; format < kFormatCount; ++format) {
        char name[32];
        GetFormatText0(format, name, sizeof name);
        short found = -1;
        EXPECT_TRUE(IsFormat0(name, &found));
        EXPECT_EQ(found, static_cast<short>(format));

        std::string expected = name;
        for (const auto& [field, digits] : fields) {
            if (const auto at = expected.find(field); at != expected.npos)
                expected.replace(at, field.size(), digits);
        }
        if (expected != name) {
            EXPECT_EQ(Text(moment, format), expected);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 25);
    short found = -1;
    EXPECT_FALSE(IsFormat0("general", &found));
}

TEST(TextFormat, CutsToACallersBufferButNeverAString)
{
    char buffer[4];
    EXPECT_EQ(NumberToText0(123456, 1, buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(NumberToText0(1, 1, buffer, 0), 0);
    GetFormatText0(99, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Gen");

    wchar_t wide[5];
    TimeToText(43'200'000'000'000, 44, wide, std::size(wide));
    EXPECT_STREQ(wide, L"12:0");

    qz::kel::WideString text;
    EXPECT_EQ(NumberToText(0x1p128, 2, text), 41);
    EXPECT_EQ(text.view(), L"340282366920938463463374607431768211456.0");
}

TEST(Calendar, BreaksDownTheEdgesOfItsRange)
{
    using Fields = std::array<std::uint16_t, kDateFieldCount>;
    const std::pair<double, Fields> cases[] = {
        {0, {1900, 0, 1, 0, 7, 0, 0, 0, 0, 31, 366}},
        {1461, {1903, 365, 12, 31, 5, 0, 0, 0, 0, 31, 365}},
        {36526.75, {2000, 1, 1, 1, 7, 18, 0, 0, 0, 31, 366}},
        {65535, {2079, 155, 6, 4, 1, 0, 0, 0, 0, 30, 365}},
    };
    for (const auto& [value, expected] : cases) {
        Fields fields{};
        GetDate0(&value, fields.data());
        EXPECT_EQ(fields, expected);
    }
}

TEST(Calendar, DateDayInvertsGetDate)
{
    for (double day = 1; day <= 65535; ++day) {
        std::uint16_t fields[kDateFieldCount];
        GetDate0(&day, fields);
        ASSERT_EQ(DateDay0(fields[kDateDay], fields[kDateMonth], fields[kDateYear]), day);
    }
}

TEST(TextReaders, ReadNumbersDurationsAndDates)
{
    const struct {
        const char* text;
        double value;
        int format = kFormatGeneral;
    } cases[] = {
        {" 12.5E1 ", 125},
        {"-.5", -0.5},
        {"1.", 1},
        {"25e-2", 0.25},
        {"0X1fE", 0x1FE},
        {"0E999", 0},
        {" ", 0},
        {"1:30", 90 * kSecond},
        {"100:00:00 ", 100 * kHour},
        {"2:03:04:05.5", 2 + 3 * kHour + 4 * kMinute + 5.5 * kSecond},
        {" 12/25/2024", kChristmas2024},
        {"2024-12-25", kChristmas2024},
        {"25/12/2024", kChristmas2024, kDayFirst},
        {"2024/12/25", kChristmas2024, kYearFirst},
        {"2024-12-25  10:30 ", kChristmas2024 + 10.5 * kHour, kYearFirst},
        {"2/29/1900 00:00:01.05", 60 + 1.05 * kSecond},
    };
    for (const auto& [text, value, format] : cases)
        EXPECT_DOUBLE_EQ(Read(text, format).value_or(NAN), value) << text;
}

TEST(TextReaders, RefuseWhatTheirTablesDoNotAllow)
{
    double value = 0;
    for (const char* text : {"0 ", "0.", "0x1F ", "-0x10", "+", "1e", "1e+", "1\t", "1 1"})
        EXPECT_FALSE(IsNumericText(text, value)) << text;
    for (const char* text : {"",
                             ".",
                             ":",
                             "1:60",
                             "1:60:00",
                             "1:24:00:00",
                             "1:1:1:1:1",
                             "2/29/2023",
                             "13/1/2000",
                             "1/0/2000",
                             "1/1/2079",
                             "1/1/100",
                             "12-25-2024",
                             "2024-12/25",
                             "/1/1",
                             "1/1/1/1",
                             "1/1/24 ",
                             "1/1/24 10",
                             "1/1/24 :",
                             "1/1/24 24:00",
                             "1/1/24 1:1:60",
                             "1/1/24 1:1:1.",
                             "1/1/24 1:1:1.1000"})
        EXPECT_EQ(Read(text), std::nullopt) << text;
    for (const char* text : {"1E70000", "70000/1", "1/1 70000:00"})
        EXPECT_THROW(Read(text), qz::kel::exception::OutOfRange) << text;
}

TEST(TextReaders, ShortYearsLieAroundTheCurrentOne)
{
    EXPECT_EQ(hvstatic::ExpandYear(73, 2024), 2073u);
    EXPECT_EQ(hvstatic::ExpandYear(74, 2024), 1974u);

    const double thisChristmas = Read("12/25").value();
    EXPECT_EQ(Read(Text(thisChristmas, kDayFirst), kDayFirst), thisChristmas);
}

TEST(TextReaders, NanosecondsKeepEveryWholeSecondAndNoMore)
{
    std::int64_t nanoseconds = 0;
    for (std::int64_t second = 0; second < 3600; ++second) {
        const std::string clock = std::to_string(second / 60) + ":" + std::to_string(second % 60);
        ASSERT_TRUE(IsTimeText(clock.c_str(), nanoseconds));
        ASSERT_EQ(nanoseconds, second * 1'000'000'000);
        ASSERT_TRUE(IsTimeText(("1/1/2000 0:" + clock).c_str(), nanoseconds));
        ASSERT_EQ(nanoseconds, (std::int64_t{36526} * 86400 + second) * 1'000'000'000);
    }
    EXPECT_TRUE(IsTimeText(L"1.999999", nanoseconds));
    EXPECT_EQ(nanoseconds, 1'000'000'000);
    EXPECT_FALSE(IsTimeText("9223372037", nanoseconds));
}

TEST(TextReaders, LogicalWordsIgnoreCase)
{
    bool value = false;
    EXPECT_TRUE(IsLogicalText("YES", value) && value);
    EXPECT_TRUE(IsLogicalText(L"Yeah, right", value) && !value);
    EXPECT_FALSE(IsLogicalText("maybe", value));
    EXPECT_FALSE(IsLogicalText(static_cast<const char*>(nullptr), value));
}

} // namespace
