/*
 * Checks the conversions between wide strings and UTF-8 in both directions, at the values where
 * the encoded length changes and with input that must be refused. Two sets of functions follow
 * different rules: the string functions take forms of up to six bytes and lone surrogates, while
 * the scalar functions end at U+10FFFF and refuse surrogates. The last test covers output that
 * does not fit, where the NoOverflow functions stop early and report their progress and the others
 * throw.
 */
#include "qz/kel/Utf8.h"

#include "qz/kel/exception/Exceptions.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qz::kel {
namespace {

using namespace exception;
using Bytes = std::vector<unsigned char>;

// Passes a range of one character and takes the length from a separate call, so the comparison
// also fails if the converter and the size function disagree.
Bytes Encoded(wchar_t character)
{
    const std::unique_ptr<unsigned char[]> text(WideToUtf8(&character, &character + 1));
    return {text.get(), text.get() + GetUtf8EncodingBytes(&character, &character + 1)};
}

TEST(Utf8, CodesTheBoundsOfEveryLength)
{
    // Neighbouring rows sit on both sides of a change in length: 0x7FF is the last value in two
    // bytes, DF BF, and 0x800 the first in three, E0 A0 80.
    const std::pair<wchar_t, Bytes> cases[] = {
        {0, {0}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xD800, {0xED, 0xA0, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
        {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
        {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
    };
    for (const auto& [character, bytes] : cases) {
        EXPECT_EQ(Encoded(character), bytes);
        const std::unique_ptr<wchar_t[]> decoded(Utf8ToWide(bytes.data(), bytes.size()));
        EXPECT_EQ(decoded[0], character);
        // The decoded array ends in a zero that the input does not contain.
        EXPECT_EQ(decoded[1], 0);
    }
    EXPECT_EQ(Encoded(static_cast<wchar_t>(0x80000000)), Bytes{'?'});
}

TEST(Utf8, RefusesOverlongCutAndStrayBytes)
{
    // The overlong rows carry values that fit a shorter form: C1 BF would give 0x7F, and E0 9F BF
    // would give 0x7FF.
    const Bytes cases[] = {
        {0xC1, 0xBF},
        {0xE0, 0x9F, 0xBF},
        {0xF8, 0x87, 0xBF, 0xBF, 0xBF},
        {'a', 0xC3},
        {0xC3, 'a'},
        {0xC3, 0xC3},
        {0x80},
        {0xFF},
        {0xFE, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF},
    };
    for (const Bytes& bytes : cases)
        EXPECT_THROW(GetUtf8StringLength(bytes.data(), bytes.data() + bytes.size()), InvalidSequence);
}

TEST(Utf8, ScalarsAreTheShortestFormsUpToU10FFFFWithoutSurrogates)
{
    const std::pair<char32_t, Bytes> scalars[] = {
        {0, {0}},
        {0xFC, {0xC3, 0xBC}},
        {0xD7FF, {0xED, 0x9F, 0xBF}},
        {0xE000, {0xEE, 0x80, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const auto& [value, bytes] : scalars) {
        const unsigned char* position = bytes.data();
        EXPECT_EQ(DecodeUtf8Scalar(position, bytes.data() + bytes.size()), value);
        EXPECT_EQ(position, bytes.data() + bytes.size());
        unsigned char encoded[4] = {};
        EXPECT_EQ(Bytes(encoded, EncodeUtf8Scalar(value, encoded)), bytes);
    }

    // Halves of UTF-16 pairs, values beyond U+10FFFF, overlong and cut forms, and bytes that begin none.
    const Bytes others[] = {
        {0xED, 0xA0, 0x80},
        {0xED, 0xBF, 0xBF},
        {0xF4, 0x90, 0x80, 0x80},
        {0xF8, 0x88, 0x80, 0x80, 0x80},
        {0xC0, 0xAF},
        {0xE0, 0x9F, 0xBF},
        {0xE2, 0x82},
        {0x80},
        {0xFF},
    };
    for (const Bytes& bytes : others) {
        const unsigned char* position = bytes.data();
        EXPECT_EQ(DecodeUtf8Scalar(position, bytes.data() + bytes.size()), std::nullopt);
        // A refusal must leave the position untouched, so the caller still knows where the bad
        // bytes begin.
        EXPECT_EQ(position, bytes.data());
    }
    EXPECT_FALSE(IsUnicodeScalar(0xDC80));
    EXPECT_FALSE(IsUnicodeScalar(0x110000));
}

TEST(Utf8, AFullBufferStopsAtAWholeCharacter)
{
    const wchar_t wide[] = L"A\u00E9A";
    unsigned char bytes[2] = {};
    const wchar_t* wideIn = wide;
    // The letter A takes one byte and U+00E9 two, so two bytes of room hold just the A, and the
    // input pointer stops before the character that did not fit.
    EXPECT_EQ(WideToUtf8NoOverflow(wideIn, wide + 3, bytes, bytes + 2), 1u);
    EXPECT_EQ(wideIn, wide + 1);
    EXPECT_THROW(WideToUtf8(wide, wide + 3, bytes, bytes + 2), BufferOverflow);
    EXPECT_THROW(WideToUtf8(wide, wide + 3, bytes + 1, bytes), InvalidArgument);
    EXPECT_EQ(GetUtf8EncodingBytesWithBufferLimit(wide, wide + 3, 2), 1u);
    EXPECT_EQ(GetUtf8EncodingBytesWithBufferLimit(wide, wide + 3, 3), 3u);

    const unsigned char utf8[] = {0xC3, 0xA9, 'b'};
    wchar_t character = 0;
    const unsigned char* utf8In = utf8;
    EXPECT_EQ(Utf8ToWideNoOverflow(utf8In, utf8 + 3, &character, &character + 1), 1u);
    EXPECT_EQ(utf8In, utf8 + 2);
    EXPECT_THROW(Utf8ToWide(utf8, utf8 + 3, &character, &character + 1), BufferOverflow);
    EXPECT_THROW(Utf8ToWide(utf8, utf8 + 3, nullptr, nullptr), InvalidArgument);
}

} // namespace
} // namespace qz::kel
