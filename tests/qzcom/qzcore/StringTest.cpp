/*
 * Checks the narrow and wide value strings: sharing a buffer through an interface, converting,
 * comparing, cutting, formatting and parsing. A string and the interface pointer taken from it
 * work on the same characters, so a change through one shows in the other. Conversions follow the
 * process-wide C locale, which the tests expect to be "C" unless they set it themselves.
 */
#include "marvane/ComPtr.h"
#include "qzcom/qzcore/qzstr.h"

#include <clocale>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

TEST(ValueString, ServesAsABuffer)
{
    CQZStr text("abcdef");
    const CQZComPtr<IQZStr> pBuffer(static_cast<IQZStr*>(text));
    EXPECT_TRUE(pBuffer.As<IQZStr>());
    EXPECT_FALSE(pBuffer.As<IQZWStr>());

    EXPECT_EQ(pBuffer->SetSize(-1, true), E_OUTOFMEMORY);
    EXPECT_EQ(text.View(), "abcdef");
    EXPECT_EQ(pBuffer->SetSize(2, true), S_OK);
    // Growing again fills with zeros; the old "cd" must not come back.
    EXPECT_EQ(pBuffer->SetSize(4, true), S_OK);
    EXPECT_EQ(CQZStr(pBuffer.Get()).View(), "ab\0\0"sv);

    CQZStr copy;
    EXPECT_EQ(text.AssignTo(copy), S_OK);
    // Source and target are the same buffer, so its content must survive being assigned to itself.
    EXPECT_EQ(copy.Assign(static_cast<IQZStr*>(copy)), S_OK);
    EXPECT_EQ(copy.View(), "ab\0\0"sv);

    // Three characters include the terminator, from which ReleaseBuffer finds the new length of 2.
    std::char_traits<char>::copy(text.GetBuffer(5), "xy", 3);
    text.ReleaseBuffer();
    EXPECT_EQ(text.View(), "xy");
    EXPECT_THROW(text.GetAt(2), std::out_of_range);
}

TEST(ValueString, AssignToReportsATargetThatCannotGrow)
{
    // A buffer that refuses to grow and has no memory to write to, so AssignTo must pass on the
    // error from SetSize before it copies.
    struct : IQZStr {
        HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
        std::uint32_t AddRef() override { return 1; }
        std::uint32_t Release() override { return 1; }
        const char* GetReadPtr() const override { return nullptr; }
        std::int32_t GetSize() const override { return 0; }
        char* GetWritePtr() override { return nullptr; }
        HRESULT SetSize(std::int32_t, bool) override { return E_OUTOFMEMORY; }
    } full;
    EXPECT_EQ(CQZStr("x").AssignTo(&full), E_OUTOFMEMORY);
    EXPECT_EQ(CQZStr("x").AssignTo(nullptr), E_INVALIDARG);
}

TEST(ValueString, ConvertsThroughTheLocale)
{
    EXPECT_EQ(CQZStr(L"a\u00E9b").View(), "a?b");
    EXPECT_EQ(CQZWStr("a\xC3\xA9").View(), L"a??");
    EXPECT_TRUE(CQZStr(static_cast<const wchar_t*>(nullptr)).IsEmpty());

    ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
    EXPECT_EQ(CQZStr(L"a\U0001F600").View(), "a\xF0\x9F\x98\x80");
    // A bad byte costs one '?' and reading resumes at the next byte; a sequence cut off at the end
    // gives one too.
    EXPECT_EQ(CQZWStr("\xC3\xA9\xFFz\xC3").View(), L"\u00E9?z?");
    EXPECT_EQ(CQZWStr(CQZStr(L"\x7FFFFFFF")).View(), L"\x7FFFFFFF");
    // The locale belongs to the whole process, so later tests would see it.
    std::setlocale(LC_ALL, "C");
}

