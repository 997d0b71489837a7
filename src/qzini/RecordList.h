#pragma once

#include "common/ScopeExit.h"
#include "qzini/List.h"
#include "qzini/NameIndex.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qzini {

template <class Record>
class RecordList;

/// A record that a list finds by its name. Only the list that holds it may rename it, so that the list's index of names
/// stays true.
class Named {
public:
    const std::string& Name() const { return m_name; }

protected:
    explicit Named(std::string name) : m_name(std::move(name)) {}

private:
    template <class Record>
    friend class RecordList;

    std::string m_name;
};

/// A list of pointers that owns the records they point to. Positions count from 1. Lookups by name in a list of more
/// than a few records go through an index, which the first lookup builds and each edit keeps up to date. A lookup under
/// another compare rule than the index's, after the option or the locale changed, builds it again. An index that cannot
/// be built or kept for want of memory is dropped, and lookups search the list until it can be built again.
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

    /// The first record whose name is equal to that one under the rule, or null.
    Record* Find(std::string_view name, const CompareRule& rule) const
    {
        if (m_index && m_index->Rule() != rule)
            m_index.reset();
        if (!m_index && Size() > kSearchedUpTo && rule.Hashable()) {
            try {
                m_index.emplace(rule, Records());
            } catch (const std::bad_alloc&) {
                m_index.reset();
            }
        }
        if (m_index)
            return m_index->First(name);
        const auto found =
            std::ranges::find_if(Records(), [&](const Record* r) { return rule.Equal(r->Name(), name); });
        return found != Records().end() ? *found : nullptr;
    }

    /// Gives the record, or null when the list cannot grow.
    Record* Append(std::unique_ptr<Record> record)
    {
        // The list by itself grows by one record at a time, and may be copied whole each time. Should the larger room
        // not be had, the insertion still tries for the one record.
        if (const std::int64_t size = Size(); size == qzini_ListCapacity(m_list.get()))
            qzini_ListReserve(m_list.get(), static_cast<std::int32_t>(std::min<std::int64_t>(
                                                2 * size + kFirstRoom, std::numeric_limits<std::int32_t>::max())));
        Record* const slot = record.get();
        if (!qzini_ListInsertItem(m_list.get(), &slot, kIniListEnd))
            return nullptr;
        Maintain([&](NameIndex<Record>& index) { index.AddLast(slot); });
        return record.release();
    }

    /// Removes a record that is in the list.
    void Remove(const Record* record)
    {
        const auto position = std::find(begin(), end(), record) - begin() + 1;
        qzini_ListRemoveItem(m_list.get(), nullptr, static_cast<int>(position));
        Maintain([&](NameIndex<Record>& index) { index.Drop(record, Records()); });
        delete record;
    }

    /// Removes, in one pass, every record for which the predicate, called in the order of the list, says so. When the
    /// predicate throws, the records that it has not yet seen stay.
    template <class Predicate>
    void RemoveIf(Predicate remove)
    {
        Record** const records = static_cast<Record**>(qzini_ListGetPtrToItem(m_list.get(), kIniListFront));
        const int size = Size();
        int kept = 0;
        int seen = 0;
        const qz::ScopeExit closeGap([&] {
            if (kept == seen)
                return;
            std::copy(records + seen, records + size, records + kept);
            qzini_ListRemoveItems(m_list.get(), nullptr, kept + size - seen + 1, seen - kept);
            // The index names records that are gone; it is built again when it is needed.
            m_index.reset();
        });
        for (; seen < size; ++seen) {
            if (remove(*records[seen]))
                delete records[seen];
            else
                records[kept++] = records[seen];
        }
    }

    /// Gives a record that is in the list another name.
    void Rename(Record* record, std::string name)
    {
        Maintain([&](NameIndex<Record>& index) { index.Drop(record, Records()); });
        record->m_name = std::move(name);
        Maintain([&](NameIndex<Record>& index) { index.Add(record, Records()); });
    }

    void Clear()
    {
        for (Record* record : Records())
            delete record;
        qzini_ListRemoveItems(m_list.get(), nullptr, kIniListFront, Size());
        m_index.reset();
    }

private:
    /// A list this short is searched rather than indexed: the search costs less than the index would.
    static constexpr int kSearchedUpTo = 8;
    static constexpr int kFirstRoom = 4;

    typename NameIndex<Record>::Records Records() const { return {begin(), static_cast<std::size_t>(Size())}; }

    template <class Change>
    void Maintain(Change change)
    {
        if (!m_index)
            return;
        try {
            change(*m_index);
        } catch (const std::bad_alloc&) {
            m_index.reset();
        }
    }

    OwnedBlock m_list;
    mutable std::optional<NameIndex<Record>> m_index;
};

} // namespace qzini
