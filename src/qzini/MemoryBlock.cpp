#include "qzini/MemoryBlock.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

IniMemoryBlock* qzini_PI_NewHandle(std::size_t size)
{
    qzini::OwnedBlock block(new (std::nothrow) IniMemoryBlock{});
    return block && qzini_PI_SetHandleSize(block.get(), size) ? block.release() : nullptr;
}

void qzini_PI_DisposeHandle(IniMemoryBlock* block)
{
    if (!block)
        return;
    std::free(block->bytes);
    delete block;
}

std::size_t qzini_PI_GetHandleSize(const IniMemoryBlock* block)
{
    return block->size;
}

int qzini_PI_SetHandleSize(IniMemoryBlock* block, std::size_t size)
{
    if (size == 0) {
        std::free(std::exchange(block->bytes, nullptr));
    } else if (size != block->size) {
        auto* bytes = static_cast<char*>(std::realloc(block->bytes, size));
        if (!bytes)
            return 0;
        if (size > block->size)
            std::memset(bytes + block->size, 0, size - block->size);
        block->bytes = bytes;
    }
    block->size = size;
    return 1;
}
