/*
 * Pins down what callers can read from an exception (its message, code, file and line) and when
 * the checked integer types and the allocator throw. The integer cases come in pairs, the last
 * value that fits and the first that does not.
 */
#include "qz/kel/DLLAlloc.h"
#include "qz/kel/SafeInteger.h"
#include "qz/kel/exception/Exceptions.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace qz::kel {
namespace {

using namespace exception;

TEST(Exception, MessagesPutTheirPrefixBeforeTheDetail)
{
    EXPECT_STREQ(OutOfRange2("x").what(), "Out of range: x");
    EXPECT_STREQ(BoundExceeded2("x").what(), "A request was made that would exceed the bounds: x");
    EXPECT_STREQ(InvalidArgument2("x").what(), "Invalid argument(s): x");
    EXPECT_STREQ(AccessDenied(L"/x").what(), "Access denied: /x");
    EXPECT_STREQ(SyntaxError(L"x").what(), "SyntaxError: x");
    EXPECT_STREQ(SyntaxError(L"").what(), "SyntaxError");
}

TEST(Exception, ThrowKeepsTheClassAndRecordsTheSite)
{
    // The line is counted from here to the Throw two lines below, so nothing may be inserted
    // between them.
    const std::uint32_t line = __LINE__ + 2;
    try {
        Throw(InvalidArgument2("x"));
    } catch (const InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "Invalid argument(s): x");
        EXPECT_EQ(error.getErrorCode(), 0x8ABC700F);
        EXPECT_EQ(error.getLine(), line);
    }
    try {
        NumericCast<unsigned>(-1);
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.getFile(), "qz/kel/NumericCast");
    }
}

TEST(Exception, PosixErrorMapsTheSystemCode)
{
    // The default constructor reads errno, so nothing that could change it may run in between.
    errno = ENOENT;
    const osdep::PosixError missing;
    EXPECT_STREQ(missing.what(), std::strerror(ENOENT));
    EXPECT_EQ(missing.whatcode(), unsigned{ENOENT});
    EXPECT_EQ(missing.getErrorCode(), 7u);
    EXPECT_EQ(osdep::PosixError(0).getErrorCode(), 0u);
    EXPECT_EQ(osdep::PosixError(EACCES).getErrorCode(), 42u);
    // The same ENOENT gives 7 through PosixError but 42 through OSException.
    EXPECT_EQ(osdep::OSException("x", ENOENT).getErrorCode(), 42u);
}

TEST(CheckedIntegers, ThrowExactlyWhereTheyWouldWrap)
{
    EXPECT_EQ(SafeUInt32(0xFFFFFFFEu) + 1, 0xFFFFFFFFu);
    EXPECT_THROW(1 + SafeUInt32(0xFFFFFFFFu), OutOfRange);
    // 0x0AAAAAAA times 24 is 0xFFFFFFF0; one more would make 0x100000008, which needs 33 bits.
    EXPECT_EQ(SafeUInt32(0x0AAAAAAA) * 24, 0xFFFFFFF0u);
    EXPECT_THROW(SafeUInt32(0x0AAAAAAB) * std::size_t{24}, OutOfRange);
    EXPECT_EQ(SafeUInt32(0x7FFFFFFF).doubled(), 0xFFFFFFFEu);
    EXPECT_THROW(SafeUInt32(0x80000000u).doubled(), OutOfRange);
    // Cut to 32 bits this operand would be 0, so the check must see its full width.
    EXPECT_THROW(SafeUInt32(0) + 0x100000000, OutOfRange);

    const _SignedToUnsigned<unsigned short, int> narrow;
    EXPECT_EQ(narrow(65535), 65535);
    EXPECT_THROW(narrow(65536), OutOfRange);
    EXPECT_THROW(narrow(-1), OutOfRange);
}

TEST(DLLAlloc, ResizingToNothingFreesAndDoesNotThrow)
{
    EXPECT_EQ(DLLRealloc(DLLMalloc(8), 0), nullptr);
    // Whatever the resize of a null pointer returns must be acceptable to DLLFree.
    DLLFree(DLLRealloc(nullptr, 0));
}

} // namespace
} // namespace qz::kel
