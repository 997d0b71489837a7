#pragma once

#include <cstddef>
#include <memory>

/// A resizable block of bytes. The record stays where it is when the bytes move. One thread at a time may use it.
struct IniMemoryBlock {
    char* bytes; ///< Null while the size is 0.
    std::size_t size;
};

/// A block of zero bytes that the caller owns, or null when memory runs out.
IniMemoryBlock* qzini_PI_NewHandle(std::size_t size);
/// Ignores null.
void qzini_PI_DisposeHandle(IniMemoryBlock* block);
std::size_t qzini_PI_GetHandleSize(const IniMemoryBlock* block);
/// Keeps the contents and fills any growth with zeros. Gives 1, or 0 with the block unchanged when memory runs out.
int qzini_PI_SetHandleSize(IniMemoryBlock* block, std::size_t size);

namespace qzini {

struct BlockDisposer {
    void operator()(IniMemoryBlock* block) const { qzini_PI_DisposeHandle(block); }
};

using OwnedBlock = std::unique_ptr<IniMemoryBlock, BlockDisposer>;

} // namespace qzini
