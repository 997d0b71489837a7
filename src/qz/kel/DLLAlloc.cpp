#include "qz/kel/DLLAlloc.h"

#include <cstdlib>
#include <new>

namespace qz::kel {

void* DLLMalloc(std::size_t size)
{
    void* block = DLLMallocNoThrow(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* DLLMallocNoThrow(std::size_t size) noexcept
{
    return std::malloc(size);
}

void* DLLRealloc(void* block, std::size_t size)
{
    void* resized = DLLReallocNoThrow(block, size);
    if (!resized && size != 0)
        throw std::bad_alloc();
    return resized;
}

void* DLLReallocNoThrow(void* block, std::size_t size) noexcept
{
    if (block && size == 0) {
        DLLFree(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void DLLFree(void* block) noexcept
{
    std::free(block);
}

bool MakeDLLMallocThrow(bool) noexcept
{
    return false;
}

} // namespace qz::kel
