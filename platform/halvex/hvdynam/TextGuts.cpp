// Strings and raw bytes.

#include "halvex/hvdynam/Guts.h"
#include "halvex/hvstatic/TextFormat.h"
#include "qz/kel/NumericCast.h"

#include <span>
#include <string>
#include <vector>

namespace hvdynam {
namespace {

/// The number of a text is the one that it spells, with 1 and 0 for words such as "on" and "off"; otherwise 0.
template <class Interface, class Char>
class TextGuts final : public Guts<TextGuts<Interface, Char>, Interface> {
public:
    using View = std::basic_string_view<Char>;

    explicit TextGuts(View text) : m_length(qz::kel::NumericCast<std::uint32_t>(text.size())), m_text(text) {}

    bool GetBool() const override { return GetDouble() != 0; }

    double GetDouble() const override
    {
        if (bool flag = false; IsLogicalText(GetText(), flag))
            return flag;
        try {
            double number = 0;
            return IsNumericText(GetText(), number) ? number : 0;
        } catch (const qz::kel::exception::OutOfRange&) {
            return 0;
        }
    }

    std::weak_ordering CompareTo(const Interface& other) const
    {
        return View(m_text) <=> View(other.GetText(), other.GetLength());
    }

    const Char* GetText() const override { return m_text.c_str(); }
    std::uint32_t GetLength() const override { return m_length; }

private:
    const std::uint32_t m_length;
    const std::basic_string<Char> m_text;
};

using AnsiGuts = TextGuts<IVarDataAnsi, char>;
using UnicodeGuts = TextGuts<IVarDataUnicode, wchar_t>;

/// Bytes have no number, and are true because they are there.
class RawGuts final : public Guts<RawGuts, IVarDataRaw> {
public:
    RawGuts(const std::uint8_t* bytes, std::uint32_t length) : m_bytes(bytes, bytes + length) {}

    bool GetBool() const override { return true; }
    double GetDouble() const override { return 0; }

    std::weak_ordering CompareTo(const IVarDataRaw& other) const
    {
        const std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
        other.GetRaw(bytes, length);
        return CompareRanges(m_bytes, std::span(bytes, length));
    }

    bool GetRaw(const std::uint8_t*& bytes, std::uint32_t& length) const override
    {
        bytes = m_bytes.data();
        length = static_cast<std::uint32_t>(m_bytes.size());
        return true;
    }

private:
    const std::vector<std::uint8_t> m_bytes;
};

} // namespace
} // namespace hvdynam

IVarDataAnsi* NewAnsiGuts(const char* text)
{
    return new hvdynam::AnsiGuts(text);
}

IVarDataAnsi* NewAnsiGutsLen(const char* text, std::uint32_t length)
{
    return new hvdynam::AnsiGuts({text, length});
}

IVarDataUnicode* NewUnicodeGuts(const wchar_t* text)
{
    return new hvdynam::UnicodeGuts(text);
}

IVarDataUnicode* NewUnicodeGutsLen(const wchar_t* text, std::uint32_t length)
{
    return new hvdynam::UnicodeGuts({text, length});
}

IVarDataRaw* NewRawGuts(const std::uint8_t* bytes, std::uint32_t length)
{
    return new hvdynam::RawGuts(bytes, length);
}
