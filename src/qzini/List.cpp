#include "qzini/List.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace {

struct Header {
    char magic[8] = "TSIL\n";
    std::uint32_t format = 4;
    std::uint32_t capacity = 0;
    std::uint32_t itemSize = 0;
    std::uint32_t count = 0;
};
static_assert(sizeof(Header) % alignof(void*) == 0, "pointers are used where they lie in a list");

constexpr std::size_t kMaxItems = std::numeric_limits<std::int32_t>::max();

Header& HeaderOf(IniList list)
{
    return *reinterpret_cast<Header*>(list->bytes);
}

std::size_t BytesOf(IniList list, std::size_t count)
{
    return count * HeaderOf(list).itemSize;
}

char* Slot(IniList list, std::size_t index)
{
    return list->bytes + sizeof(Header) + BytesOf(list, index);
}

/// The index, from 0, of the first of some items that are all in the list.
std::optional<std::size_t> IndexOfRange(IniList list, std::int32_t position, std::int32_t count)
{
    const std::int32_t size = qzini_ListNumItems(list);
    const std::int32_t first = position == kIniListFront ? 1 : position == kIniListEnd ? size : position;
    if (count < 1 || first < 1 || count - 1 > size - first)
        return std::nullopt;
    return first - 1;
}

std::optional<std::size_t> IndexOfInsertion(IniList list, std::int32_t position)
{
    const std::int32_t size = qzini_ListNumItems(list);
    if (position == kIniListFront)
        return 0;
    if (position == kIniListEnd)
        return size;
    if (position < 1 || position - 1 > size)
        return std::nullopt;
    return position - 1;
}

bool Reserve(IniList list, std::size_t capacity)
{
    if (capacity <= HeaderOf(list).capacity)
        return true;
    if (capacity > kMaxItems || !qzini_PI_SetHandleSize(list, sizeof(Header) + BytesOf(list, capacity)))
        return false;
    HeaderOf(list).capacity = static_cast<std::uint32_t>(capacity);
    return true;
}

bool MakeRoom(IniList list, std::size_t count)
{
    if (HeaderOf(list).count + count <= HeaderOf(list).capacity)
        return true;
    return Reserve(list, HeaderOf(list).capacity + count);
}

/// Moves the items from an index to the end of the list, so that they start at another index.
void MoveTail(IniList list, std::size_t from, std::size_t to)
{
    const std::size_t tail = HeaderOf(list).count - from;
    std::memmove(Slot(list, to), Slot(list, from), BytesOf(list, tail));
    HeaderOf(list).count = static_cast<std::uint32_t>(to + tail);
}

} // namespace

IniList qzini_ListCreate(std::uint32_t itemSize)
{
    const IniList list = qzini_PI_NewHandle(sizeof(Header));
    if (list)
        new (list->bytes) Header{.itemSize = itemSize};
    return list;
}

void qzini_ListDispose(IniList list)
{
    qzini_PI_DisposeHandle(list);
}

std::int32_t qzini_ListNumItems(IniList list)
{
    return list ? static_cast<std::int32_t>(HeaderOf(list).count) : 0;
}

std::int32_t qzini_ListCapacity(IniList list)
{
    return list ? static_cast<std::int32_t>(HeaderOf(list).capacity) : 0;
}

int qzini_ListReserve(IniList list, std::int32_t capacity)
{
    return list && capacity >= 0 && Reserve(list, static_cast<std::size_t>(capacity));
}

int qzini_ListInsertItems(IniList list, const void* source, std::int32_t position, std::int32_t count)
{
    const auto index = IndexOfInsertion(list, position);
    if (!list || count < 1 || !index || !MakeRoom(list, count))
        return 0;
    MoveTail(list, *index, *index + count);
    if (source)
        std::memcpy(Slot(list, *index), source, BytesOf(list, count));
    else
        std::memset(Slot(list, *index), 0, BytesOf(list, count));
    return 1;
}

int qzini_ListInsertItem(IniList list, const void* source, std::int32_t position)
{
    return qzini_ListInsertItems(list, source, position, 1);
}

void qzini_ListGetItems(IniList list, void* destination, std::int32_t position, std::int32_t count)
{
    if (const auto index = IndexOfRange(list, position, count); index && destination)
        std::memcpy(destination, Slot(list, *index), BytesOf(list, count));
}

void qzini_ListGetItem(IniList list, void* destination, std::int32_t position)
{
    qzini_ListGetItems(list, destination, position, 1);
}

void qzini_ListRemoveItems(IniList list, void* destination, std::int32_t position, std::int32_t count)
{
    qzini_ListGetItems(list, destination, position, count);
    if (const auto index = IndexOfRange(list, position, count))
        MoveTail(list, *index + count, *index);
}

void qzini_ListRemoveItem(IniList list, void* destination, std::int32_t position)
{
    qzini_ListRemoveItems(list, destination, position, 1);
}

void* qzini_ListGetPtrToItem(IniList list, std::int32_t position)
{
    const auto index = IndexOfRange(list, position, 1);
    return index ? Slot(list, *index) : nullptr;
}

std::int32_t qzini_ListFindItem(IniList list, const void* key, std::int32_t start, IniListComparator comparator)
{
    const auto first = IndexOfRange(list, start, 1);
    if (!key || !first)
        return 0;
    for (std::size_t index = *first; index < HeaderOf(list).count; ++index) {
        const char* item = Slot(list, index);
        if ((comparator ? comparator(key, item) : ListMemBlockCompare(key, item, BytesOf(list, 1))) == 0)
            return static_cast<std::int32_t>(index + 1);
    }
    return 0;
}

int ListMemBlockCompare(const void* key, const void* item, std::size_t itemSize)
{
    return std::memcmp(key, item, itemSize);
}
