#include "common/Check.h"
#include "halvex/hvstatic/TextFormat.h"
#include "qz/kel/exception/Exceptions.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The formats that show a whole date and the time to the millisecond, one for each order of the date's fields.
constexpr unsigned kFullDateFormats[] = {74, 75, 76};

void CheckWrittenDateReadsBack(double value, unsigned format)
{
    // The readers take neither day 0, nor the last, incomplete year, nor the hour 24.
    if (value < 1 || value >= DateDay0(1, 1, 2079) || value - std::floor(value) > 0.999)
        return;
    char text[32];
    NumberToText0(value, format, text, sizeof text);
    double again = 0;
    QZ_CHECK(TextToNumber0(text, &again, static_cast<int>(format)));
    QZ_CHECK(std::abs(again - value) * hvstatic::kMillisecondsInDay < 1);
}

} // namespace

/// Reads the input as text in every way, and writes what it read in every format.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(data, data + size);
    try {
        bool flag = false;
        IsLogicalText(text.c_str(), flag);
        std::int64_t nanoseconds = 0;
        IsTimeText(qz::kel::WideString(text.c_str()).c_str(), nanoseconds);
        QZ_CHECK(nanoseconds >= 0);

        double value = 0;
        for (const unsigned format : kFullDateFormats) {
            if (TextToNumber0(text.c_str(), &value, static_cast<int>(format)))
                CheckWrittenDateReadsBack(value, format);
            QZ_CHECK(!std::isnan(value));
        }
        for (unsigned format = 0; value != 0 && format < kFormatCount; ++format) {
            char written[16];
            QZ_CHECK(NumberToText0(value, format, written, sizeof written) > 0);
        }
    } catch (const qz::kel::exception::OutOfRange&) {
        // A field outgrew its 16 bits.
    }
    return 0;
}
