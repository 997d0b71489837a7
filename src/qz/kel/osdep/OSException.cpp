#include "qz/kel/osdep/OSException.h"

#include <cerrno>
#include <system_error>

namespace qz::kel::osdep {
namespace {

constexpr std::uint32_t kCodeNoError = 0;
constexpr std::uint32_t kCodeFileNotFound = 7;
constexpr std::uint32_t kCodeGenericError = 42;

} // namespace

OSException::OSException() : OSException("Unknown error", 0) {}

OSException::OSException(const NarrowString& message, std::uint32_t osCode) : WithMessage(message), m_osCode(osCode) {}

std::uint32_t OSException::getErrorCode() const noexcept
{
    return kCodeGenericError;
}

PosixError::PosixError() : PosixError(errno) {}

PosixError::PosixError(int code) : PosixError(std::generic_category().message(code).c_str(), code) {}

PosixError::PosixError(const NarrowString& message, int code) : OSException(message, static_cast<std::uint32_t>(code))
{
}

std::uint32_t PosixError::getErrorCode() const noexcept
{
    switch (whatcode()) {
    case 0:
        return kCodeNoError;
    case ENOENT:
        return kCodeFileNotFound;
    default:
        return kCodeGenericError;
    }
}

} // namespace qz::kel::osdep
