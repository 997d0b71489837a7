/*
 * Checks that looking up sections and items by name finds the right one in large documents, after
 * edits, and when the locale changes. The two large tests load the same generated text with and
 * without duplicate checking and work out each expected value and line from the constants. The
 * random test edits a RecordList directly and compares every Find with SearchedFor, a plain walk
 * through the list that serves as the reference. The last test changes the process's locale
 * between lookups in one document.
 */
#include "qzini/RecordList.h"
#include "qzini/Toolbox.h"
#include "support/IniText.h"
#include "support/TempFolder.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using support::IniText;

std::string Numbered(const char* prefix, int n)
{
    return prefix + std::to_string(n);
}

// A large section, with a later namesake for every thousandth key, spelt in another case and with blanks around it,
// and a second header of the section in the same way.
constexpr int kKeys = 100'000;
constexpr int kNamesakeEvery = 1'000;
constexpr int kNamesakes = kKeys / kNamesakeEvery;
constexpr int kOtherSections = 1'000;
constexpr int kFirstNamesakeLine = kKeys + 2;
// 100,002 + 100 namesakes + 2 lines for each of 1,000 sections = 102,102.
constexpr int kSecondHeaderLine = kFirstNamesakeLine + kNamesakes + 2 * kOtherSections;

std::string LargeSettings()
{
    std::string text = "[Big]\n";
    for (int k = 0; k < kKeys; ++k)
        text += Numbered("Key", k) + '=' + Numbered("v", k) + '\n';
    for (int k = 0; k < kKeys; k += kNamesakeEvery)
        text += Numbered(" KEY", k) + "\t=" + Numbered("again", k) + '\n';
    for (int s = 0; s < kOtherSections; ++s)
        text += Numbered("[S", s) + "]\nk=" + std::to_string(s) + '\n';
    return text + "[ big ]\nextra=1\n";
}

TEST(IniLookups, ALargeSectionMergesNamesakesWhenItChecksForThem)
{
    const IniText ini(LargeSettings());
    EXPECT_EQ(IniNumberOfSections(ini), 1 + kOtherSections);
    EXPECT_EQ(IniLineOfSection(ini, "BIG"), kSecondHeaderLine);
    // The one item beyond the keys is "extra", which came in under the second header.
    ASSERT_EQ(IniNumberOfItems(ini, "big"), kKeys + 1);
    for (int k = 0; k < kKeys; ++k) {
        const bool merged = k % kNamesakeEvery == 0;
        const std::string key = Numbered("key", k);
        ASSERT_EQ(ini.Raw(" big\t", key.c_str()), merged ? Numbered("again", k) : Numbered("v", k)) << k;
        EXPECT_EQ(IniLineOfItem(ini, "Big", key.c_str()), merged ? kFirstNamesakeLine + k / kNamesakeEvery : k + 2);
        const char* name = nullptr;
        ASSERT_EQ(IniNthItemName(ini, "Big", k + 1, &name), kIniDone);
        // A merged item takes the later value but keeps its place and its first spelling.
        EXPECT_EQ(name, Numbered("Key", k));
    }
    EXPECT_EQ(ini.Raw("Big", "Extra"), "1");
    for (int s = 0; s < kOtherSections; ++s)
        ASSERT_EQ(ini.Raw(Numbered("s", s).c_str(), "K"), std::to_string(s));
}

TEST(IniLookups, ALargeSectionKeepsNamesakesOtherwiseAndTheFirstOneMatches)
{
    IniText ini;
    // Has to come before Read, since namesakes are merged or kept while the text is read.
    IniSetDuplicateChecking(ini, 0);
    ini.Read(LargeSettings());
    EXPECT_EQ(IniNumberOfSections(ini), 2 + kOtherSections);
    // "extra" is not counted here, as the second header now makes a section of its own and the
    // first one matches.
    ASSERT_EQ(IniNumberOfItems(ini, "big"), kKeys + kNamesakes);
    for (int k = 0; k < kKeys; ++k)
        ASSERT_EQ(ini.Raw("BIG", Numbered("key", k).c_str()), Numbered("v", k)) << k;
    for (int j = 0; j < kNamesakes; ++j) {
        const char* name = nullptr;
        ASSERT_EQ(IniNthItemName(ini, "Big", kKeys + j + 1, &name), kIniDone);
        // Blanks around a name are dropped on reading, so " KEY0\t" is stored as "KEY0".
        EXPECT_EQ(name, Numbered("KEY", j * kNamesakeEvery));
    }

    // Once the first is gone the namesake matches, and after it nothing.
    const std::string key = Numbered("Key", 5 * kNamesakeEvery);
    EXPECT_EQ(IniRemoveItem(ini, "Big", key.c_str()), kIniDone);
    EXPECT_EQ(ini.Raw("Big", key.c_str()), Numbered("again", 5 * kNamesakeEvery));
    EXPECT_EQ(IniRemoveItem(ini, "Big", key.c_str()), kIniDone);
    EXPECT_EQ(IniRemoveItem(ini, "Big", key.c_str()), kIniNotFound);
    EXPECT_EQ(IniNumberOfItems(ini, "Big"), kKeys + kNamesakes - 2);

    IniSetCaseAndWhitespaceSensitiveChecking(ini, 1);
    EXPECT_EQ(ini.Raw("Big", "Key1000"), "v1000");
    EXPECT_EQ(ini.Raw("Big", "KEY1000"), "again1000");
    EXPECT_EQ(ini.Raw("Big", "key1000"), "<missing>");
    EXPECT_EQ(ini.Raw("big", "Key1000"), "<missing>");
    EXPECT_EQ(ini.Raw("Big", "extra"), "<missing>");
    // Only an exact comparison gets to the second section, which the first one hid until now.
    EXPECT_EQ(ini.Raw("big", "extra"), "1");
}

