#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace qz {

/// Holds an object that is never destroyed, so that threads may still use it while the process exits. Declare it as
/// a static inside a function: it is then also built on first use, whatever the order in which units are initialised.
template <class T>
class NoDestructor {
public:
    template <class... Args>
    explicit NoDestructor(Args&&... args)
    {
        new (m_storage) T(std::forward<Args>(args)...);
    }

    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;

    T& operator*() noexcept { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    T* operator->() noexcept { return &**this; }

private:
    alignas(T) std::byte m_storage[sizeof(T)];
};

} // namespace qz
