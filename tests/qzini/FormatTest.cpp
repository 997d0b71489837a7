/*
 * Checks on documents in memory how text is parsed into sections, items and unrecognized lines,
 * and how it is written out again. IniText carries each document: its constructor and Read parse,
 * Raw gives a stored value, and Text gives the written form, or the error code as text when
 * writing fails. The writer tests feed that output back to the reader where a split value has to
 * come back whole.
 */
#include "support/IniText.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using support::IniText;

TEST(IniReader, SortsLinesIntoHeadersItemsAndTheRest)
{
    // firstUnrecognized counts lines from 0, with -1 for none: "=x" on the third line gives 2. In
    // the last case a chunk numbered above 1 continues the chunk before it whatever its name, so
    // "B Line2=c" completes "A = abc", while "D Line2" after the plain item x stays a key of its
    // own.
    const struct {
        std::uint32_t flags;
        const char* text;
        const char* rewritten;
        int firstUnrecognized;
    } cases[] = {
        {2, "early=1\n ; note\n[ Main ] tail\na=b=c\n", "[Main]\na = b=c\n\n", -1},
        {2, "[S]\n\n=x\n", "[S]\n\n", 2},
        {2, "[S]\n[a=b\n[ ]\n", "[S]\n\n", 2},
        {2, "[S]\na:b\nempty=\n", "[S]\n\n", 2},
        {1, "[S]\nempty=\n", "[S]\nempty = \n\n", -1},
        {8, "a:=b\nc:d=e\n[S]\n", "a = b\nc = d=e\n\n[S]\n\n", -1},
        {2, "[S]\na=1\n[T]\n[s]\nA=2\n", "[S]\na = 2\n\n[T]\n\n", -1},
        {2, "[S]\nA Line0001=a\nA Line3=b\nB Line2=c\nC Line1=d\nx=1\nD Line2=e\nE Line+1=f\n",
         "[S]\nA = abc\nC = d\nx = 1\nD Line2 = e\nE Line+1 = f\n\n", -1},
    };
    for (const auto& [flags, text, rewritten, firstUnrecognized] : cases) {
        // Starts with a section and an unrecognized line, neither of which may outlast the next
        // Read.
        IniText ini("[Old]\n?\n");
        IniSetReadOptions(ini, flags);
        EXPECT_EQ(ini.Read(text), kIniOk);
        EXPECT_EQ(ini.Text(), rewritten);
        EXPECT_EQ(IniLineOfFirstUnrecognizedLine(ini), firstUnrecognized) << text;
    }
}

TEST(IniReader, TakesOffOnlyTheQuotesThatItsFlagsName)
{
    const std::string text = "[S]\nd = \" x \"\ns = ' y '\none = \"\n\n";
    IniText ini(text);
    EXPECT_EQ(ini.Raw("S", "d") + ini.Raw("S", "s") + ini.Raw("S", "one"), " x ' y '\"");
    IniSetReadOptions(ini, kIniReadSingleQuotes);
    ini.Read(text);
    EXPECT_EQ(ini.Raw("S", "d") + ini.Raw("S", "s"), "\" x \" y ");
    // The value of s lost its single quotes on reading, so the writer has to put single ones back
    // for the texts to match.
    EXPECT_EQ(ini.Text(), text);
}

TEST(IniReader, NumbersLinesAlikeWhateverEndsThem)
{
    for (const auto& end : {"\n"s, "\r"s, "\r\n"s, "\n\r"s, "\0"s}) {
        // The lines are header, k=0, header, blank, k=1. A repeated section or item reports the
        // line of its last appearance, hence 3 and 5.
        const IniText ini("[S]" + end + "k=0" + end + "[S]" + end + end + "k=1");
        EXPECT_EQ(IniLineOfSection(ini, "S"), 3);
        EXPECT_EQ(IniLineOfItem(ini, "S", "k"), 5);
    }
    EXPECT_EQ(IniLineOfSection(IniText("\n[S]"), "S"), 1);
}

TEST(IniReader, ReadsLinesOfAnyLength)
{
    for (const std::size_t length : {254, 255, 256, 510, 511, 2080, 5000}) {
        // "a=" takes two characters, so the whole line has exactly the given length.
        const std::string value(length - 2, 'v');
        const IniText ini("[S]\na=" + value + "\rb=" + value);
        EXPECT_EQ(ini.Raw("S", "a"), value);
        EXPECT_EQ(ini.Raw("S", "b"), value);
        EXPECT_EQ(IniLineOfItem(ini, "S", "b"), 3);
    }
}

