#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <string_view>

namespace qz::kel::exception {

/// The root of everything the base library throws, apart from std::bad_alloc. Exceptions are plain values; raise them
/// with Throw, which records where.
class Exception : public std::exception {
public:
    const char* what() const noexcept override = 0;

    /// The code of the class. Several classes share one.
    virtual std::uint32_t getErrorCode() const noexcept = 0;

    /// The source file of the throw site, relative to the source root and without extension; empty if not recorded.
    std::string_view getFile() const noexcept { return m_file; }

    /// The line of the throw site; 0 if not recorded.
    std::uint32_t getLine() const noexcept { return m_line; }

    /// `file` is a path as the compiler gives it, and must outlive every copy of the exception.
    void setThrowSite(const char* file, std::uint32_t line) noexcept;

private:
    std::uint32_t m_line = 0;
    std::string_view m_file;
};

/// Throws `error` with the caller's file and line recorded in it: `Throw(exception::OutOfRange());`
template <std::derived_from<Exception> Error>
[[noreturn, gnu::cold]] void Throw(Error error, const char* file = __builtin_FILE(),
                                   std::uint32_t line = __builtin_LINE())
{
    error.setThrowSite(file, line);
    throw error;
}

} // namespace qz::kel::exception
