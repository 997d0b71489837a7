#pragma once

#include "halvex/hvstatic/VarData.h"

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstdint>

namespace hvdynam {

/// The counted base of the contents class `Derived`, which has the one interface `Interface`. A new object, a copy
/// included, holds one reference. `Derived` orders itself with `CompareTo(const Interface&)`.
template <class Derived, class Interface>
class Guts : public Interface {
public:
    HRESULT QueryInterface(const _GUID& iid, void** ppv) final
    {
        if (iid != IID_IUnknown && iid != Interface::kIID) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *ppv = static_cast<Interface*>(this);
        return S_OK;
    }

    std::uint32_t AddRef() final { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

    /// Acquires as well as releases: a holder that learns here that it is the only one goes on to change the contents.
    std::uint32_t Release() final
    {
        const std::uint32_t count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete static_cast<Derived*>(this);
        return count;
    }

    int Compare(const IVarDataGuts* other) const final
    {
        const std::weak_ordering order =
            static_cast<const Derived*>(this)->CompareTo(*static_cast<const Interface*>(other));
        return std::is_gt(order) - std::is_lt(order);
    }

protected:
    Guts() = default;
    Guts(const Guts&) noexcept : Interface() {}
    ~Guts() = default;

private:
    std::atomic<std::uint32_t> m_count{1};
};

inline std::weak_ordering CompareValues(const VarData& left, const VarData& right)
{
    return left.Compare(right) <=> 0;
}

template <class Left, class Right>
std::weak_ordering CompareRanges(const Left& left, const Right& right)
{
    return std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace hvdynam
