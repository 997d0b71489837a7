#pragma once

#include "common/NoDestructor.h"
#include "qz/kel/RefCountedCriticalSectionPolicy.h"
#include "qz/kel/SmartPtr.h"

#include <map>
#include <optional>

namespace qz::kel::osdep {

/// A base for objects of which a process has one for each key, for as long as anyone refers to it. All objects of a
/// class are found, made, counted and destroyed under the lock that `Object::tableLock()` gives.
template <class Key, class Object>
class OnePerKey : public RefCountedCriticalSectionPolicy {
public:
    /// The key's object. If there is none, it is the new one that `make()` gives.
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

protected:
    OnePerKey() : RefCountedCriticalSectionPolicy(&Object::tableLock()) {}

    ~OnePerKey() override
    {
        if (m_place)
            table().erase(*m_place);
    }

private:
    using Table = std::map<Key, Object*>;

    static Table& table()
    {
        static NoDestructor<Table> objects;
        return *objects;
    }

    std::optional<typename Table::iterator> m_place;
};

} // namespace qz::kel::osdep
