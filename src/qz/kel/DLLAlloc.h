#pragma once

#include <cstddef>
#include <memory>

// The allocator behind every buffer of the base library. Any thread may call it.
namespace qz::kel {

/// Throws std::bad_alloc on failure.
[[nodiscard]] void* DLLMalloc(std::size_t size);

/// Returns null on failure.
[[nodiscard]] void* DLLMallocNoThrow(std::size_t size) noexcept;

/// Resizes a block; a size of 0 frees it and gives null. On failure throws std::bad_alloc and leaves the block alone.
[[nodiscard]] void* DLLRealloc(void* block, std::size_t size);

/// As DLLRealloc, but returns null on failure.
[[nodiscard]] void* DLLReallocNoThrow(void* block, std::size_t size) noexcept;

/// Ignores null.
void DLLFree(void* block) noexcept;

/// Changes nothing and returns false: DLLMalloc and DLLRealloc always throw on failure.
bool MakeDLLMallocThrow(bool shouldThrow) noexcept;

struct DLLDeleter {
    void operator()(void* block) const noexcept { DLLFree(block); }
};

/// Owns a block from DLLMalloc. It runs no destructors.
template <class T>
using DLLBlock = std::unique_ptr<T, DLLDeleter>;

/// A base for classes whose objects live in blocks from DLLMalloc.
class DLLAlloced {
public:
    static void* operator new(std::size_t size) { return DLLMalloc(size); }
    static void* operator new[](std::size_t size) { return DLLMalloc(size); }
    static void operator delete(void* block) noexcept { DLLFree(block); }
    static void operator delete[](void* block) noexcept { DLLFree(block); }
};

} // namespace qz::kel
