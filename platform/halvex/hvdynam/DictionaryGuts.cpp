/*
 * Implements a dictionary value as an ordered map from VarData to VarData. Lookup, iteration,
 * comparison and text all follow the one key order that VarData::Compare gives. Positions leave
 * the dictionary as heap-allocated iterators, each of which has to be ended with Destroy.
 */
#include "common/NoDestructor.h"
#include "halvex/hvdynam/Guts.h"

#include <cwchar>
#include <map>
#include <new>

using qz::kel::WideString;

namespace hvdynam {
namespace {

// Two keys that compare as equal are one key to the map.
struct KeyOrder {
    bool operator()(const VarData& left, const VarData& right) const { return left.Compare(right) < 0; }
};

using Entries = std::map<VarData, VarData, KeyOrder>;

// Holds just a map position: it does not keep the dictionary alive, and erasing its entry
// invalidates it, while insertions do not.
class Iterator final : public IVarDataIterator {
public:
    explicit Iterator(Entries::const_iterator position) noexcept : m_position(position) {}

    void Destroy() override { delete this; }
    const VarData& Value() const override { return m_position->second; }
    const VarData& Key() const override { return m_position->first; }
    const VarDataEntry& Dereference() const override { return *m_position; }
    void Next() override { ++m_position; }
    void Previous() override { --m_position; }

    bool Equal(const IVarDataIterator* other) const override
    {
        // The cast is unchecked, so the other iterator must be of this class and from the same
        // dictionary.
        return m_position == static_cast<const Iterator*>(other)->m_position;
    }

    IVarDataIterator* Clone() const override { return new Iterator(m_position); }

private:
    Entries::const_iterator m_position;
};

/// A vector has no text of its own, but inside a dictionary it shows its elements.
WideString TextOf(const VarData& value)
{
    if (value.kind() != kVarDataVector)
        return value.coerceToString();
    // Nested vectors recurse, giving text of the form "[a, [b, c]]".
    WideString text = L"[";
    for (std::uint32_t i = 0; i < value.GetLength(); ++i)
        text.append(i == 0 ? L"" : L", ").append(TextOf(value.GetElement(i)));
    return text + L']';
}

/// True while it has entries. It has no number.
class DictionaryGuts final : public Guts<DictionaryGuts, IVarDataDict> {
public:
    bool GetBool() const override { return !m_entries.empty(); }
    double GetDouble() const override { return 0; }

    std::weak_ordering CompareTo(const IVarDataDict& other) const
    {
        const Entries& others = static_cast<const DictionaryGuts&>(other).m_entries;
        const auto compareEntries = [](const VarDataEntry& left, const VarDataEntry& right) {
            const auto order = CompareValues(left.first, right.first);
            return std::is_neq(order) ? order : CompareValues(left.second, right.second);
        };
        // The first differing key or value decides, and a dictionary that is a prefix of another
        // is less: {1: 9} comes before {2: 0}, and {1: 5} before {1: 5, 2: 0}.
        return std::lexicographical_compare_three_way(m_entries.begin(), m_entries.end(), others.begin(), others.end(),
                                                      compareEntries);
    }

    void SetValue(const VarData& key, const VarData& value) override { m_entries.insert_or_assign(key, value); }

    const VarData& GetValue(const VarData& key) const override
    {
        // One shared default value stands in for every absent key, so a reference can be returned
        // without inserting. HasKey tells absence from a stored default.
        static qz::NoDestructor<VarData> missing;
        const auto entry = m_entries.find(key);
        return entry != m_entries.end() ? entry->second : *missing;
    }

    // Unlike GetValue, this inserts a default value when the key is absent.
    VarData& GetEntry(const VarData& key) override { return m_entries[key]; }
    IVarDataIterator* Begin() const override { return new Iterator(m_entries.begin()); }
    IVarDataIterator* End() const override { return new Iterator(m_entries.end()); }

    IVarDataIterator* Find(const VarData& key, const VarData&) const override
    {
        // An absent key gives the same position as End.
        return new Iterator(m_entries.find(key));
    }

    // The node leaves the map before its key and value are destroyed.
    bool Erase(const VarData& key) override { return !m_entries.extract(key).empty(); }
    bool HasKey(const VarData& key) const override { return m_entries.contains(key); }
    IVarDataDict* Clone() const override { return new DictionaryGuts(*this); }

    /// "{key: value, key: value}"
    wchar_t* ToText() const override
    {
        WideString text = L"{";
        const wchar_t* separator = L"";
        for (const auto& [key, value] : m_entries)
            text.append(std::exchange(separator, L", ")).append(TextOf(key)).append(L": ").append(TextOf(value));
        // The block comes from malloc, so it must be released with free.
        wchar_t* const block = wcsdup(text.append(L"}").c_str());
        if (!block)
            throw std::bad_alloc();
        return block;
    }

    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(m_entries.size()); }

private:
    Entries m_entries;
};

} // namespace
} // namespace hvdynam

IVarDataDict* NewVarDataDictionary()
{
    return new hvdynam::DictionaryGuts;
}
