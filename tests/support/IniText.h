#pragma once

#include "qzini/IniFile.h"

#include <cstdio>
#include <memory>
#include <string>

namespace support {

/// An INI document that is read from and written to memory.
class IniText {
public:
    IniText() = default;
    explicit IniText(std::string bytes) { Read(std::move(bytes)); }

    operator IniHandle() const { return m_handle.get(); }

    int Read(std::string bytes)
    {
        std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
        const int result = IniReadFromFilePtr(*this, stream);
        std::fclose(stream);
        return result;
    }

    /// What the writer makes of the document, or the number of its failure.
    std::string Text() const
    {
        std::string text;
        const auto append = [](void* context, const char* line) {
            static_cast<std::string*>(context)->append(line).push_back('\n');
            return 0;
        };
        const int result = IniWrite(*this, append, &text);
        return result < 0 ? std::to_string(result) : text;
    }

    std::string Raw(const char* section, const char* item) const
    {
        const char* value = nullptr;
        return IniGetPointerToRawString(*this, section, item, &value) == kIniDone ? value : "<missing>";
    }

private:
    std::unique_ptr<IniDocument, decltype(&IniDispose)> m_handle{IniNew(0), IniDispose};
};

} // namespace support
