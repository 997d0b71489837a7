/*
 * Pins down how the string classes store, edit, search, compare, convert and serialize text,
 * mostly through the narrow and wide instances. Edits are compared with the standard string, and
 * capacities with exact numbers, so a change to the growth rule shows up here. Conversions between
 * narrow and wide text depend on the process-wide locale, which one test switches and puts back.
 * The serialization helpers check both directions and that a failure leaves text, buffer and
 * cursor as they were.
 */
#include "qz/kel/StringBase.h"

#include "qz/kel/exception/Exceptions.h"

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qz::kel {
namespace {

using namespace exception;
using Bytes = std::vector<unsigned char>;

constexpr auto npos = NarrowString::npos;

TEST(String, NullIsTheEmptyText)
{
    const char* null = nullptr;
    NarrowString text(null);
    EXPECT_STREQ(text.c_str(), "");
    // Even a count of 3 is ignored for a null pointer, and no buffer is allocated.
    EXPECT_EQ(text.append(null).append(null, 3).append(static_cast<const wchar_t*>(nullptr), 3).capacity(), 0u);
    EXPECT_TRUE(text == null);
}

TEST(String, AppendingDoublesAndOtherChangesFitTheBuffer)
{
    NarrowString text("abc");
    EXPECT_EQ(text.capacity(), 3u);
    // Growth by appending doubles the size needed, not the old capacity: 4 units give 8, then 4 +
    // 5 = 9 give 18.
    EXPECT_EQ((text += 'd').capacity(), 8u);
    EXPECT_EQ((text += "efghi").capacity(), 18u);
    // Nine units, half of 18, leave the buffer alone, while the eight units below get an exact
    // fit.
    EXPECT_EQ((text = "123456789").capacity(), 18u);
    EXPECT_EQ((text = "12345678").capacity(), 8u);
    EXPECT_EQ(text.replace(0, 1, "xy").capacity(), 9u);
    EXPECT_EQ(text.erase(1, npos, BufferStrategy::kKeep).capacity(), 9u);
    // Reserving less than the capacity does not shrink the buffer. The erase below removes
    // nothing, as its position is the end, but still trims the capacity to the size of 1.
    text.reserve(2);
    EXPECT_EQ(text.capacity(), 9u);
    EXPECT_EQ(text.erase(1).capacity(), 1u);
    text.clear();
    EXPECT_EQ(text.capacity(), 0u);
    EXPECT_STREQ(text.c_str(), "");
}

TEST(String, EditsFromItsOwnUnitsMatchTheStandardString)
{
    // The fixed seed repeats the same edits on every run, so a failing step can be reproduced.
    std::mt19937 random(1);
    const auto upTo = [&](std::size_t most) { return static_cast<std::uint32_t>(random() % (most + 1)); };

    WideString text;
    std::wstring model;
    for (int step = 0; step < 5000; ++step) {
        const auto pos = upTo(model.size());
        // The pointer forms cannot see where the text ends, so their count must stay inside it.
        // The forms that take a string clip by themselves, and anyCount may run past the end.
        const auto count = upTo(model.size() - pos);
        const auto otherPos = upTo(model.size());
        const auto anyCount = upTo(20);
        // Generic, so that both strings get the same edit. Sources lie in the string's own buffer,
        // which the edit may move or overwrite while it reads from it.
        const auto edit = [&](auto& string, std::uint32_t choice) {
            if (choice == 0)
                string.append(string.c_str() + pos, count);
            else if (choice == 1)
                string.assign(string.c_str() + pos, count);
            else if (choice == 2)
                string.replace(pos, count, string, otherPos, anyCount);
            else if (choice == 3)
                string.erase(pos, anyCount);
            else if (choice == 4)
                string.resize(pos + anyCount, static_cast<wchar_t>(step));
            else
                string.append(string, pos, anyCount);
        };
        const auto choice = upTo(5);
        edit(text, choice);
        edit(model, choice);
        ASSERT_EQ(text.view(), model) << "step " << step;
        // The terminator lies outside the view, so the comparison above would not notice its loss.
        ASSERT_EQ(*text.end(), 0);
    }
}

TEST(String, PositionsPastTheEndThrowAndChangeNothing)
{
    NarrowString text("abcdef");
    char target[8] = {};
    EXPECT_THROW(text.substr(7), OutOfRange2);
    EXPECT_THROW(text.erase(7), OutOfRange2);
    EXPECT_THROW(text.copy(target, 1, 7), OutOfRange2);
    EXPECT_THROW(text.append(text, 7, 1), OutOfRange2);
    EXPECT_THROW(text.append(WideString(L"a"), 2, 1), OutOfRange2);
    EXPECT_THROW(text.replace(0, 1, "x", 2, 1), OutOfRange2);
    EXPECT_THROW(text.compare(7, 1, "x"), OutOfRange2);
    EXPECT_EQ(text.view(), "abcdef");

    // Position 6 equals the size and is still valid; only 7 and beyond throw.
    EXPECT_TRUE(text.substr(6).empty());
    EXPECT_EQ(text.copy(target, 10, 4), 2u);
    EXPECT_STREQ(target, "ef");
    EXPECT_STREQ(text.erase(text.begin(), text.begin() + 5), "f");
}

TEST(String, SizesBeyond32BitsThrow)
{
    NarrowString text("abcdef");
    // Here 2 + (npos - 1) passes the largest size by one, and substr refuses it, while the
    // constructor below clips the same count to the four units left.
    EXPECT_THROW(text.substr(2, npos - 1), OutOfRange);
    EXPECT_EQ(NarrowString(text, 2, npos - 1).view(), "cdef");
    EXPECT_THROW(text.append(npos - 5, 'x'), OutOfRange);
    EXPECT_THROW(NarrowString(text.c_str(), npos), OutOfRange);
    EXPECT_THROW(NarrowString(text.end(), text.begin()), OutOfRange);
    // With 4-byte wide characters, this many units and a terminator take 0x40000000 * 4 = 2^32
    // bytes, one more than 32 bits can hold.
    EXPECT_THROW(WideString(0x3FFFFFFF, L'x'), OutOfRange);
}

TEST(String, SearchesAreExactAndStopAtTheEnd)
{
    const NarrowString text("abcabc");
    EXPECT_EQ(text.find('c', 3), 5u);
    EXPECT_EQ(text.find("BC"), npos);
    EXPECT_EQ(text.find("", 3), 3u);
    // Unlike in std::string, an empty text is not found at the very end, although rfind below does
    // report 6.
    EXPECT_EQ(text.find("", 6), npos);
    EXPECT_EQ(text.rfind('c', 4), 2u);
    EXPECT_EQ(text.rfind("bc"), 4u);
    EXPECT_EQ(text.rfind(""), 6u);
    EXPECT_EQ(text.find_first_of("cx"), 2u);
    EXPECT_EQ(text.find_first_not_of("ab"), 2u);
    EXPECT_EQ(text.find_last_of("ab"), 4u);
    EXPECT_EQ(text.find_last_not_of("bc"), 3u);
    EXPECT_EQ(text.find_last_not_of('c'), 4u);
    // Positions count bytes, not characters: the accented letter is C3 A9, at 1 and 2.
    EXPECT_EQ(Utf8String(L"a\u00E9").find(0xA9), 2u);
}

TEST(String, ComparisonsIgnoreCaseUnlessExact)
{
    const WideString path(L"Path");
    EXPECT_TRUE(path == L"pATH" && path == WideString(L"path") && path != L"paths");
    EXPECT_TRUE(path < L"q" && path > WideString(L"o"));
    // Exact order goes by code: 'P' is 0x50 and 'p' is 0x70.
    EXPECT_LT(path.exactCompare(L"path"), 0);
    EXPECT_EQ(path.compare(1, 2, L"AT"), 0);
    EXPECT_TRUE(Utf8String(L"Path") == Utf8String(L"path"));

    const NarrowString withZero("a\0b", 3);
    EXPECT_TRUE(withZero.hasEmbeddedNull());
    // A string argument is compared over its full size, 3 units against 1. A plain pointer ends
    // the comparison at the zero, so the two count as equal.
    EXPECT_GT(withZero.compare(NarrowString("a")), 0);
    EXPECT_EQ(withZero.compare("a"), 0);
}

TEST(String, NarrowAndWideConvertInTheCurrentLocale)
{
    const WideString wide(L"a\u00E9b");
    // In the "C" locale what cannot be converted becomes a question mark, one for each wide
    // character or, below, for each byte.
    EXPECT_EQ(NarrowString(wide).view(), "a?b");
    EXPECT_EQ(WideString("a\xC3\xA9").view(), L"a??");

    ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
    const NarrowString narrow = wide;
    EXPECT_EQ(narrow.view(), "a\u00E9b");
    // Room is made for 4 bytes per wide character, 3 * 4 = 12, though the text takes 4. The append
    // below needs up to 2 + 4 = 6 and doubles that.
    EXPECT_EQ(narrow.capacity(), 12u);
    EXPECT_EQ((wide + narrow).view(), L"a\u00E9ba\u00E9b");

    NarrowString grown("ab");
    EXPECT_STREQ((grown += L"c").c_str(), "abc");
    EXPECT_EQ(grown.capacity(), 12u);
    // Without this, the question marks expected above would fail on a repeated run.
    std::setlocale(LC_ALL, "C");
}

TEST(String, AsciiAndUtf8ConvertThroughTheTaggedConstructors)
{
    // These conversions must be asked for by the leading nullptr, whereas narrow and wide strings
    // convert implicitly.
    static_assert(!std::is_convertible_v<WideString, Utf8String> && !std::is_convertible_v<AsciiString, WideString>);

    const WideString wide(L"a\u00E9b");
    const Utf8String utf8(nullptr, wide);
    EXPECT_EQ(utf8.view(), "a\u00E9b");
    EXPECT_EQ(utf8.capacity(), 4u);
    EXPECT_EQ(WideString(nullptr, utf8).view(), wide.view());
    EXPECT_EQ(AsciiString(nullptr, wide).view(), "a?b");

    const AsciiString stray("\xE9");
    EXPECT_EQ(WideString(nullptr, stray).view(), L"?");
    EXPECT_THROW(WideString(nullptr, Utf8String(nullptr, stray)), InvalidSequence);
}

template <class String>
void ExpectSerializedForm(const String& text, const Bytes& form)
{
    ASSERT_EQ(text.serializationSize(), form.size());
    Bytes written(form.size());
    unsigned char* out = written.data();
    // One byte too few must throw before writing anything and leave the cursor in place, since the
    // next call starts from it.
    EXPECT_THROW(text.serialize(out, out + form.size() - 1), BufferOverflow);
    EXPECT_EQ(written, Bytes(form.size()));
    text.serialize(out, out + form.size());
    EXPECT_EQ(written, form);
    EXPECT_EQ(out, written.data() + form.size());

    String read(L"before");
    const unsigned char* in = form.data();
    // Every shorter prefix of the form is refused, and the cursor has to stay at the start for the
    // full read that follows.
    for (std::size_t size = 0; size < form.size(); ++size)
        EXPECT_THROW(read.deserialize(in, in + size), DeserializationError);
    read.deserialize(in, in + form.size());
    EXPECT_EQ(read.view(), text.view());
    EXPECT_EQ(in, form.data() + form.size());
}

TEST(String, EachInstanceHasItsSerializedForm)
{
    // Narrow and ASCII forms count and store a terminator, 3 + 1 = 4 here, so an empty one has
    // length 1. Wide text is stored as UTF-8 with its byte count and no terminator.
    ExpectSerializedForm(NarrowString("a\0b", 3), {4, 0, 0, 0, 'a', 0, 'b', 0});
    ExpectSerializedForm(AsciiString(), {1, 0, 0, 0, 0});
    ExpectSerializedForm(WideString(L"\u00E9"), {2, 0, 0, 0, 0xC3, 0xA9});
    ExpectSerializedForm(WideString(), {0, 0, 0, 0});
    ExpectSerializedForm(Utf8String(L"abc"), {3, 0, 0, 0, 'a', 'b', 'c'});
}

template <class Error, class String>
void ExpectRefused(const Bytes& form)
{
    String text("before");
    const unsigned char* in = form.data();
    EXPECT_THROW(text.deserialize(in, in + form.size()), Error);
    EXPECT_EQ(in, form.data());
    // The equality operator ignores case and would miss a change from "before" to "BEFORE".
    EXPECT_EQ(text.exactCompare(String("before")), 0);
}

TEST(String, AMalformedFormChangesNothing)
{
    // A zero length leaves no room for the terminator, and in the next form the last byte is not
    // zero.
    ExpectRefused<DeserializationError, NarrowString>({0, 0, 0, 0});
    ExpectRefused<DeserializationError, NarrowString>({1, 0, 0, 0, 'a'});
    ExpectRefused<DeserializationError, WideString>({0xFF, 0xFF, 0xFF, 0xFF, 'a'});
    // C3 opens a two-byte sequence whose second byte is absent.
    ExpectRefused<InvalidSequence, WideString>({2, 0, 0, 0, 'a', 0xC3});
}

} // namespace
} // namespace qz::kel
