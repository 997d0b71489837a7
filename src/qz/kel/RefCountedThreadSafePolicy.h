#pragma once

#include "qz/kel/DLLAlloc.h"
#include "qz/kel/osdep/AtomicInt.h"

namespace qz::kel {

/// A base for objects that delete themselves with their last SmartPtr, counted atomically.
class RefCountedThreadSafePolicy : public DLLAlloced {
public:
    virtual ~RefCountedThreadSafePolicy() = default;

    void addRef() noexcept { m_count.increment(); }

    void release() noexcept
    {
        if (m_count.decrement() == 0)
            delete this;
    }

private:
    osdep::AtomicInt m_count{0};
};

} // namespace qz::kel
