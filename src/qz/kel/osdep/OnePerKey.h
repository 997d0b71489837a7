#pragma once

#include "common/NoDestructor.h"
#include "qz/kel/DLLAlloc.h"
#include "qz/kel/SmartPtr.h"
#include "qz/kel/osdep/CriticalSection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace qz::kel::osdep {

/// A base for objects of which a process has one for each key, for as long as anyone refers to it. All objects of a
/// class are found and counted under the lock that `Object::tableLock()` gives, which is held only for that: an object
/// is made and destroyed outside it, so that a lock which a fork takes never waits for what they do.
template <class Key, class Object>
class OnePerKey : public DLLAlloced {
public:
    OnePerKey(const OnePerKey&) = delete;
    OnePerKey& operator=(const OnePerKey&) = delete;

    /// The key's object, or null.
    static SmartPtr<Object> find(const Key& key)
    {
        const CriticalSectionGuard guard(Object::tableLock());
        const auto found = table().find(key);
        return found == table().end() ? nullptr : found->second;
    }

    /// The key's object. If there is none, it is the new one that `make()` gives, inside the lock.
    template <class Make>
    static SmartPtr<Object> findOrMake(const Key& key, Make make)
    {
        const CriticalSectionGuard guard(Object::tableLock());
        if (const auto found = table().find(key); found != table().end())
            return found->second;
        SmartPtr<Object> object = make();
        object->m_place = table().emplace(key, object.get()).first;
        return object;
    }

    /// Lists an object made for a key, for others to find. The caller has seen to it that the key has none.
    static void enter(const Key& key, Object& object)
    {
        const CriticalSectionGuard guard(Object::tableLock());
        if (const auto [place, entered] = table().emplace(key, &object); entered)
            object.m_place = place;
    }

    /// Takes the object out of the table, so that its key leads to a new one, while those who have it keep it.
    void retire() noexcept
    {
        const CriticalSectionGuard guard(Object::tableLock());
        if (m_place)
            table().erase(*std::exchange(m_place, std::nullopt));
    }

    void addRef() noexcept
    {
        const CriticalSectionGuard guard(Object::tableLock());
        ++m_count;
    }

    /// The last one takes the object out of the table at once, and destroys it after leaving the lock.
    void release() noexcept
    {
        {
            const CriticalSectionGuard guard(Object::tableLock());
            if (--m_count != 0)
                return;
            if (m_place)
                table().erase(*m_place);
        }
        delete this;
    }

protected:
    OnePerKey() = default;
    virtual ~OnePerKey() = default;

private:
    using Table = std::map<Key, Object*>;

    // Guarded by Object::tableLock().
    static Table& table()
    {
        static NoDestructor<Table> objects;
        return *objects;
    }

    // Guarded by Object::tableLock().
    std::int32_t m_count = 0;
    std::optional<typename Table::iterator> m_place;
};

} // namespace qz::kel::osdep
