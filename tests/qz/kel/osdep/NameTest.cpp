#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/BinaryFile.h"
#include "qz/kel/osdep/FindFiles.h"
#include "qz/kel/osdep/PathBytes.h"
#include "qz/kel/osdep/path.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <locale.h>

#include <gmock/gmock.h>

// Names that a locale cannot read, in a host that never sets a locale, in one of UTF-8 and in one of Latin-1. Each runs
// in a process of its own, so that the test program's own locale stays as it is.
namespace qz::kel::osdep {
namespace {

namespace fs = std::filesystem;
using namespace path;
using namespace std::string_literals;

using Texts = std::set<std::wstring>;

std::wstring Text(const WideString& text)
{
    return std::wstring(text.view());
}

WideString Wide(const std::wstring& text)
{
    return WideString(std::wstring_view(text));
}

Texts Found(const Vector<WideString>& paths)
{
    Texts texts;
    for (const WideString& path : paths)
        texts.insert(Text(path));
    return texts;
}

/// The names in a folder, as bytes.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

/// What the library reads from a file.
std::string Contents(const WideString& file)
{
    char bytes[64];
    const int count = BinaryFile(file, BinaryFile::kReadOnly).read(bytes, sizeof bytes);
    return std::string(bytes, static_cast<std::size_t>(std::max(count, 0)));
}

std::string ReadFile(const std::string& path)
{
    std::ostringstream bytes;
    bytes << std::ifstream(path).rdbuf();
    return bytes.str();
}

/// Each name of two bytes, which begin every sequence that a character set can have.
void ExpectEveryTwoByteNameToLeadBack()
{
    for (int first = 1; first < 0x100; ++first) {
        for (int second = 1; second < 0x100; ++second) {
            const std::string name = {static_cast<char>(first), static_cast<char>(second)};
            if (name.find('/') == name.npos) {
                const auto bytes = ExactPathBytes(PathText(name));
                EXPECT_TRUE(bytes && bytes->view() == name) << first << " " << second;
            }
        }
    }
}

const auto kThrowsPosixError = [](int code) {
    return testing::Throws<PosixError>(testing::Property(&PosixError::whatcode, code));
};

/// UTF-8, Latin-1, UTF-8 cut short, and half of a UTF-16 pair written as UTF-8, which must not read as the unit that
/// stands for the byte 0x80.
const std::string kNames[] = {"Messung_\xC3\xBC", "caf\xE9", "\xE2\x82_cut", "\xED\xB2\x80"};

constexpr char kLatin1[] = "de_DE.ISO-8859-1";
constexpr char kVietnamese[] = "vi_VN.TCVN5712-1";
constexpr char kVisual[] = "vi_VN.VISCII";
constexpr char kWindows[] = "vi_VN.CP1258";

struct Locale {
    const char* name;
    /// What the host gives setlocale, if it calls it at all.
    const char* chosen;
    /// What the test makes it from, unless the system has it.
    const char* definition;
    const char* characterSet;
    /// The texts of kNames there.
    std::vector<std::wstring> texts;
    /// Texts that no name has there.
    std::vector<std::wstring> refused;
};

const Locale kLocales[] = {
    {"NeverSet",
     nullptr,
     nullptr,
     nullptr,
     {L"Messung_\xDCC3\xDCBC", L"caf\xDCE9", L"\xDCE2\xDC82_cut", L"\xDCED\xDCB2\xDC80"},
     {L"\x00FC", L"\xDC41"}},
    {"Utf8",
     "C.UTF-8",
     nullptr,
     nullptr,
     {L"Messung_\x00FC", L"caf\xDCE9", L"\xDCE2\xDC82_cut", L"\xDCED\xDCB2\xDC80"},
     {L"\xDCC3\xDCBC", L"\xD800", L"\x110000"}},
    {"Latin1",
     kLatin1,
     "de_DE",
     "ISO-8859-1",
     {L"Messung_\x00C3\x00BC", L"caf\x00E9", L"\x00E2\x0082_cut", L"\x00ED\x00B2\x0080"},
     {L"caf\xDCE9", L"\x0100"}},
};

void PrintTo(const Locale& locale, std::ostream* out)
{
    *out << locale.name;
}

class LocaleNames : public testing::Test {
protected:
    /// Makes a locale that a fresh system lacks, from the definitions that come with its package of locales.
    void Make(const char* locale, const char* definition, const char* characterSet) const
    {
        const std::string make = "localedef -i "s + definition + " -f " + characterSet + " " + m_locales.Path(locale);
        ASSERT_EQ(std::system(make.c_str()), 0) << "cannot make the locale " << locale << " with localedef";
    }

    /// Runs the test in a child process that sets the locale, if one is given, as a host would.
    void InLocale(const char* locale, const std::function<void()>& test) const
    {
        const support::ChildProcess child([&](const support::ChildProcess::Pause&) {
            if (locale) {
                setenv("LOCPATH", m_locales.Path().c_str(), 1);
                ASSERT_TRUE(std::setlocale(LC_ALL, locale)) << locale;
            }
            test();
        });
    }