// The smallest record that a list can hold: a name and nothing else.
struct Named : qzini::Named {
    explicit Named(std::string name) : qzini::Named(std::move(name)) {}
};

/// The first record that the comparator of the rule matches, searched as the document was before it had an index.
const Named* SearchedFor(const qzini::RecordList<Named>& list, const std::string& name, bool sensitive)
{
    // Goes in list order, so of several matches the one that stands first wins, which is what Find
    // must return.
    for (const Named* record : list) {
        const int order = sensitive ? std::strcmp(name.c_str(), record->Name().c_str())
                                    : qzini_StrICmpWithoutSurrWhiteSpace(name.c_str(), record->Name().c_str());
        if (order == 0)
            return record;
    }
    return nullptr;
}

TEST(IniLookups, EveryEditKeepsTheFirstMatchOfEachName)
{
    // Forty names in three spellings that match each other unless names compare byte for byte.
    std::vector<std::string> names;
    for (int n = 0; n < 40; ++n) {
        for (const char* spelling : {"key", "KEY", " Key\t"})
            names.push_back(spelling + std::to_string(n));
    }
    // The fixed seed gives the same edits in each run, so a failing step can be repeated.
    std::mt19937 random(28);
    // Needs a count above zero, as count - 1 would wrap around. Hence the checks of Size() below.
    const auto any = [&random](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };

    qzini::RecordList<Named> list;
    bool sensitive = false;
    for (int step = 0; step < 2'000; ++step) {
        // Of 1,000 values, 550 append, 200 remove, 150 rename, 20 drop about a quarter of the
        // list, 2 clear it and 78 switch the rule. On an empty list, removing and renaming fall
        // through to RemoveIf, which then has nothing to do.
        const std::size_t choice = any(1'000);
        if (choice < 550) {
            list.Append(std::make_unique<Named>(names[any(names.size())]));
        } else if (choice < 750 && list.Size() > 0) {
            list.Remove(list.At(static_cast<int>(any(list.Size())) + 1));
        } else if (choice < 900 && list.Size() > 0) {
            list.Rename(list.At(static_cast<int>(any(list.Size())) + 1), names[any(names.size())]);
        } else if (choice < 920) {
            list.RemoveIf([&](const Named&) { return any(4) == 0; });
        } else if (choice < 922) {
            list.Clear();
        } else {
            sensitive = !sensitive;
        }
        const qzini::CompareRule rule = qzini::CompareRule::Current(sensitive);
        for (const std::string& name : names)
            ASSERT_EQ(list.Find(name, rule), SearchedFor(list, name, sensitive)) << step << ' ' << name;
        ASSERT_EQ(list.Find("absent", rule), nullptr);
    }
}

TEST(IniLookups, NamesCompareAsTheLocaleOfTheMomentHasThem)
{
    constexpr char kLatin1[] = "de_DE.ISO-8859-1";
    const support::TempFolder locales;
    const std::string make = "localedef -i de_DE -f ISO-8859-1 " + locales.Path(kLatin1);
    ASSERT_EQ(std::system(make.c_str()), 0) << "cannot make a Latin-1 locale with localedef";
    // glibc looks for locales in this folder first, so setlocale finds the one just made.
    setenv("LOCPATH", locales.Path().c_str(), 1);

    // Enough items for the section to be indexed. Only Latin-1 knows that the two bytes are one letter in two cases.
    std::string text = "[Caf\xC9]\n";
    for (int k = 0; k < 20; ++k)
        text += Numbered("Item", k) + "=x\n";
    const IniText ini(text + "\xC9t\xC9=summer\n");
    // In the "C" locale the bytes C9 and E9 are not letters, so they do not match each other.
    EXPECT_EQ(ini.Raw("caf\xE9", "\xE9t\xE9"), "<missing>");
    // Another thread's setlocale changes the case of letters for this one too.
    std::thread([&] { ASSERT_TRUE(std::setlocale(LC_CTYPE, kLatin1)); }).join();
    EXPECT_EQ(ini.Raw("caf\xE9", "\xE9t\xE9"), "summer");
    // Matches the existing section and item under Latin-1, so it changes the value and adds
    // nothing: 20 items and this one remain 21.
    EXPECT_EQ(IniPutInt(ini, "CAF\xC9", "\xE9T\xE9", 1), kIniDone);
    std::setlocale(LC_CTYPE, "C");
    // What was found under Latin-1 must not be found again from an index made for that locale.
    EXPECT_EQ(ini.Raw("caf\xE9", "\xE9t\xE9"), "<missing>");
    EXPECT_EQ(ini.Raw("Caf\xC9", "\xC9t\xC9"), "1");
    EXPECT_EQ(IniNumberOfItems(ini, "Caf\xC9"), 21);
}

} // namespace
