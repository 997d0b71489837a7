#include "qz/kel/osdep/INIFileManager.h"

#include "qzini/IniFile.h"

namespace qz::kel::osdep {

template <class Function, class... Args>
bool INIFileManager::apply(Function function, const NarrowString& section, const NarrowString& key, Args... args) const
{
    return function(m_iniHandle.get(), determineSection(section).c_str(), determineKey(key).c_str(), args...) ==
           kIniDone;
}

template <class Taken, class Value>
bool INIFileManager::readVia(int (*get)(IniHandle, const char*, const char*, Taken*), const NarrowString& section,
                             const NarrowString& key, Value& value) const
{
    Taken taken{};
    if (!apply(get, section, key, &taken))
        return false;
    value = taken;
    return true;
}

INIFileManager::INIFileManager(const NarrowString& fileName, const NarrowString& sectionName)
    : m_sectionName(sectionName), m_fileName(fileName)
{
    reloadFile();
}

bool INIFileManager::reloadFile()
{
    m_iniHandle.reset(IniNew(0));
    m_fileLoaded = IniReadFromFile(m_iniHandle.get(), m_fileName.c_str()) == kIniOk;
    return m_fileLoaded;
}

bool INIFileManager::writeFile()
{
    const bool written = IniWriteToFile(m_iniHandle.get(), m_fileName.c_str()) == kIniOk;
    m_fileLoaded = m_fileLoaded || written;
    return written;
}

const NarrowString& INIFileManager::determineSection(const NarrowString& section) const noexcept
{
    return section.empty() ? m_defaultSection : section;
}

const NarrowString& INIFileManager::determineKey(const NarrowString& key) const noexcept
{
    return key.empty() ? m_defaultKey : key;
}

bool INIFileManager::keyPresent(const NarrowString& section, const NarrowString& key) const
{
    return apply(IniItemExists, section, key);
}

int INIFileManager::removeKey(const NarrowString& section, const NarrowString& key)
{
    return apply(IniRemoveItem, section, key);
}

void INIFileManager::enumKeys(const NarrowString& section, Vector<NarrowString>& keys) const
{
    // A copy, since the section's name may be one of the keys that are dropped.
    const NarrowString name = determineSection(section);
    keys.clear();
    keys.reserve(IniNumberOfItems(m_iniHandle.get(), name.c_str()));
    const char* key = nullptr;
    for (int n = 1; IniNthItemName(m_iniHandle.get(), name.c_str(), n, &key) == kIniDone; ++n)
        keys.push_back(key);
}

bool INIFileManager::write(const NarrowString& section, const NarrowString& key, const NarrowString& value)
{
    return apply(IniPutString, section, key, value.c_str());
}

bool INIFileManager::write(const NarrowString& section, const NarrowString& key, const char* value)
{
    return apply(IniPutString, section, key, value);
}

bool INIFileManager::writeRaw(const NarrowString& section, const NarrowString& key, const NarrowString& value)
{
    return apply(IniPutRawString, section, key, value.c_str());
}

bool INIFileManager::write(const NarrowString& section, const NarrowString& key, bool value)
{
    return apply(IniPutBoolean, section, key, value);
}

bool INIFileManager::write(const NarrowString& section, const NarrowString& key, int value)
{
    return apply(IniPutInt, section, key, value);
}

bool INIFileManager::write(const NarrowString& section, const NarrowString& key, unsigned int value)
{
    return apply(IniPutUInt, section, key, value);
}

bool INIFileManager::write(const NarrowString& section, const NarrowString& key, double value)
{
    return apply(IniPutDouble, section, key, value);
}

bool INIFileManager::read(const NarrowString& section, const NarrowString& key, NarrowString& value) const
{
    return readVia(IniGetPointerToString, section, key, value);
}

bool INIFileManager::readRaw(const NarrowString& section, const NarrowString& key, NarrowString& value) const
{
    return readVia(IniGetPointerToRawString, section, key, value);
}

bool INIFileManager::read(const NarrowString& section, const NarrowString& key, bool& value) const
{
    return readVia(IniGetBoolean, section, key, value);
}

bool INIFileManager::read(const NarrowString& section, const NarrowString& key, int& value) const
{
    return readVia(IniGetInt, section, key, value);
}

bool INIFileManager::read(const NarrowString& section, const NarrowString& key, unsigned int& value) const
{
    return readVia(IniGetUInt, section, key, value);
}

bool INIFileManager::read(const NarrowString& section, const NarrowString& key, double& value) const
{
    return readVia(IniGetDouble, section, key, value);
}

} // namespace qz::kel::osdep
