#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "qz/kel/osdep/FindFiles.h"
#include "qz/kel/osdep/path.h"
#include "support/TempFolder.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

// The path functions on paths whose names are all beyond ASCII, as a host in Germany has them, in a UTF-8 and in a
// Latin-1 locale. Both name the same texts, each in the bytes of its own character set.
namespace {

namespace fs = std::filesystem;
namespace path = qz::kel::osdep::path;
using qz::kel::WideString;

constexpr std::size_t kDepths[] = {2, 20, 200};
constexpr std::size_t kDeepest = 200;
/// Each function is called for as long, and at least as often.
constexpr double kCallSeconds = 0.05;
constexpr std::size_t kLeastCalls = 10;
constexpr std::size_t kListedNames = 100'000;

constexpr wchar_t kFolderText[] = L"Messwert_\u00FC";
constexpr wchar_t kFileText[] = L"Datei_\u00E4";
constexpr wchar_t kLinkText[] = L"Verkn\u00FCpfung";

struct Coding {
    const char* label;
    const char* locale;
    /// What the locale is made from with localedef, unless the system has it.
    const char* definition;
    const char* characterSet;
    const char* folder;
    const char* file;
    const char* link;
};

const Coding kCodings[] = {
    {"utf8", "C.UTF-8", nullptr, nullptr, "Messwert_\xC3\xBC", "Datei_\xC3\xA4", "Verkn\xC3\xBCpfung"},
    {"latin1", "de_DE.ISO-8859-1", "de_DE", "ISO-8859-1", "Messwert_\xFC", "Datei_\xE4", "Verkn\xFCpfung"},
};

/// For each character set, a chain of kDeepest folders, each of them with a file and a link to it; and a folder of
/// many names.
class Trees {
public:
    Trees()
    {
        const std::string locales = m_root.Path("locales");
        fs::create_directory(locales);
        for (const Coding& coding : kCodings) {
            if (coding.definition) {
                const std::string make = std::string("localedef -i ") + coding.definition + " -f " +
                                         coding.characterSet + " " + locales + "/" + coding.locale;
                QZ_CHECK(std::system(make.c_str()) == 0);
            }
            std::string folder = m_root.Path(coding.label);
            fs::create_directory(folder);
            for (std::size_t depth = 0; depth < kDeepest; ++depth) {
                std::ofstream(folder + "/" + coding.file) << "x";
                fs::create_symlink(coding.file, folder + "/" + coding.link);
                folder += std::string("/") + coding.folder;
                fs::create_directory(folder);
            }
        }

        // Where setlocale looks for the locales that were made, for the rest of the process.
        setenv("LOCPATH", locales.c_str(), 1);
    }

    /// The root's own text, which is all ASCII.
    WideString Root(const Coding& coding) const
    {
        return WideString(fs::path(m_root.Path(coding.label)).wstring().c_str());
    }

    /// The bytes of the folder of `names` names below the root.
    std::string FolderBytes(const Coding& coding, std::size_t names) const
    {
        std::string folder = m_root.Path(coding.label);
        for (std::size_t n = 0; n < names; ++n)
            folder += std::string("/") + coding.folder;
        return folder;
    }

    /// A folder of many files, made when it is first asked for.
    std::string Listed(Effort effort) const
    {
        const std::string listed = m_root.Path("listed");
        if (fs::create_directory(listed)) {
            for (std::size_t n = 0; n < ListedNames(effort); ++n)
                std::ofstream(listed + "/" + kCodings[0].file + std::to_string(n));
        }
        return listed;
    }

