#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "qzini/IniFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Document = std::unique_ptr<IniDocument, decltype(&IniDispose)>;

/// Settings of 100,000 keys in all, but for the shape of one key a section.
struct Shape {
    std::size_t sections;
    std::size_t keysEach;
};

constexpr Shape kOneSection{1, 100'000};
constexpr Shape kThousandSections{1'000, 100};
constexpr Shape kSingleKeySections{20'000, 1};
/// What most hosts keep.
constexpr Shape kSmall{3, 5};
constexpr std::size_t kSmallReads = 2'000;
constexpr std::size_t kSmallGets = 200'000;
/// Few enough that a lookup that walks the whole section still ends in a second or so.
constexpr std::size_t kLookups = 2'000;

/// Under a quick run the larger of the two counts shrinks.
Shape Scaled(Shape shape, Effort effort)
{
    if (shape.sections > shape.keysEach)
        return {effort.Of(shape.sections), shape.keysEach};
    return {shape.sections, effort.Of(shape.keysEach)};
}

std::string SectionName(std::size_t section)
{
    return "Section" + std::to_string(section);
}

std::string KeyName(std::size_t key)
{
    return "Key" + std::to_string(key);
}

/// The file as a host keeps it, each value the number of its key.
std::string SettingsText(Shape shape)
{
    std::string text;
    for (std::size_t s = 0; s < shape.sections; ++s) {
        text += '[' + SectionName(s) + "]\n";
        for (std::size_t k = 0; k < shape.keysEach; ++k)
            text += KeyName(k) + " = " + std::to_string(k) + '\n';
        text += '\n';
    }
    return text;
}

/// Goes through the document by position, which costs the same in every build.
void CheckContent(IniHandle document, Shape shape)
{
    QZ_CHECK(IniNumberOfSections(document) == static_cast<int>(shape.sections));
    for (std::size_t s = 0; s < shape.sections; ++s) {
        const char* name = nullptr;
        QZ_CHECK(IniNthSectionName(document, static_cast<int>(s) + 1, &name) == kIniDone);
        QZ_CHECK(name == SectionName(s));
        QZ_CHECK(IniNumberOfItems(document, name) == static_cast<int>(shape.keysEach));
        for (std::size_t k = 0; k < shape.keysEach; ++k) {
            const char* key = nullptr;
            const char* value = nullptr;
            QZ_CHECK(IniNthItemName(document, name, static_cast<int>(k) + 1, &key) == kIniDone);
            QZ_CHECK(IniNthItemPointerToString(document, name, static_cast<int>(k) + 1, &value) == kIniDone);
            QZ_CHECK(key == KeyName(k) && value == std::to_string(k));
        }
    }
}

/// A file of that shape in a folder of its own, for as long as it lives.
class SettingsFile {
public:
    explicit SettingsFile(Shape shape)
    {
        QZ_CHECK(mkdtemp(m_folder.data()));
        std::ofstream(Path(), std::ios::binary) << SettingsText(shape);
    }

    ~SettingsFile() { std::filesystem::remove_all(m_folder); }

    std::string Path() const { return m_folder + "/settings.ini"; }

private:
    std::string m_folder = std::filesystem::temp_directory_path() / "marvane-bench-XXXXXX";
};

/// The milliseconds that the settings manager's way of reading the file takes.
double ReadSettings(Shape shape, Effort effort)
{
    shape = Scaled(shape, effort);
    const SettingsFile file(shape);
    const Document document(IniNew(0), IniDispose);
    const Stopwatch stopwatch;
    QZ_CHECK(IniReadFromFile(document.get(), file.Path().c_str()) == kIniOk);
    const double milliseconds = stopwatch.Seconds() * 1e3;
    CheckContent(document.get(), shape);
    return milliseconds;
}

/// The microseconds to make a document of a small file, as the settings manager does, and to dispose of it.
double ReadSmallSettings(Effort effort)
{
    const SettingsFile file(kSmall);
    const std::size_t reads = effort.Of(kSmallReads);
    const Stopwatch stopwatch;
    for (std::size_t i = 0; i < reads; ++i) {
        const Document document(IniNew(0), IniDispose);
        QZ_CHECK(IniReadFromFile(document.get(), file.Path().c_str()) == kIniOk);
    }
    const double microseconds = stopwatch.Seconds() * 1e6 / static_cast<double>(reads);
    const Document document(IniNew(0), IniDispose);
    QZ_CHECK(IniReadFromFile(document.get(), file.Path().c_str()) == kIniOk);
    CheckContent(document.get(), kSmall);
    return microseconds;
}

/// The nanoseconds of one get in a small file, each in another section than the one before.
double GetSmallSettings(Effort effort)
{
    const SettingsFile file(kSmall);
    const Document document(IniNew(0), IniDispose);
    QZ_CHECK(IniReadFromFile(document.get(), file.Path().c_str()) == kIniOk);
    struct Get {
        std::string section;
        std::string key;
        int value;
    };
    std::vector<Get> cycle;
    for (std::size_t k = 0; k < kSmall.keysEach; ++k) {
        for (std::size_t s = 0; s < kSmall.sections; ++s)
            cycle.push_back({SectionName(s), KeyName(k), static_cast<int>(k)});
    }

    const std::size_t gets = effort.Of(kSmallGets);
    const Stopwatch stopwatch;
    for (std::size_t i = 0; i < gets; ++i) {
        const Get& get = cycle[i % cycle.size()];
        int value = -1;
        QZ_CHECK(IniGetInt(document.get(), get.section.c_str(), get.key.c_str(), &value) == kIniDone);
        QZ_CHECK(value == get.value);
    }
    return stopwatch.Seconds() * 1e9 / static_cast<double>(gets);
}

/// A document of that shape, built without the lookups that a put would make, so that every build gets it quickly.
Document BuiltDocument(Shape shape)
{
    Document document(IniNew(0), IniDispose);
    IniSetDuplicateChecking(document.get(), 0);
    for (std::size_t s = 0; s < shape.sections; ++s) {
        const std::string section = SectionName(s);
        for (std::size_t k = 0; k < shape.keysEach; ++k)
            QZ_CHECK(IniPutInt(document.get(), section.c_str(), KeyName(k).c_str(), static_cast<int>(k)) == kIniDone);
    }
    IniSetDuplicateChecking(document.get(), 1);
    return document;
}

/// The nanoseconds of one get of a key, in a section other than the one before, spread over the whole document.
double GetSettings(Shape shape, Effort effort)
{
    shape = Scaled(shape, effort);
    const Document document = BuiltDocument(shape);
    const std::size_t count = shape.sections * shape.keysEach;
    const std::size_t lookups = std::min(effort.Of(kLookups), count);
    // A stride that is prime to the count reaches lookups different keys, with their names made beforehand.
    constexpr std::size_t kStride = 7'919;
    std::vector<std::pair<std::string, std::string>> names;
    for (std::size_t i = 0, n = 0; i < lookups; ++i, n = (n + kStride) % count)
        names.emplace_back(SectionName(n / shape.keysEach), KeyName(n % shape.keysEach));

    std::vector<int> values(lookups, -1);
    // The first get may have an index to build, which a document that is read from a file already has.
    QZ_CHECK(IniGetInt(document.get(), names[0].first.c_str(), names[0].second.c_str(), &values[0]) == kIniDone);
    const Stopwatch stopwatch;
    for (std::size_t i = 0; i < lookups; ++i)
        QZ_CHECK(IniGetInt(document.get(), names[i].first.c_str(), names[i].second.c_str(), &values[i]) == kIniDone);
    const double nanoseconds = stopwatch.Seconds() * 1e9 / static_cast<double>(lookups);
    for (std::size_t i = 0; i < lookups; ++i)
        QZ_CHECK(KeyName(values[i]) == names[i].second);
    return nanoseconds;
}

} // namespace

double IniRead(Effort effort)
{
    return ReadSettings(kOneSection, effort);
}

double IniRead1k(Effort effort)
{
    return ReadSettings(kThousandSections, effort);
}

double IniRead20k(Effort effort)
{
    return ReadSettings(kSingleKeySections, effort);
}

double IniGet(Effort effort)
{
    return GetSettings(kOneSection, effort);
}

double IniGetSection(Effort effort)
{
    return GetSettings(kSingleKeySections, effort);
}

double IniSmall(Effort effort)
{
    return ReadSmallSettings(effort);
}

double IniSmallGet(Effort effort)
{
    return GetSmallSettings(effort);
}
