#pragma once

#include "qzcom/qzcore/Mutex.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

/// A registry of live objects, for any thread. Keep one in a qz::NoDestructor.
///
/// A plain pointer that Lookup gives is only as safe as the lock that the caller holds against the object's end. With a
/// CQZComPtr for V, Lookup takes its reference inside the jar's lock, and a value that leaves is released outside it.
template <class K, class V>
class CQZMVCookieJar {
public:
    virtual ~CQZMVCookieJar() = default;

    /// The lock of every operation. A derived jar may give another, or null for none.
    virtual CQZMutex* GetMtx() { return &m_mtx; }

    /// Replaces the value of a key that is there already.
    void Add(const K& key, V value)
    {
        const CQZAutoLock lock(GetMtx());
        std::swap(m_map[key], value);
    }

    /// Whether the key was there.
    bool Remove(const K& key)
    {
        typename Map::node_type entry;
        const CQZAutoLock lock(GetMtx());
        entry = m_map.extract(key);
        return !entry.empty();
    }

    /// False and a null value when the key is not there.
    bool Lookup(const K& key, V& value)
    {
        [[maybe_unused]] const V previous = std::exchange(value, V());
        const CQZAutoLock lock(GetMtx());
        const auto it = m_map.find(key);
        if (it == m_map.end())
            return false;
        value = it->second;
        return true;
    }

    /// Whether any key has this value. It scans the whole jar: where the key is known, use Lookup.
    template <class Value>
    bool Exists(const Value& value)
    {
        const CQZAutoLock lock(GetMtx());
        return std::any_of(m_map.begin(), m_map.end(), [&](const auto& entry) { return entry.second == value; });
    }

    std::size_t GetCount()
    {
        const CQZAutoLock lock(GetMtx());
        return m_map.size();
    }

protected:
    using Map = std::map<K, V>;

    CQZMutex m_mtx;

    // Guarded by GetMtx().
    Map m_map;
};
