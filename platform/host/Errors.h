#pragma once

#include "marvane/SocketErrors.h"

#include <new>

#include <boost/system/system_error.hpp>

/// The code by which the library knows a system error; S_OK for none, and E_FAIL for one that it has no code for.
HRESULT ToSocketResult(const boost::system::error_code& error) noexcept;

/// The action's result, or the code for whatever it throws.
template <class Action>
HRESULT CatchAsResult(Action action) noexcept
{
    try {
        return action();
    } catch (const boost::system::system_error& failure) {
        return ToSocketResult(failure.code());
    } catch (const std::bad_alloc&) {
        return kWSANoBufferSpace;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}
