#pragma once

#include "qz/kel/DLLAlloc.h"

#include <cstdint>

namespace qz::kel {

/// A base for objects that delete themselves with their last SmartPtr, counted by one thread at a time.
class RefCountedThreadUnsafePolicy : public DLLAlloced {
public:
    RefCountedThreadUnsafePolicy() = default;
    virtual ~RefCountedThreadUnsafePolicy() = default;

    RefCountedThreadUnsafePolicy(const RefCountedThreadUnsafePolicy&) = delete;
    RefCountedThreadUnsafePolicy& operator=(const RefCountedThreadUnsafePolicy&) = delete;

    void addRef() noexcept { ++m_count; }

    void release() noexcept
    {
        if (--m_count == 0)
            delete this;
    }

private:
    std::int32_t m_count = 0;
};

} // namespace qz::kel
