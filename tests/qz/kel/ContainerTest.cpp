/*
 * Tests the growable array and the string splitter. The array tests pin down how capacity grows,
 * pass elements of an array back to it while its storage is being replaced, and make copies fail
 * midway to show that nothing changed. The splitter is run over a table of texts, with and without
 * empty tokens.
 */
#include "qz/kel/AbsTime.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/Tokenizer.h"
#include "qz/kel/Vector.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace qz::kel {
namespace {

using testing::Each;
using testing::ElementsAre;

TEST(Vector, PushingDoublesWhileResizingAndReservingAreExact)
{
    Vector<int> numbers;
    std::vector<std::uint32_t> capacities;
    for (int i = 0; i < 5; ++i) {
        numbers.push_back(i);
        capacities.push_back(numbers.capacity());
    }
    // A full vector grows to twice its capacity plus one: 0, 1, 3, 7.
    EXPECT_THAT(capacities, ElementsAre(1, 3, 3, 7, 7));

    numbers.reserve(20);
    EXPECT_EQ(numbers.capacity(), 20U);
    numbers.resize(6, 9);
    EXPECT_THAT(numbers, ElementsAre(0, 1, 2, 3, 4, 9));
    numbers.resize(2, 9);
    EXPECT_THAT(numbers, ElementsAre(0, 1));
    // Growing to 6 gave up the reserved 20 for an exact fit, while shrinking to 2 kept the block.
    EXPECT_EQ(numbers.capacity(), 6U);

    // 2^28 elements of two 64-bit parts make 2^32 bytes, one more than 32 bits can count.
    EXPECT_THROW(Vector<AbsTime>().reserve(0x10000000), exception::OutOfRange);
}

TEST(Vector, TakesItsOwnElementsWhileItGrows)
{
    // Too long for the usual in-place storage of short strings, so a stale reference would read
    // freed memory.
    const std::string text(100, 'x');
    Vector<std::string> texts{text};
    texts.push_back(texts[0]);
    texts.resize(5, texts[1]);
    const Vector<std::string> copy = texts;
    texts.clear();
    EXPECT_EQ(copy.size(), 5U);
    EXPECT_THAT(copy, Each(text));
}

/// Counts its instances, and fails when it runs out of copies.
struct Fragile {
    static inline int alive = 0;
    static inline int copiesLeft = 0;

    Fragile() { ++alive; }
    ~Fragile() { --alive; }

    Fragile(const Fragile&)
    {
        // Throws before counting, since no destructor runs for an object whose constructor failed.
        if (copiesLeft-- == 0)
            throw std::runtime_error("no copy left");
        ++alive;
    }
};

TEST(Vector, ACopyThatFailsChangesNothing)
{
    Fragile::copiesLeft = 3;
    Vector<Fragile> full(3);
    const Fragile* const storage = full.data();
    // Push_back needs four copies here and resize five, because Fragile can't be moved. Allowing 0
    // to 3 makes both fail at each earlier step, and the count of 3 shows that partial copies were
    // destroyed.
    for (int copies = 0; copies < 4; ++copies) {
        Fragile::copiesLeft = copies;
        EXPECT_THROW(full.push_back(full[0]), std::runtime_error);
        Fragile::copiesLeft = copies;
        EXPECT_THROW(full.resize(5), std::runtime_error);
        ASSERT_EQ(full.data(), storage);
        EXPECT_EQ(full.size(), 3U);
        EXPECT_EQ(Fragile::alive, 3);
    }
}

TEST(Tokenizer, CutsAtEveryDelimiter)
{
    const struct {
        const wchar_t* text;
        bool returnEmpty;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {L"a,bb;c", false, {L"a", L"bb", L"c"}},
        {L";;a;,b;", false, {L"a", L"b"}},
        {L";,;", false, {}},
        {L"", false, {}},
        {L"a;;b;", true, {L"a", L"", L"b", L""}},
        {L";a", true, {L"", L"a"}},
        {L"", true, {L""}},
    };
    for (const auto& [text, returnEmpty, expected] : cases) {
        Tokenizer<WideString> tokenizer(text, L";,", returnEmpty);
        std::vector<std::wstring> tokens;
        // The bound ends the loop even if the tokenizer never reports its end. With empty tokens
        // kept, three delimiters as in "a;;b;" give four tokens.
        while (tokenizer.hasMoreTokens() && tokens.size() < 10)
            tokens.emplace_back(tokenizer.getNextToken().view());
        EXPECT_EQ(tokens, expected);
        EXPECT_TRUE(tokenizer.getNextToken().empty());
    }
}

} // namespace
} // namespace qz::kel
