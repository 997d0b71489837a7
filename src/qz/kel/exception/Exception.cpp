#include "qz/kel/exception/Exception.h"

namespace qz::kel::exception {

void Exception::setThrowSite(const char* file, std::uint32_t line) noexcept
{
    constexpr std::string_view kSourceRoot = "src/";

    m_line = line;
    m_file = file;
    if (const auto root = m_file.rfind(kSourceRoot); root != m_file.npos)
        m_file.remove_prefix(root + kSourceRoot.size());
    m_file = m_file.substr(0, m_file.rfind('.'));
}

} // namespace qz::kel::exception
