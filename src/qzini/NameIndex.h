#pragma once

#include "common/Check.h"
#include "qzini/CompareRule.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qzini {

/// The first record of each name in a list of records, under one compare rule, with the number of records in the list
/// that have that name. A record gives its name through Name(). The index holds no record: the list tells it of each
/// change, after the change for records that join it and before the change for records that leave it or are renamed,
/// and hands it the records in their order where the order decides which comes first.
///
/// The entries lie in one open-addressed table, so that an index costs one block, whatever the number of names.
template <class Record>
class NameIndex {
public:
    using Records = std::span<Record* const>;

    NameIndex(CompareRule rule, Records records) : m_rule(rule)
    {
        Grow(records.size());
        for (Record* record : records)
            AddLast(record);
    }

    const CompareRule& Rule() const { return m_rule; }

    /// Null when no record has that name.
    Record* First(std::string_view name) const
    {
        const Slot* slot = Lookup(name, HashOf(name));
        return slot->first;
    }

    /// A record that came after every other.
    void AddLast(Record* record) { Entry(record)->namesakes++; }

    /// A record that came in at its place among the records.
    void Add(Record* record, Records records)
    {
        Slot* const slot = Entry(record);
        if (slot->namesakes++ == 0)
            return;
        if (*std::ranges::find_if(records, [&](const Record* r) { return r == record || r == slot->first; }) == record)
            slot->first = record;
    }

    /// A record of the index that leaves, or is about to be renamed. The records are those that are left, and may still
    /// hold it.
    void Drop(const Record* record, Records records)
    {
        Slot* const slot = Lookup(record->Name(), HashOf(record->Name()));
        QZ_CHECK(slot->first);
        if (slot->first != record || slot->namesakes == 1) {
            if (--slot->namesakes == 0)
                Erase(slot);
            return;
        }
        const auto next = std::ranges::find_if(
            records, [&](const Record* r) { return r != record && m_rule.Equal(r->Name(), record->Name()); });
        if (next == records.end()) {
            Erase(slot);
            return;
        }
        --slot->namesakes;
        slot->first = *next;
    }

private:
    /// An empty slot has no first record.
    struct Slot {
        Record* first = nullptr;
        std::uint32_t namesakes = 0;
        std::uint32_t hash = 0;
    };

    /// The table is at most this full, in eighths, so that probes stay short.
    static constexpr std::size_t kMaxLoadEighths = 6;
    static constexpr std::size_t kMinSlots = 16;

    std::uint32_t HashOf(std::string_view name) const
    {
        // The rule's hash may keep its differences in the upper bits; the table looks at the lower ones.
        std::uint64_t hash = m_rule.Hash(name);
        hash = (hash ^ (hash >> 33)) * 0xff51afd7ed558ccdu;
        return static_cast<std::uint32_t>(hash ^ (hash >> 33));
    }

    std::size_t Home(std::uint32_t hash) const { return hash & (m_slots.size() - 1); }

    /// The slot of the name, or the empty slot where it would go.
    Slot* Lookup(std::string_view name, std::uint32_t hash)
    {
        return const_cast<Slot*>(std::as_const(*this).Lookup(name, hash));
    }

    const Slot* Lookup(std::string_view name, std::uint32_t hash) const
    {
        for (std::size_t i = Home(hash);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot& slot = m_slots[i];
            if (!slot.first || (slot.hash == hash && m_rule.Equal(slot.first->Name(), name)))
                return &slot;
        }
    }

    /// The slot of the record's name, made if need be with the record as first and no namesakes yet.
    Slot* Entry(Record* record)
    {
        const std::uint32_t hash = HashOf(record->Name());
        Slot* slot = Lookup(record->Name(), hash);
        if (slot->first)
            return slot;
        if ((m_used + 1) * 8 > m_slots.size() * kMaxLoadEighths) {
            Grow(m_used + 1);
            slot = Lookup(record->Name(), hash);
        }
        ++m_used;
        *slot = {record, 0, hash};
        return slot;
    }

    /// Makes room for that many names.
    void Grow(std::size_t names)
    {
        const std::size_t size = std::bit_ceil(std::max(kMinSlots, names * 8 / kMaxLoadEighths + 1));
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(size));
        for (const Slot& slot : old) {
            if (!slot.first)
                continue;
            std::size_t i = Home(slot.hash);
            while (m_slots[i].first)
                i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = slot;
        }
    }

    /// Empties the slot, and moves back into it the next slot of the run that belongs there, and so on, so that no
    /// lookup meets an empty slot before the name it seeks.
    void Erase(Slot* erased)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t hole = static_cast<std::size_t>(erased - m_slots.data());
        for (std::size_t i = (hole + 1) & mask; m_slots[i].first; i = (i + 1) & mask) {
            // Whether the slot's home lies cyclically in (hole, i], where it may stay.
            const std::size_t home = Home(m_slots[i].hash);
            const bool staysPut = hole <= i ? hole < home && home <= i : hole < home || home <= i;
            if (!staysPut) {
                m_slots[hole] = m_slots[i];
                hole = i;
            }
        }
        m_slots[hole] = Slot();
        --m_used;
    }

    CompareRule m_rule;
    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

} // namespace qzini