    /// The folder that holds the names, with a name of its own that not every locale can read.
    std::string MakeRoot() const
    {
        const std::string root = fs::canonical(m_folder.Path()) / "odd\xE9 root";
        fs::create_directory(root);
        return root;
    }

    /// The root as the library lists it.
    static WideString ListedRoot(const std::string& root)
    {
        const auto found = FindFiles().getFilenames(WideString(fs::path(root).parent_path().c_str()) + L"/*");
        EXPECT_EQ(found.size(), 1);
        return found.empty() ? WideString() : found[0];
    }

    support::TempFolder m_locales;
    support::TempFolder m_folder;
};

class Names : public LocaleNames, public testing::WithParamInterface<Locale> {
protected:
    void SetUp() override
    {
        if (GetParam().definition)
            Make(GetParam().chosen, GetParam().definition, GetParam().characterSet);
    }

    void InLocale(const std::function<void()>& test) const { LocaleNames::InLocale(GetParam().chosen, test); }
};

TEST_P(Names, ReadAsTextsThatLeadBackToTheirBytes)
{
    InLocale([] {
        const Locale& locale = GetParam();
        for (std::size_t n = 0; n < std::size(kNames); ++n) {
            const std::wstring& text = locale.texts[n];
            EXPECT_EQ(Text(PathText(kNames[n])), text) << n;
            EXPECT_EQ(PathBytes(Wide(text)).view(), kNames[n]) << n;
        }
        ExpectEveryTwoByteNameToLeadBack();
        for (const std::wstring& text : locale.refused)
            EXPECT_THAT([&] { PathBytes(Wide(L"/" + text)); }, kThrowsPosixError(EILSEQ)) << locale.name;
        EXPECT_THAT([] { PathBytes(WideString(L"/a\0b", 4)); }, kThrowsPosixError(EILSEQ));
    });
}

TEST_P(Names, AreListedAsTextsThatEveryPathFunctionTakesBack)
{
    const std::string root = MakeRoot();
    for (const std::string& name : kNames) {
        std::ofstream(root + "/" + name) << "x";
        fs::create_directory(root + "/" + name + ".d");
        std::ofstream(root + "/" + name + ".d/" + name) << "y";
        fs::create_directory_symlink(name + ".d", root + "/" + name + ".l");
    }
    InLocale([&] {
        const WideString listedRoot = ListedRoot(root);
        Texts expected;
        for (const std::wstring& text : GetParam().texts) {
            const std::wstring file = Text(Join(listedRoot, Wide(text)));
            expected.insert({file, file + L".d", file + L".l"});
        }
        EXPECT_EQ(Found(FindFiles().getFilenames(listedRoot + L"/*")), expected);

        for (std::size_t n = 0; n < std::size(kNames); ++n) {
            const std::string bytes = root + "/" + kNames[n];
            const WideString name = Wide(GetParam().texts[n]);
            const WideString file = Join(listedRoot, name);
            const WideString directory = file + L".d";
            const WideString link = file + L".l";

            EXPECT_TRUE(DoesFileExist(file) && IsDirectory(directory.c_str()) && IsSymLink(link.c_str())) << n;
            EXPECT_EQ(Text(ResolveSymLink(link)), Text(name + L".d")) << n;
            EXPECT_EQ(Found(FindFiles().getFilenames(file + L".?", FindFiles::kDirectoriesOnly)),
                      (Texts{Text(directory + L"/"), Text(link + L"/")}))
                << n;
            EXPECT_EQ(Found(FindFiles().getFilenames(link, FindFiles::kResolveLinks)), Texts{Text(name + L".d")}) << n;
            EXPECT_EQ(Contents(file), "x") << n;

            CpFile(file, file + L".copy", false);
            RenameFile(file + L".copy", directory + L"/moved");
            CreateDir((directory + L"/new/").c_str(), 0750);
            CreateSymLink(directory + L"/new/link", WideString(L"../") + name);
            CpDir(link, file + L".tree/");
            EXPECT_EQ(ReadFile(bytes + ".tree/moved"), "x") << n;
            EXPECT_EQ(ReadFile(bytes + ".tree/new/link"), "y") << n;
            EXPECT_EQ(fs::read_symlink(bytes + ".d/new/link"), "../" + kNames[n]) << n;

            RemoveFile(directory + L"/moved", false);
            RemoveFile((directory + L"/new/link").c_str(), false);
            RemoveDir((directory + L"/new").c_str());
            RemoveDirForce((file + L".tree").c_str());
            RemoveDirForce(link.c_str());
            EXPECT_EQ(Listing(bytes + ".d"), std::set<std::string>{kNames[n]}) << n;
        }
        RemoveDirForce(listedRoot.c_str());
    });
    EXPECT_TRUE(fs::is_empty(m_folder.Path()));
}

TEST_P(Names, TheWorkingAndTheTemporaryDirectoryLeadBackToThemselves)
{
    const std::string root = MakeRoot();
    for (const std::string& name : kNames)
        fs::create_directories(root + "/" + name + "/" + name);
    InLocale([&] {
        const WideString listedRoot = ListedRoot(root);
        for (std::size_t n = 0; n < std::size(kNames); ++n) {
            const WideString name = Wide(GetParam().texts[n]);
            const WideString directory = Join(listedRoot, name);

            const WideString previous = SetCWD(directory);
            EXPECT_EQ(Text(GetCWD()), Text(directory)) << n;
            EXPECT_EQ(Text(AbsPath(L"x")), Text(directory + L"/x")) << n;
            EXPECT_TRUE(IsDirectory(AbsPath(name).c_str())) << n;
            EXPECT_EQ(Found(FindFiles().getFilenames(L"*")), Texts{L"./" + Text(name)}) << n;
            EXPECT_EQ(Text(SetCWD(previous)), Text(directory)) << n;
            EXPECT_EQ(Text(GetCWD()), Text(previous)) << n;

            setenv("TMPDIR", (root + "/" + kNames[n]).c_str(), 1);
            EXPECT_EQ(Text(TempDirName()), Text(directory)) << n;
            const WideString temporary = TempFileName(L"t", L"");
            BinaryFile(temporary, BinaryFile::kWriteOnly | BinaryFile::kCreate);
            EXPECT_TRUE(DoesFileExist(temporary)) << n;
            EXPECT_EQ(Listing(root + "/" + kNames[n]).size(), 2) << n;
        }
    });
}

TEST_F(LocaleNames, AReadingThatWouldBeWrittenAsOtherBytesKeepsTheBytes)
{
    // TCVN 5712 reads "a" and a combining acute as the letter with it, which has a byte of its own.
    Make(kVietnamese, "vi_VN", "TCVN5712-1");
    const std::string root = MakeRoot();
    std::ofstream(root + "/a\xB3") << "combined";
    std::ofstream(root + "/\xB8") << "precomposed";
    InLocale(kVietnamese, [&] {
        // Each name is read on its own, so the one beside keeps its letter.
        EXPECT_EQ(Text(PathText("a\xB3/\xB8")), L"a\xDCB3/\x00E1");
        ExpectEveryTwoByteNameToLeadBack();
        std::set<std::string> contents;
        for (const WideString& file : FindFiles().getFilenames(ListedRoot(root) + L"/*"))
            contents.insert(Contents(file));
        EXPECT_EQ(contents, (std::set<std::string>{"combined", "precomposed"}));
    });
}

TEST_F(LocaleNames, EachThreadReadsNamesInTheLocaleThatItHasAtTheTimeOfTheCall)
{
    Make(kLatin1, "de_DE", "ISO-8859-1");
    Make(kVietnamese, "vi_VN", "TCVN5712-1");
    Make(kVisual, "vi_VN", "VISCII");
    Make(kWindows, "vi_VN", "CP1258");
    struct Reading {
        const char* locale;
        std::string bytes;
        std::wstring text;
    };
    // Read through the library's own UTF-8, through a table of bytes, and through converters that join a letter and
    // a mark that follows it, which CP1258 does only where they meet. VISCII gives the ASCII byte 0x02 to a letter,
    // which a name of ASCII alone keeps as itself.
    const Reading readings[] = {
        {"C", "caf\xE9/x", L"caf\xDCE9/x"},
        {"C.UTF-8", "caf\xE9/Messung_\xC3\xBC", L"caf\xDCE9/Messung_\x00FC"},
        {kLatin1, "caf\xE9/Messung_\xC3\xBC", L"caf\x00E9/Messung_\x00C3\x00BC"},
        {kVietnamese, "a\xB3/\xB8", L"a\xDCB3/\x00E1"},
        {kVisual, "\x02\xE9/\x02", L"\x1EB2\x00E9/\x0002"},
        {kWindows, "a\xEC/\xE1", L"a\xDCEC/\x00E1"},
    };
    constexpr std::size_t kRounds = 40;
    InLocale("C", [&] {
        // Made before the threads start, since the C library's own making and freeing of locales is not for threads
        // to race through.
        std::vector<locale_t> locales;
        for (const Reading& reading : readings) {
            locales.push_back(newlocale(LC_ALL_MASK, reading.locale, nullptr));
            ASSERT_TRUE(locales.back()) << reading.locale;
        }
        // Each thread takes the locales in an order of its own, so that the threads are in different ones at once and
        // each changes between its calls.
        {
            std::vector<std::jthread> threads;
            for (std::size_t thread = 0; thread < std::size(readings); ++thread) {
                threads.emplace_back([&readings, &locales, thread] {
                    for (std::size_t round = 0; round < kRounds; ++round) {
                        const std::size_t n = (thread + round) % std::size(readings);
                        const locale_t previous = uselocale(locales[n]);
                        EXPECT_EQ(Text(PathText(readings[n].bytes)), readings[n].text) << readings[n].locale;
                        const auto bytes = ExactPathBytes(Wide(readings[n].text));
                        EXPECT_TRUE(bytes && bytes->view() == readings[n].bytes) << readings[n].locale;
                        uselocale(previous);
                    }
                });
            }
        }
        for (const locale_t locale : locales)
            freelocale(locale);
    });
}

INSTANTIATE_TEST_SUITE_P(Locales, Names, testing::ValuesIn(kLocales),
                         [](const testing::TestParamInfo<Locale>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qz::kel::osdep