TEST(IniReader, SkipsAUtf8MarkAndRefusesWiderOnes)
{
    IniText ini("\xEF\xBB\xBF[S]\n");
    for (const auto& mark : {"\xFF\xFE"s, "\xFE\xFF"s, "\xFF\xFE\0\0"s, "\0\0\xFE\xFF"s})
        EXPECT_EQ(ini.Read(mark + "[T]\n"), -3);
    EXPECT_EQ(ini.Text(), "[S]\n\n");
}

TEST(IniWriter, SplitsLongValuesIntoChunks)
{
    IniText ini;
    IniPutString(ini, "S", "Path", std::string(100, 'p').c_str());
    // Of 80 characters, "Path Line0001 = " takes 16 and the quotes 2, which leaves 62 for the
    // first chunk and 38 for the second.
    const std::string text =
        "[S]\nPath Line0001 = \"" + std::string(62, 'p') + "\"\nPath Line0002 = \"" + std::string(38, 'p') + "\"\n\n";
    EXPECT_EQ(ini.Text(), text);
    EXPECT_EQ(IniText(text).Text(), text);

    ini.Read("[S]\nk=aa,bb,cccccccccc,ddd,e\n");
    IniSetWriteOptions(ini, 21, ',', 0);
    // The refused call must leave the options of the call before it in force, as the text below
    // shows.
    EXPECT_EQ(IniSetWriteOptions(ini, 80, 128, 0), -5021);
    // "k Line0001=" takes 11 of the 21 characters and two are kept for quotes, which leaves 8.
    // "aa,bb,cc" is cut back to its last comma, and the eight c's, having none, are cut where the
    // room ends.
    EXPECT_EQ(ini.Text(), "[S]\nk Line0001=aa,bb,\nk Line0002=cccccccc\nk Line0003=cc,ddd,e\n\n");
}

TEST(IniWriter, FailsWhenAValueCannotBeSplit)
{
    IniText ini("[S]\nk=" + std::string(10000, 'v'));
    const auto textWithLimit = [&ini](int limit) {
        IniSetWriteOptions(ini, limit, 0, 0);
        return ini.Text();
    };
    EXPECT_EQ(textWithLimit(kIniNoLineLimit).size(), 10008);
    EXPECT_EQ(textWithLimit(-2), "-12");
    EXPECT_EQ(textWithLimit(13), "-2");
    // A limit of 14 leaves one character a chunk, so 10000 characters would need a chunk number of
    // five digits. 9999 still fit.
    EXPECT_EQ(textWithLimit(14), "-2");
    IniPut(ini, "S", "k", std::string(9999, 'v').c_str(), 0);
    EXPECT_TRUE(textWithLimit(14).ends_with("k Line9999=v\n\n"));
}

TEST(IniWriter, LongUnquotedValuesReadBackWhole)
{
    const std::string values[] = {
        "the quick brown fox jumps over  the lazy dog and runs far away",
        "a" + std::string(60, ' ') + "b",
        "x" + std::string(60, '"') + "y",
    };
    for (const std::string& value : values) {
        // At 27 the numbered key, the spaced equals sign and the room for quotes take 26, so
        // chunks shrink to one character and cuts fall inside the runs of blanks and quotes.
        for (int limit = 27; limit < 60; ++limit) {
            IniText ini;
            IniPut(ini, "S", "My Line Text", value.c_str(), 0);
            IniSetWriteOptions(ini, limit, limit % 2 ? ' ' : 0, kIniWriteSpaced);
            EXPECT_EQ(IniText(ini.Text()).Raw("S", "My Line Text"), value) << ini.Text();
        }
    }
}

TEST(IniWriter, CompactFormSetsOnlyAddedSectionsApart)
{
    IniText ini("[A]\n[B]\n");
    IniPutInt(ini, "C", "k", 1);
    IniPutInt(ini, "D", "k", 2);
    // A and B were adjacent in the text that was read and stay so. C and D were added by calls and
    // get a blank line before them.
    IniSetWriteOptions(ini, 80, 0, kIniWriteCompact);
    EXPECT_EQ(ini.Text(), "[A]\n[B]\n\n[C]\nk=1\n\n[D]\nk=2\n\n");
}

} // namespace
