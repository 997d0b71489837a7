#include "qzini/List.h"
#include "qzini/Toolbox.h"
#include "support/IniText.h"

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using support::IniText;

TEST(IniDocument, NamesIgnoreCaseAndBlanksUnlessToldOtherwise)
{
    EXPECT_EQ(IniNew(1), nullptr);
    IniText ini("[Net]\nHost=a\n");
    EXPECT_EQ(ini.Raw(" net ", "HOST\t"), "a");
    EXPECT_EQ(IniSetCaseAndWhitespaceSensitiveChecking(ini, 1), 0);
    EXPECT_FALSE(IniSectionExists(ini, "net"));
    EXPECT_FALSE(IniItemExists(ini, "Net", "Host "));
    EXPECT_TRUE(IniItemExists(ini, "Net", "Host"));
}

TEST(IniDocument, APutReplacesItsNamesakeOnlyWithDuplicateChecking)
{
    IniText ini("[S]\nk=\"1\"\n");
    EXPECT_EQ(IniPutInt(ini, "s", "K", 2), kIniDone);
    EXPECT_EQ(IniLineOfItem(ini, "S", "k"), 2);
    EXPECT_EQ(IniSetDuplicateChecking(ini, 0), 1);
    EXPECT_EQ(IniPutInt(ini, "S", "k", -3), kIniDone);
    EXPECT_EQ(IniPut(ini, "", "k", "x", 0), -6);
    EXPECT_EQ(IniPut(ini, "New", " ", "x", 0), -6);
    EXPECT_EQ(ini.Text(), "[S]\nk = 2\nk = -3\n\n");
    EXPECT_EQ(ini.Raw("S", "k"), "2");
}

TEST(IniDocument, SectionsOfOneNameAreReachedByNumber)
{
    IniText ini;
    IniSetDuplicateChecking(ini, 0);
    ini.Read("[S]\na=1\n[S]\nb=2\nc=3\n[T]\n");
    const char* text = nullptr;
    EXPECT_EQ(IniNumberOfItems(ini, "S"), 1);
    for (const int n : {-1, 0, 4})
        EXPECT_EQ(IniNthSectionName(ini, n, &text), kIniNotFound);

    ASSERT_EQ(IniNthSectionName(ini, 2, &text), kIniDone);
    ASSERT_EQ(IniNthItemName(ini, "S", 2, &text), kIniDone);
    EXPECT_STREQ(text, "c");
    ASSERT_EQ(IniNthItemPointerToString(ini, "S", 1, &text), kIniDone);
    EXPECT_STREQ(text, "2");

    EXPECT_EQ(IniRemoveSection(ini, "S"), kIniDone);
    EXPECT_EQ(IniRemoveItem(ini, "S", "b"), kIniNotFound);
    EXPECT_EQ(IniRemoveItem(ini, "S", "a"), kIniDone);
    EXPECT_EQ(IniRenameSection(ini, "T", " U "), kIniDone);
    EXPECT_EQ(ini.Text(), "[S]\n\n[U]\n\n");
}

TEST(IniValues, EachPutHasItsStoredForm)
{
    IniText ini;
    IniPutUInt(ini, "S", "u", 4294967295);
    IniPutDouble(ini, "S", "d", -1.5);
    IniPutBoolean(ini, "S", "b", 7);
    IniPutString(ini, "S", "s", "\t\n\"\\\x01\xE9");
    IniPutRawString(ini, "S", "r", "  a\\b  ");
    IniPutString(ini, "S", "null", nullptr);
    IniPutStringWithOptions(ini, "S", "o", "a\tb", 0, 1);
    EXPECT_EQ(ini.Text(), "[S]\nu = 4294967295\nd = -1.50000000000000e+00\nb = True\n"
                          "s = \"\\t\\n\\\"\\\\\\x01\xE9\"\nr = \"a\\b\"\nnull = \"\"\no = a\\tb\n\n");
}

TEST(IniValues, EscapesAreUndone)
{
    const std::string lengthy(3000, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {R"(\t\n\"\\\x01\xfF)", "\t\n\"\\\x01\xFF"},  {lengthy, lengthy},   {R"(\q\)", "q"},
        {R"(\xZ1\x1Z\x-1\x4)", R"(\xZ1\x1Z\x-1\x4)"}, {R"(\x\n)", "\\x\n"},
    };
    IniText ini;
    for (const auto& [stored, plain] : cases) {
        const char* value = nullptr;
        IniPutRawString(ini, "S", "k", stored.c_str());
        ASSERT_EQ(IniGetPointerToString(ini, "S", "k", &value), kIniDone);
        EXPECT_EQ(value, plain);
    }
}

