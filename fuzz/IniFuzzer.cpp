// Reads any bytes as a settings file, and checks that any value survives being written and read again. The first three
// bytes choose the options.

#include "common/Check.h"
#include "qzini/Toolbox.h"
#include "support/IniText.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using support::IniText;

// Names are numbered from 1, and each loop ends when the lookup returns zero. An item that is
// listed must also be found by name, while the number readers may refuse its text, so their
// results are ignored.
void GetEveryItem(IniHandle ini)
{
    const char* section = nullptr;
    const char* item = nullptr;
    for (int i = 1; IniNthSectionName(ini, i, &section); ++i) {
        for (int j = 1; IniNthItemName(ini, section, j, &item); ++j) {
            const char* text = nullptr;
            std::int32_t integer = 0;
            double real = 0;
            QZ_CHECK(IniGetPointerToString(ini, section, item, &text) == kIniDone);
            IniGetInt(ini, section, item, &integer);
            IniGetDouble(ini, section, item, &real);
        }
    }
}

void CheckRoundTrip(const std::string& value, int maxLineLength, std::uint32_t breakChar, bool quoted)
{
    IniText written;
    IniSetWriteOptions(written, maxLineLength, breakChar, kIniWriteSpaced);
    IniPutStringWithOptions(written, "S", "k", value.c_str(), quoted, /*escaped=*/1);
    // When the value cannot be split to fit the line length, the text is just that error number,
    // and there is nothing to read back.
    const std::string text = written.Text();
    if (text == std::to_string(kIniCannotSplit))
        return;

    IniText read(text);
    const std::string stored = written.Raw("S", "k");
    // The stored form must match exactly, except that an empty value written without quotes may
    // read back differently.
    QZ_CHECK(read.Raw("S", "k") == stored || (stored.empty() && !quoted));
    // The plain value is compared only if trimming leaves it unchanged: "a b" is checked, " a" is
    // not.
    if (const char* plain = nullptr; qzini::Trimmed(value) == value && IniGetPointerToString(read, "S", "k", &plain))
        QZ_CHECK(plain == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t flags = data[0];
    // Ranges from -1 to 254, so a byte of 0 gives -1 and a byte of 1 gives 0.
    const int maxLineLength = data[1] - 1;
    const std::uint32_t breakChar = data[2] % 128;
    const std::string bytes(data + 3, data + size);

    IniText ini;
    IniSetReadOptions(ini, flags & 0x0F);
    IniSetWriteOptions(ini, maxLineLength, breakChar, flags & (kIniWriteSpaced | kIniWriteCompact));
    IniSetDuplicateChecking(ini, flags & 0x20);
    IniSetCaseAndWhitespaceSensitiveChecking(ini, flags & 0x40);
    const int result = ini.Read(bytes);
    QZ_CHECK(result == kIniOk || result == kIniWideEncoding);
    GetEveryItem(ini);
    ini.Read(ini.Text() + '\n');
    GetEveryItem(ini);

    // The value is passed on as a C string, so it is cut at the first zero byte; otherwise the
    // comparison would expect more than was written.
    CheckRoundTrip(bytes.substr(0, bytes.find('\0')), maxLineLength, breakChar, flags & 0x80);
    return 0;
}
