#pragma once

#include "halvex/HalvexStack.h"
#include "halvex/hvsock/Courier.h"
#include "halvex/hvstatic/VarData.h"
#include "marvane/ComPtr.h"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

/// The items of one session with their subscribers, for any thread. Paths have the form \\host\item.
///
/// The notices of a change are made before it and sent with it, under the one lock. So all subscribers see the same
/// order, and an operation that throws has changed nothing.
class CItemTable {
public:
    struct Subscriber {
        CQZComPtr<IHalvexRealTimeReceiver2> pReceiver;
        HalvexCookie cookie = 0;
        std::uint16_t flags = 0; ///< Those of SubscriptionAttributes.
    };

    struct Definition {
        std::uint32_t rights = 0;
        std::uint16_t nativeKind = 0;
    };

    /// An item's data, or a change of them. The mask tells which parts there are.
    struct Data {
        std::uint32_t mask = 0;
        VarData value;
        std::uint64_t quality = 0;
        std::uint32_t status = 0;
        HVTIME time = 0;
    };

    /// It is in the table while it is defined or has subscribers.
    struct Item {
        std::optional<Definition> definition;
        Data data;
        std::list<Subscriber> subscribers;
    };

    using Items = std::map<std::wstring, Item>;

    /// Valid until it is given to Unsubscribe.
    struct Subscription {
        Items::iterator item;
        std::list<Subscriber>::iterator subscriber;
    };

    void Define(const std::wstring& path, Definition definition);
    /// These two give E_INVALIDARG for an item that is not defined.
    HRESULT Remove(const std::wstring& path);
    /// A quality or a status that the item has already is no change.
    HRESULT Publish(const std::wstring& path, Data change);

    Subscription Subscribe(const std::wstring& path, Subscriber subscriber);
    void Unsubscribe(Subscription subscription) noexcept;
    /// Changes the value and the time. E_ACCESSDENIED unless both the item and the subscription allow it.
    HRESULT Write(Subscription subscription, const VarData& value, HVTIME time);
    std::optional<Definition> GetDefinition(Subscription subscription) const noexcept;

private:
    // These are called with the lock held.
    Items::iterator FindDefined(const std::wstring& path);
    void EraseIfUnused(Items::iterator item) noexcept;

    mutable std::mutex m_mutex;

    // Guarded by m_mutex.
    Items m_items;
};
