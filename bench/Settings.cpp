#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "qzini/IniFile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lines of 73 bytes on average, none of them split at the default line length: a file of 190 MiB.
constexpr std::size_t kSections = 2'733;
constexpr std::size_t kItemsEach = 1'000;
constexpr std::size_t kValueLength = 60;

using Document = std::unique_ptr<IniDocument, decltype(&IniDispose)>;

Document LargeDocument(Effort effort)
{
    Document document(IniNew(0), IniDispose);
    // The names are unique and need no escapes, so the build skips what would take longer than the write.
    IniSetDuplicateChecking(document.get(), 0);
    IniSetCaseAndWhitespaceSensitiveChecking(document.get(), 1);
    const std::string value(kValueLength, 'v');
    std::vector<std::string> items;
    for (std::size_t i = 0; i < kItemsEach; ++i)
        items.push_back("Item" + std::to_string(i));
    for (std::size_t s = 0; s < effort.Of(kSections); ++s) {
        const std::string section = "Section" + std::to_string(s);
        for (const std::string& item : items)
            QZ_CHECK(IniPutRawString(document.get(), section.c_str(), item.c_str(), value.c_str()) == kIniDone);
    }
    return document;
}

/// One of the lines in /proc/self/status, in KiB.
double StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field))
            return std::stod(line.substr(std::strlen(field)));
    }
    QZ_CHECK(false);
    return 0;
}

struct SettingsWrite {
    double milliseconds = 0;
    double peakMiB = 0; ///< Of resident memory, above what it was with the document alone.
};

/// Writes the document as the settings manager does, with the default options.
SettingsWrite WriteLargeDocument(Effort effort)
{
    const Document document = LargeDocument(effort);
    std::string folder = std::filesystem::temp_directory_path() / "marvane-bench-XXXXXX";
    QZ_CHECK(mkdtemp(folder.data()));
    const std::string path = folder + "/settings.ini";
    const double before = StatusKiB("VmRSS:");
    // Makes the peak start again from what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";

    const Stopwatch stopwatch;
    QZ_CHECK(IniWriteToFile(document.get(), path.c_str()) == kIniOk);
    const SettingsWrite result{stopwatch.Seconds() * 1e3, (StatusKiB("VmHWM:") - before) / 1024};
    QZ_CHECK(std::filesystem::file_size(path) > effort.Of(kSections) * kItemsEach * 70);
    std::filesystem::remove_all(folder);
    return result;
}

} // namespace

double Settings(Effort effort)
{
    return WriteLargeDocument(effort).milliseconds;
}

double SettingsPeak(Effort effort)
{
    return WriteLargeDocument(effort).peakMiB;
}
