#pragma once

#include "qzini/List.h"

#include <memory>
#include <new>

namespace qzini {

/// A list of pointers that owns the records they point to. Positions count from 1.
template <class Record>
class RecordList {
public:
    RecordList() : m_list(qzini_ListCreate(sizeof(Record*)))
    {
        if (!m_list)
            throw std::bad_alloc();
    }

    ~RecordList() { Clear(); }

    int Size() const { return qzini_ListNumItems(m_list.get()); }
    Record* const* begin() const { return static_cast<Record**>(qzini_ListGetPtrToItem(m_list.get(), kIniListFront)); }
    Record* const* end() const { return begin() + Size(); }

    /// Null outside the list.
    Record* At(int position) const { return position >= 1 && position <= Size() ? begin()[position - 1] : nullptr; }

    /// The position of the first record of that name, or 0.
    int Find(const char* name, IniListComparator comparator) const
    {
        return qzini_ListFindItem(m_list.get(), name, kIniListFront, comparator);
    }

    /// Gives the record, or null when the list cannot grow.
    Record* Append(std::unique_ptr<Record> record)
    {
        Record* const slot = record.get();
        return qzini_ListInsertItem(m_list.get(), &slot, kIniListEnd) ? record.release() : nullptr;
    }

    /// Removes records that are all in the list.
    void Remove(int position, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            delete At(position + i);
        qzini_ListRemoveItems(m_list.get(), nullptr, position, count);
    }

    void Clear() { Remove(1, Size()); }

private:
    OwnedBlock m_list;
};

} // namespace qzini
