#pragma once

#include "marvane/Result.h"

#include <new>
#include <stdexcept>

/// Runs the body of an interface operation or an export, and answers an exception with a failure code: none may
/// reach the host.
template <class Body>
HRESULT QZGuarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
