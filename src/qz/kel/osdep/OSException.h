#pragma once

#include "qz/kel/exception/MessageExceptions.h"

#include <cstdint>

namespace qz::kel::osdep {

/// A failure that the operating system reported, with its code.
class OSException : public exception::WithMessage<exception::Exception> {
public:
    OSException();
    OSException(const NarrowString& message, std::uint32_t osCode);

    std::uint32_t getErrorCode() const noexcept override;

    /// The operating system's own code.
    virtual std::uint32_t whatcode() const noexcept { return m_osCode; }

private:
    std::uint32_t m_osCode;
};

/// A failed system call. Unless a message is given, the text is the system's own for the code.
class PosixError : public OSException {
public:
    /// Takes the calling thread's errno.
    PosixError();
    explicit PosixError(int code);
    PosixError(const NarrowString& message, int code);

    std::uint32_t getErrorCode() const noexcept override;
};

} // namespace qz::kel::osdep