TEST(IniValues, StringsComeAsCopiesOrCutToABuffer)
{
    IniText ini("[S]\nk=a\\tbcd\n");
    char buffer[4];
    EXPECT_EQ(IniGetStringIntoBuffer(ini, "S", "k", buffer, sizeof buffer), kIniDone);
    EXPECT_STREQ(buffer, "a\tb");
    EXPECT_EQ(IniLineOfLastAccess(ini), 2);
    EXPECT_EQ(IniGetRawStringIntoBuffer(ini, "S", "other", buffer, sizeof buffer), kIniNotFound);
    EXPECT_STREQ(buffer, "");

    char* copy = nullptr;
    EXPECT_EQ(IniGetRawStringCopy(ini, "S", "k", &copy), kIniDone);
    EXPECT_STREQ(copy, "a\\tbcd");
    std::free(copy);
    EXPECT_EQ(IniGetStringCopy(ini, "T", "k", &copy), kIniNotFound);
    EXPECT_EQ(copy, nullptr);
}

/// Each case is a text with its value, or with none if it is malformed.
template <class Value>
void ExpectGets(int (*get)(IniHandle, const char*, const char*, Value*), int malformed,
                std::initializer_list<std::pair<std::string, std::optional<Value>>> cases)
{
    constexpr Value kUntouched = 42;
    for (const auto& [text, expected] : cases) {
        Value value = kUntouched;
        EXPECT_EQ(get(IniText("[S]\nk=\"" + text + '"'), "S", "k", &value), expected ? kIniDone : malformed) << text;
        EXPECT_EQ(value, expected.value_or(kUntouched)) << text;
    }
    Value value = kUntouched;
    EXPECT_EQ(get(IniText("[S]\nk=\"   \""), "S", "k", &value), kIniNotFound);
}

TEST(IniValues, TypedGetsTakeOnlyAWholeWellFormedValue)
{
    constexpr auto kBad = std::nullopt;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    ExpectGets(IniGetInt, -5021,
               {{" -2147483648 ", INT32_MIN},
                {"+007", 7},
                {"2147483648", kBad},
                {"-2147483649", kBad},
                {"1 2", kBad},
                {"+-1", kBad},
                {"- 1", kBad},
                {"-", kBad},
                {"0x10", kBad}});
    ExpectGets(IniGetUInt, -5022, {{"4294967295", UINT32_MAX}, {"4294967296", kBad}, {"-0", kBad}});
    ExpectGets(IniGetDouble, -5023, {{" 1.5", 1.5}, {" inf ", kInf}, {"-INF", -kInf}, {"1e999", kBad}, {"1.5 ", kBad}});
    ExpectGets(IniGetBoolean, -5024, {{" tRUE ", 1}, {"false", 0}, {"yes", kBad}});
}

TEST(IniToolbox, ComparesAndCopiesWithoutSurroundingBlanks)
{
    EXPECT_EQ(qzini_StrICmpWithoutSurrWhiteSpace(" Abc\t", "abc "), 0);
    EXPECT_EQ(qzini_StrICmpWithoutSurrWhiteSpace("ab", "abc"), -1);
    EXPECT_EQ(qzini_StrICmpWithoutSurrWhiteSpace("\xE9", "z"), 1);
    EXPECT_EQ(qzini_StrICmpWithoutSurrWhiteSpace(nullptr, ""), -1);
    char* copy = qzini_StrDupWithoutSurrWhiteSpace("  a b ");
    EXPECT_STREQ(copy, "a b");
    std::free(copy);
}

TEST(IniList, PositionsCountFromOneOrNameAnEnd)
{
    const qzini::OwnedBlock owner(qzini_ListCreate(1));
    const IniList list = owner.get();
    const auto contents = [list] {
        std::string items(qzini_ListNumItems(list), '?');
        qzini_ListGetItems(list, items.data(), kIniListFront, qzini_ListNumItems(list));
        return items;
    };
    EXPECT_EQ(qzini_ListGetPtrToItem(list, kIniListFront), nullptr);
    EXPECT_EQ(qzini_ListGetPtrToItem(list, kIniListEnd), nullptr);

    qzini_ListInsertItems(list, "ABC", kIniListEnd, 3);
    qzini_ListInsertItem(list, "D", kIniListFront);
    qzini_ListInsertItem(list, "A", 5);
    qzini_ListInsertItem(list, "F", 2);
    EXPECT_EQ(qzini_ListInsertItem(list, "X", 8), 0);
    EXPECT_EQ(qzini_ListInsertItem(list, "X", -2), 0);
    EXPECT_EQ(contents(), "DFABCA");
    EXPECT_EQ(qzini_ListFindItem(list, "A", kIniListFront, nullptr), 3);
    EXPECT_EQ(qzini_ListFindItem(list, "A", 4, nullptr), 6);
    EXPECT_EQ(qzini_ListFindItem(list, "D", 2, nullptr), 0);

    char removed[3] = "";
    qzini_ListRemoveItems(list, removed, 6, 2);
    EXPECT_STREQ(removed, "");
    qzini_ListRemoveItems(list, removed, 2, 2);
    EXPECT_STREQ(removed, "FA");
    qzini_ListRemoveItem(list, nullptr, kIniListEnd);
    qzini_ListInsertItem(list, nullptr, 2);
    EXPECT_EQ(contents(), std::string("D\0BC", 4));
}

} // namespace
