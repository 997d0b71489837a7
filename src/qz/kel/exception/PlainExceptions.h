#pragma once

#include "qz/kel/exception/Exception.h"

// The exceptions whose text is fixed.
namespace qz::kel::exception {

/// An exception whose code is fixed by its class.
template <std::uint32_t Code>
class CodedException : public Exception {
public:
    std::uint32_t getErrorCode() const noexcept override { return Code; }
};

/// A number, size or position does not fit where it has to go.
struct OutOfRange : CodedException<0x8ABC7007> {
    const char* what() const noexcept override { return "Out of range"; }
};

/// A serialised form is short or malformed.
struct DeserializationError : CodedException<0x8ABC7014> {
    const char* what() const noexcept override { return "Failed to deserialize"; }
};

/// The caller's range is too small for what is to be written.
struct BufferOverflow : CodedException<0x8ABC7017> {
    const char* what() const noexcept override { return "Buffer overflowed"; }
};

struct BufferUnderflow : CodedException<0x8ABC701A> {
    const char* what() const noexcept override { return "Buffer underflowed"; }
};

struct InvalidArgument : CodedException<0x8ABC700F> {
    const char* what() const noexcept override { return "Invalid argument(s)"; }
};

struct NotFound : CodedException<0x8ABC700A> {
    const char* what() const noexcept override { return "Not found"; }
};

/// A file or directory is missing.
struct NonexistentException : CodedException<0x8ABC700A> {
    const char* what() const noexcept override { return "The object does not exist"; }
};

struct ObjectAlreadyExists : CodedException<0x8ABC7009> {
    const char* what() const noexcept override { return "Object already exists"; }
};

struct FileAlreadyExists : CodedException<0x8ABC701B> {
    const char* what() const noexcept override { return "File already exists"; }
};

struct FileWriteFailed : CodedException<0x8ABC7011> {
    const char* what() const noexcept override { return "Write file operation failed"; }
};

struct FileReadFailed : CodedException<0x8ABC7012> {
    const char* what() const noexcept override { return "Read file operation failed"; }
};

/// No converter exists for a code set.
struct InvalidLocale : CodedException<0x8ABC7024> {
    const char* what() const noexcept override { return "Invalid locale"; }
};

struct InvalidSequence : CodedException<0x8ABC7030> {
    const char* what() const noexcept override { return "Invalid UTF8 encoding sequence"; }
};

struct UnableToConvert : CodedException<0x8ABC7034> {
    const char* what() const noexcept override { return "Unable to convert."; }
};

/// Has no text of its own, and is thrown only as BoundExceeded2.
struct BoundExceeded : CodedException<0x8ABC7007> {};

} // namespace qz::kel::exception
