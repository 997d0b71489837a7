/*
 * Translates Boost error codes into the library's socket results, by category first and then by
 * number through a table.
 */
#include "host/Errors.h"

#include <cerrno>

#include <boost/asio/error.hpp>

namespace {

constexpr struct {
    int error;
    HRESULT result;
} kResults[] = {
    {EINVAL, kWSAInvalidArgument},
    {EAFNOSUPPORT, kWSAInvalidArgument},
    {EADDRNOTAVAIL, kWSAInvalidArgument},
    {EADDRINUSE, kWSAAddressInUse},
    {ENETDOWN, kWSANetworkDown},
    {ENETUNREACH, kWSANetworkUnreachable},
    {EHOSTUNREACH, kWSANetworkUnreachable},
    {EHOSTDOWN, kWSANetworkUnreachable},
    {ECONNABORTED, kWSAAborted},
    {ECONNRESET, kWSAAborted},
    {ENETRESET, kWSAAborted},
    {EPIPE, kWSAAborted},
    {ENOBUFS, kWSANoBufferSpace},
    {ENOMEM, kWSANoBufferSpace},
    {EMFILE, kWSANoBufferSpace},
    {ENFILE, kWSANoBufferSpace},
    {EISCONN, kWSAAlreadyConnected},
    {ENOTCONN, kWSANotConnected},
    {ETIMEDOUT, kWSATimedOut},
    {ECONNREFUSED, kWSARefused},
};

} // namespace

HRESULT ToSocketResult(const boost::system::error_code& error) noexcept
{
    namespace asio = boost::asio;

    if (!error)
        return S_OK;
    // Numbers mean different things in different categories, so the category is settled before the
    // value is read. Any lookup failure counts as host not found.
    if (error.category() == asio::error::get_netdb_category() ||
        error.category() == asio::error::get_addrinfo_category())
        return kWSAHostNotFound;
    if (error.category() == asio::error::get_system_category()) {
        for (const auto& row : kResults) {
            if (row.error == error.value())
                return row.result;
        }
    }
    // Reached by system errors without a row, such as ECANCELED, and by other categories, such as
    // Asio's end of file.
    return E_FAIL;
}
