#pragma once

#include "qz/kel/exception/PlainExceptions.h"

#include <string>
#include <utility>

// The exceptions that carry a text of their own.
namespace qz::kel::exception {

/// A `Base` whose `what` answers with a message that the object holds.
template <class Base>
class WithMessage : public Base {
public:
    const char* what() const noexcept override { return m_message.c_str(); }

protected:
    explicit WithMessage(std::string message) : m_message(std::move(message)) {}

private:
    std::string m_message;
};

struct OutOfRange2 : WithMessage<OutOfRange> {
    explicit OutOfRange2(const std::string& detail) : WithMessage("Out of range: " + detail) {}
};

struct BoundExceeded2 : WithMessage<BoundExceeded> {
    explicit BoundExceeded2(const std::string& detail)
        : WithMessage("A request was made that would exceed the bounds: " + detail)
    {
    }
};

struct InvalidArgument2 : WithMessage<InvalidArgument> {
    explicit InvalidArgument2(const std::string& detail) : WithMessage("Invalid argument(s): " + detail) {}
};

/// A flex packet or a flattened variant is malformed.
struct SyntaxError : WithMessage<CodedException<0x8ABC7004>> {
    SyntaxError() : WithMessage("SyntaxError") {}
};

} // namespace qz::kel::exception
