/*
 * Gives a test a directory of its own: the constructor creates it, Write and Read move whole files
 * as raw bytes, and the destructor removes the tree. Names are joined to the folder's path with a
 * slash and are not checked.
 */
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace support {

/// A fresh folder that goes away with all it holds.
class TempFolder {
public:
    TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}

    explicit TempFolder(const std::filesystem::path& parent) : m_path(parent / "marvane-XXXXXX")
    {
        // mkdtemp overwrites the six X in m_path, so the member turns from a pattern into the real
        // path here. The parent must exist. After a throw the destructor does not run, so nothing
        // is removed.
        if (!mkdtemp(m_path.data()))
            throw std::system_error(errno, std::generic_category(), m_path);
    }

    ~TempFolder()
    {
        // With an error code remove_all reports a failed removal without throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    // Two objects with one path would each remove the folder, the first while the other still uses
    // it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Path(std::string_view name) const { return m_path + '/' + std::string(name); }

    /// Makes a file of these bytes and gives its path.
    std::string Write(std::string_view name, std::string_view bytes) const
    {
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // written out before the path is returned.
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }

    std::string Read(std::string_view name) const
    {
        std::ostringstream bytes;
        // A file that cannot be opened gives an empty string, just as an empty file does.
        bytes << std::ifstream(Path(name), std::ios::binary).rdbuf();
        return bytes.str();
    }

private:
    std::string m_path;
};

} // namespace support
