#pragma once

#include <map>

/// An ordered map whose values are passed in as Arg.
template <class Key, class Value, class Arg = const Value&>
class CQZMap {
public:
    /// Copies the key's value out; false, with nothing written, when there is none.
    bool Lookup(const Key& key, Value& value) const
    {
        const auto it = m_map.find(key);
        if (it == m_map.end())
            return false;
        value = it->second;
        return true;
    }

    void SetAt(const Key& key, Arg value) { m_map.insert_or_assign(key, value); }
    bool IsEmpty() const noexcept { return m_map.empty(); }

    auto begin() const noexcept { return m_map.begin(); }
    auto end() const noexcept { return m_map.end(); }

private:
    std::map<Key, Value> m_map;
};
