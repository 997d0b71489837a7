#include "halvex/hvstatic/DisplayFormats.h"

#include "halvex/hvstatic/TextFormat.h"

#include <iterator>

namespace hvstatic {
namespace {

using enum FormatKind;
using enum FormatField;

// A format's position is its number, which callers store: add new ones at the end.
constexpr DisplayFormat kFormats[] = {
    {"General", "%G"},

    // From 1
    {"0", "%0.0f"},
    {"0.0", "%0.1f"},
    {"0.00", "%0.2f"},
    {"0.000", "%0.3f"},
    {"0.0000", "%0.4f"},
    {"0.00000", "%0.5f"},
    {"0.000000", "%0.6f"},
    {"0.0000000", "%0.7f"},
    {"0.00000000", "%0.8f"},

    // From 10
    {"0E0", "%0.0E"},
    {"0.0E+0", "%0.1E"},
    {"0.00E+0", "%0.2E"},
    {"0.000E+0", "%0.3E"},
    {"0.0000E+0", "%0.4E"},
    {"0.00000E+0", "%0.5E"},
    {"0.000000E+0", "%0.6E"},
    {"0.0000000E+0", "%0.7E"},
    {"0.00000000E+0", "%0.8E"},

    // From 19
    {"00", "%02.0f"},
    {"000", "%03.0f"},
    {"0000", "%04.0f"},
    {"00000", "%05.0f"},
    {"000000", "%06.0f"},
    {"0000000", "%07.0f"},
    {"00000000", "%08.0f"},

    // From 26
    {"H", "%0.0f", kHours},
    {"H.H", "%0.1f", kHours},
    {"H.HH", "%0.2f", kHours},
    {"M", "%0.0f", kMinutes},
    {"M.M", "%0.1f", kMinutes},
    {"M.MM", "%0.2f", kMinutes},
    {"S", "%0.0f", kSeconds},
    {"S.S", "%0.1f", kSeconds},
    {"S.SS", "%0.2f", kSeconds},

    // From 35
    {"HH:MM", "%2.2lu:%2.2u", kDuration, {kTotalHours, kMinute}},
    {"HH:MM:SS", "%2.2lu:%2.2u:%2.2u", kDuration, {kTotalHours, kMinute, kSecond}},
    {"HH:MM:SS.S", "%2.2lu:%2.2u:%2.2u.%1u", kDuration, {kTotalHours, kMinute, kSecond, kTenths}},
    {"HH:MM:SS.SS", "%2.2lu:%2.2u:%2.2u.%2.2u", kDuration, {kTotalHours, kMinute, kSecond, kHundredths}},
    {"HH:MM:SS.SSS", "%2.2lu:%2.2u:%2.2u.%3.3u", kDuration, {kTotalHours, kMinute, kSecond, kMillis}},
    {"MM:SS", "%2.2lu:%2.2u", kDuration, {kTotalMinutes, kSecond}},
    {"MM:SS.S", "%2.2lu:%2.2u.%1u", kDuration, {kTotalMinutes, kSecond, kTenths}},
    {"MM:SS.SS", "%2.2lu:%2.2u.%2.2u", kDuration, {kTotalMinutes, kSecond, kHundredths}},
    {"MM:SS.SSS", "%2.2lu:%2.2u.%3.3u", kDuration, {kTotalMinutes, kSecond, kMillis}},

    // From 44
    {"hh:mm", "%2.2u:%2.2u", kDate, {kHour, kMinute}},
    {"hh:mm:ss", "%2.2u:%2.2u:%2.2u", kDate, {kHour, kMinute, kSecond}},
    {"mm/dd hh:mm", "%2.2u/%2.2u %2.2u:%2.2u", kDate, {kMonth, kDay, kHour, kMinute}},
    {"mm/dd hh:mm:ss", "%2.2u/%2.2u %2.2u:%2.2u:%2.2u", kDate, {kMonth, kDay, kHour, kMinute, kSecond}},
    {"mm/dd/yy", "%2.2u/%2.2u/%2.2u", kDate, {kMonth, kDay, kShortYear}},
    {"mm/dd/yy hh:mm", "%2.2u/%2.2u/%2.2u %2.2u:%2.2u", kDate, {kMonth, kDay, kShortYear, kHour, kMinute}},
    {"mm/dd/yy hh:mm:ss",
     "%2.2u/%2.2u/%2.2u %2.2u:%2.2u:%2.2u",
     kDate,
     {kMonth, kDay, kShortYear, kHour, kMinute, kSecond}},
    {"dd/mm hh:mm", "%2.2u/%2.2u %2.2u:%2.2u", kDate, {kDay, kMonth, kHour, kMinute}},
    {"dd/mm hh:mm:ss", "%2.2u/%2.2u %2.2u:%2.2u:%2.2u", kDate, {kDay, kMonth, kHour, kMinute, kSecond}},
    {"dd/mm/yy", "%2.2u/%2.2u/%2.2u", kDate, {kDay, kMonth, kShortYear}},
    {"dd/mm/yy hh:mm", "%2.2u/%2.2u/%2.2u %2.2u:%2.2u", kDate, {kDay, kMonth, kShortYear, kHour, kMinute}},
    {"dd/mm/yy hh:mm:ss",
     "%2.2u/%2.2u/%2.2u %2.2u:%2.2u:%2.2u",
     kDate,
     {kDay, kMonth, kShortYear, kHour, kMinute, kSecond}},

    // From 56
    {"0x0", "0x%01X", kHexadecimal},
    {"0x00", "0x%02X", kHexadecimal},
    {"0x000", "0x%03X", kHexadecimal},
    {"0x0000", "0x%04X", kHexadecimal},
    {"0x00000", "0x%05X", kHexadecimal},
    {"0x000000", "0x%06X", kHexadecimal},
    {"0x0000000", "0x%07X", kHexadecimal},
    {"0x00000000", "0x%08X", kHexadecimal},

    // From 64
    {"mm/dd/yyyy", "%2.2u/%2.2u/%4.4u", kDate, {kMonth, kDay, kYear}},
    {"mm/dd/yyyy hh:mm", "%2.2u/%2.2u/%4.4u %2.2u:%2.2u", kDate, {kMonth, kDay, kYear, kHour, kMinute}},
    {"mm/dd/yyyy hh:mm:ss",
     "%2.2u/%2.2u/%4.4u %2.2u:%2.2u:%2.2u",
     kDate,
     {kMonth, kDay, kYear, kHour, kMinute, kSecond}},
    {"dd/mm/yyyy", "%2.2u/%2.2u/%4.4u", kDate, {kDay, kMonth, kYear}},
    {"dd/mm/yyyy hh:mm", "%2.2u/%2.2u/%4.4u %2.2u:%2.2u", kDate, {kDay, kMonth, kYear, kHour, kMinute}},
    {"dd/mm/yyyy hh:mm:ss",
     "%2.2u/%2.2u/%4.4u %2.2u:%2.2u:%2.2u",
     kDate,
     {kDay, kMonth, kYear, kHour, kMinute, kSecond}},
    {"yyyy-mm-dd", "%4.4u-%2.2u-%2.2u", kDate, {kYear, kMonth, kDay}},
    {"yyyy-mm-dd hh:mm", "%4.4u-%2.2u-%2.2u %2.2u:%2.2u", kDate, {kYear, kMonth, kDay, kHour, kMinute}},
    {"yyyy-mm-dd hh:mm:ss",
     "%4.4u-%2.2u-%2.2u %2.2u:%2.2u:%2.2u",
     kDate,
     {kYear, kMonth, kDay, kHour, kMinute, kSecond}},
    {"hh:mm:ss.s", "%2.2u:%2.2u:%2.2u.%1u", kDate, {kHour, kMinute, kSecond, kTenths}},
    {"yyyy-mm-dd hh:mm:ss.sss",
     "%4.4u-%2.2u-%2.2u %2.2u:%2.2u:%2.2u.%3.3u",
     kDate,
     {kYear, kMonth, kDay, kHour, kMinute, kSecond, kMillis}},
    {"mm/dd/yyyy hh:mm:ss.sss",
     "%2.2u/%2.2u/%4.4u %2.2u:%2.2u:%2.2u.%3.3u",
     kDate,
     {kMonth, kDay, kYear, kHour, kMinute, kSecond, kMillis}},
    {"dd/mm/yyyy hh:mm:ss.sss",
     "%2.2u/%2.2u/%4.4u %2.2u:%2.2u:%2.2u.%3.3u",
     kDate,
     {kDay, kMonth, kYear, kHour, kMinute, kSecond, kMillis}},
};
static_assert(std::size(kFormats) == kFormatCount);

} // namespace

const DisplayFormat& GetDisplayFormat(unsigned number) noexcept
{
    return kFormats[number < kFormatCount ? number : kFormatGeneral];
}

} // namespace hvstatic
