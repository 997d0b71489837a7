#pragma once

#include "qzini/MemoryBlock.h"

#include <cstddef>
#include <cstdint>

/// A TSIL list: an array of items of one size, which lie behind a header in one memory block. The list copies items as
/// bytes and knows nothing of what they may point to. One thread at a time may use it. A null list counts as an empty
/// one that cannot grow.
///
/// Positions count from 1; kIniListFront and kIniListEnd stand for the two ends.
using IniList = IniMemoryBlock*;

/// The first item, or for an insertion the place before it.
inline constexpr std::int32_t kIniListFront = -1;
/// The last item, or for an insertion the place after it.
inline constexpr std::int32_t kIniListEnd = 0;

/// Gives 0 when the item matches the key.
using IniListComparator = int (*)(const void* key, const void* item);

/// An empty list that the caller owns, or null when memory runs out.
IniList qzini_ListCreate(std::uint32_t itemSize);
void qzini_ListDispose(IniList list);
std::int32_t qzini_ListNumItems(IniList list);

/// The number of items that the list has room for.
std::int32_t qzini_ListCapacity(IniList list);
/// Makes room for that many items in all, so that insertions up to them allocate nothing. Gives 1, or 0 with the list
/// unchanged.
int qzini_ListReserve(IniList list, std::int32_t capacity);

/// Inserts before the position, which may also be one past the last item. The source lies outside the list; a null
/// source inserts zeros. Gives 1, or 0 with the list unchanged.
int qzini_ListInsertItems(IniList list, const void* source, std::int32_t position, std::int32_t count);
int qzini_ListInsertItem(IniList list, const void* source, std::int32_t position);

/// Copies the items out, or does nothing unless all of them are there.
void qzini_ListGetItems(IniList list, void* destination, std::int32_t position, std::int32_t count);
void qzini_ListGetItem(IniList list, void* destination, std::int32_t position);

/// Removes the items, or does nothing unless all of them are there. A destination, if given, receives them.
void qzini_ListRemoveItems(IniList list, void* destination, std::int32_t position, std::int32_t count);
void qzini_ListRemoveItem(IniList list, void* destination, std::int32_t position);

/// The item's bytes, valid until the next insertion, or null when there is no such item.
void* qzini_ListGetPtrToItem(IniList list, std::int32_t position);

/// The position of the first match at or after the start, or 0. Without a comparator, ListMemBlockCompare decides.
std::int32_t qzini_ListFindItem(IniList list, const void* key, std::int32_t start, IniListComparator comparator);
int ListMemBlockCompare(const void* key, const void* item, std::size_t itemSize);
