#pragma once

#include "qz/kel/RefCountedSmartPointer.h"

#include <utility>

namespace qz::kel {

/// One reference to an object that keeps its own count, or null.
template <class T, class CopyPolicy = AddRefCopyPolicy<T>, class ReleasePolicy = RefCountedReleasePolicy<T>,
          class StoragePolicy = PointerSPStoragePolicy<T>>
class SmartPtr {
public:
    SmartPtr() = default;

    SmartPtr(T* object) noexcept : m_object(object)
    {
        if (m_object)
            CopyPolicy::acquire(*m_object);
    }

    SmartPtr(const SmartPtr& other) noexcept : SmartPtr(other.m_object) {}
    SmartPtr(SmartPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}

    ~SmartPtr()
    {
        if (m_object)
            ReleasePolicy::release(*m_object);
    }

    /// The old object is released last, so it may be what kept the new one alive.
    SmartPtr& operator=(SmartPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    typename StoragePolicy::Pointer m_object = nullptr;
};

} // namespace qz::kel
