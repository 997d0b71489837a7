#pragma once

#include "qz/kel/StringBase.h"
#include "qz/kel/Vector.h"
#include "qzini/Ini.h"

#include <memory>

namespace qz::kel::osdep {

/// The typed view of one settings file. It works on a copy in memory, which only `writeFile` puts back. Whatever goes
/// wrong with the file or a value shows as a false result, and a read that fails leaves its output alone.
///
/// An empty section name stands for "Corvanta", and an empty key for "Default". One thread uses a manager at a time,
/// also for reading. The file is read and written through descriptors of its own and never through a stream, so the
/// host's children that end with exit() meanwhile change neither what is loaded nor what is written.
class INIFileManager {
public:
    /// Loads the file, or starts empty if that fails. The section is only kept for the owner.
    INIFileManager(const NarrowString& fileName, const NarrowString& sectionName);

    const NarrowString& getSectionName() const noexcept { return m_sectionName; }
    /// Whether the last load succeeded, or a `writeFile` since then.
    bool isFileLoaded() const noexcept { return m_fileLoaded; }

    /// Drops what has not been written.
    bool reloadFile();
    /// Replaces the file in one step.
    bool writeFile();

    const NarrowString& determineSection(const NarrowString& section) const noexcept;
    const NarrowString& determineKey(const NarrowString& key) const noexcept;

    bool keyPresent(const NarrowString& section, const NarrowString& key) const;
    /// Gives 1, or 0 if there was no such key.
    int removeKey(const NarrowString& section, const NarrowString& key);
    /// Replaces the vector's content by the section's keys, in the order of the file.
    void enumKeys(const NarrowString& section, Vector<NarrowString>& keys) const;

    // Texts are stored with escapes for quotes, backslashes and control characters; raw ones are stored as they are.
    bool write(const NarrowString& section, const NarrowString& key, const NarrowString& value);
    /// Keeps a literal from being taken for a bool.
    bool write(const NarrowString& section, const NarrowString& key, const char* value);
    bool writeRaw(const NarrowString& section, const NarrowString& key, const NarrowString& value);
    bool write(const NarrowString& section, const NarrowString& key, bool value);
    bool write(const NarrowString& section, const NarrowString& key, int value);
    bool write(const NarrowString& section, const NarrowString& key, unsigned int value);
    bool write(const NarrowString& section, const NarrowString& key, double value);

    bool read(const NarrowString& section, const NarrowString& key, NarrowString& value) const;
    bool readRaw(const NarrowString& section, const NarrowString& key, NarrowString& value) const;
    bool read(const NarrowString& section, const NarrowString& key, bool& value) const;
    bool read(const NarrowString& section, const NarrowString& key, int& value) const;
    bool read(const NarrowString& section, const NarrowString& key, unsigned int& value) const;
    bool read(const NarrowString& section, const NarrowString& key, double& value) const;

private:
    /// Whether a function of the INI library reports kIniDone for the key.
    template <class Function, class... Args>
    bool apply(Function function, const NarrowString& section, const NarrowString& key, Args... args) const;

    /// A read through a get of the INI library, whose output may be of another type than the value.
    template <class Taken, class Value>
    bool readVia(int (*get)(IniHandle, const char*, const char*, Taken*), const NarrowString& section,
                 const NarrowString& key, Value& value) const;

    NarrowString m_defaultSection = "Corvanta";
    NarrowString m_defaultKey = "Default";
    NarrowString m_sectionName;
    NarrowString m_fileName;
    std::unique_ptr<IniDocument, decltype(&IniDispose)> m_iniHandle{nullptr, IniDispose};
    bool m_fileLoaded = false;
};

} // namespace qz::kel::osdep