    static std::size_t ListedNames(Effort effort) { return effort.Of(kListedNames); }

private:
    support::TempFolder m_root;
};

const Trees& TheTrees()
{
    static const Trees trees;
    return trees;
}

WideString FolderText(const WideString& root, std::size_t names)
{
    WideString folder = root;
    for (std::size_t n = 0; n < names; ++n)
        folder += WideString(L"/") + kFolderText;
    return folder;
}

/// What a call needs: its paths of `names` names, the working directory in the folder of as many names, TMPDIR there.
struct Call {
    WideString folder; ///< Of `names` names.
    WideString file;   ///< Of `names` names, as are the link and the missing name.
    WideString link;
    WideString missing;
    WideString linkTarget; ///< The link's text.
};

using Function = void (*)(const Call&);

const struct {
    const char* name;
    Function call;
} kFunctions[] = {
    {"doesfileexist", [](const Call& c) { QZ_CHECK(path::DoesFileExist(c.file)); }},
    {"isdirectory", [](const Call& c) { QZ_CHECK(path::IsDirectory(c.folder.c_str())); }},
    {"issymlink", [](const Call& c) { QZ_CHECK(path::IsSymLink(c.link.c_str())); }},
    {"resolvesymlink", [](const Call& c) { QZ_CHECK(path::ResolveSymLink(c.link).size() == c.linkTarget.size()); }},
    {"abspath", [](const Call& c) { QZ_CHECK(path::AbsPath(kFileText).size() == c.folder.size() + 8); }},
    {"getcwd", [](const Call& c) { QZ_CHECK(path::GetCWD().size() == c.folder.size()); }},
    {"setcwd", [](const Call& c) { QZ_CHECK(path::SetCWD(c.folder).size() == c.folder.size()); }},
    {"tempdirname", [](const Call& c) { QZ_CHECK(path::TempDirName().size() == c.folder.size()); }},
    {"tempfilename", [](const Call& c) { QZ_CHECK(path::TempFileName(L"t", c.folder).size() > c.folder.size()); }},
    {"createdir", [](const Call& c) { path::CreateDir((c.folder + L"/").c_str()); }},
    {"removefile", [](const Call& c) { path::RemoveFile(c.missing, true); }},
};

/// Sets the locale, the working directory and TMPDIR for the time of a workload, as a host would have them.
class InCoding {
public:
    InCoding(const Coding& coding, const std::string& folder) : m_previous(fs::current_path())
    {
        QZ_CHECK(std::setlocale(LC_ALL, coding.locale));
        QZ_CHECK(chdir(folder.c_str()) == 0);
        if (const char* temporary = std::getenv("TMPDIR"))
            m_temporary = temporary;
        setenv("TMPDIR", folder.c_str(), 1);
    }

    ~InCoding()
    {
        std::setlocale(LC_ALL, "C");
        QZ_CHECK(chdir(m_previous.c_str()) == 0);
        if (m_temporary)
            setenv("TMPDIR", m_temporary->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    InCoding(const InCoding&) = delete;
    InCoding& operator=(const InCoding&) = delete;

private:
    fs::path m_previous;
    std::optional<std::string> m_temporary;
};

/// The nanoseconds of one call on a path of `names` names.
double TimeCalls(Effort effort, const Coding& coding, Function function, std::size_t names)
{
    const Trees& trees = TheTrees();
    const WideString root = trees.Root(coding);
    const WideString holder = FolderText(root, names - 1);
    const Call call{FolderText(root, names), holder + L"/" + kFileText, holder + L"/" + kLinkText,
                    holder + L"/" + kFolderText + L"_missing", kFileText};
    const InCoding inCoding(coding, trees.FolderBytes(coding, names));

    const double seconds = kCallSeconds / static_cast<double>(effort.divisor);
    const Stopwatch stopwatch;
    std::size_t calls = 0;
    for (; calls < kLeastCalls || stopwatch.Seconds() < seconds; ++calls)
        function(call);
    return stopwatch.Seconds() * 1e9 / static_cast<double>(calls);
}

/// The milliseconds to list the folder of many names.
double TimeListing(Effort effort, const Coding& coding)
{
    const Trees& trees = TheTrees();
    const std::string listed = trees.Listed(effort);
    const WideString pattern = WideString(fs::path(listed).wstring().c_str()) + L"/*";
    const InCoding inCoding(coding, listed);
    const Stopwatch stopwatch;
    const auto found = qz::kel::osdep::FindFiles().getFilenames(pattern);
    const double milliseconds = stopwatch.Seconds() * 1e3;
    QZ_CHECK(found.size() == Trees::ListedNames(effort));
    return milliseconds;
}

} // namespace

std::vector<NamedWorkload> PathWorkloads()
{
    std::vector<NamedWorkload> workloads;
    for (const Coding& coding : kCodings) {
        for (const auto& function : kFunctions) {
            for (const std::size_t names : kDepths) {
                workloads.push_back(
                    {std::string("path-") + function.name + "-" + coding.label + "-" + std::to_string(names), "ns",
                     [&coding, &function, names](Effort effort) {
                         return TimeCalls(effort, coding, function.call, names);
                     }});
            }
        }
        workloads.push_back({std::string("findfiles-") + coding.label, "ms",
                             [&coding](Effort effort) { return TimeListing(effort, coding); }});
    }
    return workloads;
}