TEST(ValueString, Compares)
{
    // Without case the length decides first, so "z" comes before "aa". For equal lengths the byte
    // 0xE9 sorts below 'a', while the exact comparison puts it above. Null counts as an empty
    // string.
    const struct {
        const char* a;
        const char* b;
        int exact;
        int folded;
    } cases[] = {
        {"abc", "abc", 0, 0}, {"abc", "ABC", 1, 0}, {"ab", "abc", -1, -1}, {"z", "aa", 1, -1},
        {"", "a", -1, -1},    {"\xE9", "a", 1, -1}, {"a", nullptr, 1, 1},  {"", nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        const CQZStr a(c.a);
        EXPECT_EQ(a.Compare(c.b), c.exact);
        EXPECT_EQ(a.Compare(std::string(c.b ? c.b : "")), c.exact);
        EXPECT_EQ(a < CQZStr(c.b), c.exact < 0);
        EXPECT_EQ(c.b == a, c.exact == 0);
        EXPECT_EQ(a.CompareNoCase(c.b), c.folded);
    }

    EXPECT_EQ(CQZStr("WRITE ack: 17").CompareNoCase("Write ack: ", 11), 0);
    // The text has 10 characters, fewer than the 11 to compare, so it is less rather than a match.
    EXPECT_EQ(CQZStr("Write ack:").CompareNoCase("Write ack: ", 11), -1);
    EXPECT_EQ(CQZStr().CompareNoCase("url", 3), -1);
    EXPECT_EQ(CQZWStr(L"x").CompareNoCase(L"url", 0), 0);
}

TEST(ValueString, SearchesCutsAndJoins)
{
    const CQZStr text("a/b/cd");
    EXPECT_EQ(text.Find('/'), 1);
    EXPECT_EQ(text.ReverseFind('/'), 3);
    EXPECT_EQ(text.Find("cd"), 4);
    EXPECT_EQ(text.FindOneOf("db"), 2);
    EXPECT_EQ(text.FindLastOneOf("ab"), 2);
    EXPECT_EQ(text.FindLastOneOf(""), -1);

    const std::pair<CQZStr, std::string_view> cuts[] = {
        {text.Left(2), "a/"}, {text.Left(-1), "a/b/cd"},  {text.Left(-2), ""},   {text.Right(2), "cd"},
        {text.Right(0), ""},  {text.Right(99), "a/b/cd"}, {text.Mid(2, 1), "b"}, {text.Mid(4, 0x7FFFFFFF), "cd"},
        {text.Mid(2, 0), ""}, {text.Mid(7, 1), ""},       {text.Mid(-1, 2), ""}, {'<' + text + ">", "<a/b/cd>"},
    };
    for (const auto& [cut, expected] : cuts)
        EXPECT_EQ(cut.View(), expected);

    CQZWStr edited(L" \t\u00C9Ab-x");
    edited.TrimLeftWhiteSpace();
    edited.TrimRight(2);
    edited.MakeLower();
    edited += edited;
    edited.TrimLeft(1);
    EXPECT_EQ(edited.View(), L"ab\u00C9ab");

    CQZStr blanks("  \t");
    blanks.TrimLeftWhiteSpace();
    EXPECT_TRUE(blanks.IsEmpty());
}

TEST(ValueString, FormatsAndParses)
{
    CQZStr narrow(std::string(300, 'x'));
    // The argument points into the string being replaced, so the result must be complete before
    // the old text goes.
    narrow.Format("%s:%ld", narrow.CStr(), 3015L);
    EXPECT_EQ(narrow.View(), std::string(300, 'x') + ":3015");

    CQZWStr wide;
    wide.Format(L"%600d", -42);
    EXPECT_EQ(wide.GetLength(), 600);
    EXPECT_EQ(wide.ParseLong(), -42);
    wide.Format(L"%s", "\xFF");
    EXPECT_TRUE(wide.IsEmpty());

    // 4294967298 is 2^32 + 2, of which the low 32 bits remain.
    EXPECT_EQ(CQZStr("4294967298 m").ParseLong(), 2);
    EXPECT_EQ(CQZStr(" 2.5e1x").ParseFloat(), 25.0);
}

} // namespace
