#pragma once

// The policies that make a SmartPtr count through its pointee's `addRef` and `release`.
namespace qz::kel {

template <class T>
struct AddRefCopyPolicy {
    static void acquire(T& object) noexcept { object.addRef(); }
};

template <class T>
struct RefCountedReleasePolicy {
    static void release(T& object) noexcept { object.release(); }
};

template <class T>
struct PointerSPStoragePolicy {
    using Pointer = T*;
};

} // namespace qz::kel
