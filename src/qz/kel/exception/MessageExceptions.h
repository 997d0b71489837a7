#pragma once

#include "qz/kel/StringBase.h"
#include "qz/kel/exception/PlainExceptions.h"

#include <utility>

// The exceptions that carry a text of their own.
namespace qz::kel::exception {

/// A `Base` whose `what` answers with a message that the object holds.
template <class Base>
class WithMessage : public Base {
public:
    const char* what() const noexcept override { return m_message.c_str(); }

protected:
    explicit WithMessage(NarrowString message) : m_message(std::move(message)) {}

private:
    NarrowString m_message;
};

struct OutOfRange2 : WithMessage<OutOfRange> {
    explicit OutOfRange2(const NarrowString& detail) : WithMessage(NarrowString("Out of range: ") + detail) {}
};

struct BoundExceeded2 : WithMessage<BoundExceeded> {
    explicit BoundExceeded2(const NarrowString& detail)
        : WithMessage(NarrowString("A request was made that would exceed the bounds: ") + detail)
    {
    }
};

struct InvalidArgument2 : WithMessage<InvalidArgument> {
    explicit InvalidArgument2(const NarrowString& detail) : WithMessage(NarrowString("Invalid argument(s): ") + detail)
    {
    }
};

/// A flex packet or a flattened variant is malformed.
struct SyntaxError : WithMessage<CodedException<0x8ABC7004>> {
    explicit SyntaxError(const WideString& message = {}) : WithMessage(initialize(message)) {}

    /// The text that `what` gives for a message.
    static NarrowString initialize(const WideString& message)
    {
        return message.empty() ? NarrowString("SyntaxError") : NarrowString("SyntaxError: ") + message;
    }
};

/// The system refused an operation on a path.
struct AccessDenied : WithMessage<CodedException<0x8ABC7019>> {
    explicit AccessDenied(const WideString& path) : WithMessage(NarrowString("Access denied: ") + path) {}
};

} // namespace qz::kel::exception
