/*
 * Keeps the items of a session and turns changes to them into notices for the receivers. A
 * changing operation takes the lock, builds its notices from the state before the change, alters
 * the item and gives the list to HalvexSocketSend, which queues it without calling a receiver.
 * Building the list can throw, so it has to come before the first lasting change. An undefined
 * item holds no data: Remove clears them, and both Publish and Write need a definition.
 */
#include "halvex/hvrealt/ItemTable.h"

#include "common/ScopeExit.h"

#include <bit>

namespace {

using Data = CItemTable::Data;
using Definition = CItemTable::Definition;
using Item = CItemTable::Item;
using Subscriber = CItemTable::Subscriber;

HalvexNotice StatusNotice(const Subscriber& to, ZESTATUS status, HRESULT hr = S_OK)
{
    // The capture copies the subscriber itself, not the reference to it, so a queued notice still
    // has its receiver after Unsubscribe has erased the list entry.
    return [=] { to.pReceiver->OnStatusChange(to.cookie, status, hr, 0); };
}

HalvexNotice DefinitionNotice(const Subscriber& to, Definition definition)
{
    return [=] {
        const ITEMDETAILS details{
            .detailsMask = ITEMDETAILS::kDetailNativeKind | ITEMDETAILS::kDetailAccessRights,
            .nativeKind = definition.nativeKind,
            .accessRights = definition.rights,
        };
        to.pReceiver->OnAttributeChange(to.cookie, &details);
    };
}

HalvexNotice DataNotice(const Subscriber& to, const Data& data)
{
    return [=] {
        to.pReceiver->OnDataChangeEx(to.cookie, data.mask, &data.value, data.quality, data.status,
                                     std::bit_cast<FILETIME>(data.time));
    };
}

HalvexNotice CompletionNotice(const Subscriber& to, HVTIME time, HRESULT hr)
{
    return [=] { to.pReceiver->OnInSync(to.cookie, std::bit_cast<FILETIME>(time), hr); };
}

bool Allows(const std::optional<Definition>& definition, std::uint32_t right)
{
    return definition && (definition->rights & right);
}

// Drops a quality or status that the item already has. The test against data.mask matters for a
// new item: its quality field holds 0 without ever having been set, so a first published 0
// compares equal, yet stays in the change because the bit is missing from data.mask. A second 0 is
// dropped. Value and time are not compared, so an equal value is announced again.
void LeaveOutOldNews(Data& change, const Data& data) noexcept
{
    if (change.quality == data.quality)
        change.mask &= ~(data.mask & kChangeQuality);
    if (change.status == data.status)
        change.mask &= ~(data.mask & kChangeStatus);
}

// The list is empty if the mask is, or if the item may not be read. Callers apply the change even
// then, so what is published to an unreadable item is kept until Define grants the right.
HalvexNotices ChangeNotices(const Item& item, const Data& change)
{
    HalvexNotices notices;
    if (change.mask && Allows(item.definition, ITEMDETAILS::kRightRead)) {
        for (const Subscriber& subscriber : item.subscribers)
            notices.push_back(DataNotice(subscriber, change));
    }
    return notices;
}

void Apply(const Data& change, Data& data) noexcept
{
    data.mask |= change.mask;
    if (change.mask & kChangeValue)
        data.value = change.value;
    if (change.mask & kChangeQuality)
        data.quality = change.quality;
    if (change.mask & kChangeStatus)
        data.status = change.status;
    if (change.mask & kChangeTime)
        data.time = change.time;
}

} // namespace

void CItemTable::Define(const std::wstring& path, Definition definition)
{
    const std::lock_guard lock(m_mutex);
    // An item that is added here has no subscribers, so nothing below can throw and leave it behind.
    Item& item = m_items[path];
    // True only on the step from unreadable to readable; a definition that merely keeps the read
    // right does not send the data again.
    const bool bBecomesReadable =
        Allows(definition, ITEMDETAILS::kRightRead) && !Allows(item.definition, ITEMDETAILS::kRightRead);

    HalvexNotices notices;
    for (const Subscriber& subscriber : item.subscribers) {
        // The data go first, so that a subscriber which regains access does not resume with those that it had.
        if (bBecomesReadable && item.data.mask)
            notices.push_back(DataNotice(subscriber, item.data));
        // This is still the old definition. Subscribers of an item that had one learn of the new
        // rights and kind, while those that were waiting for the item are led through connecting
        // to subscribed.
        if (item.definition) {
            notices.push_back(DefinitionNotice(subscriber, definition));
        } else {
            notices.push_back(StatusNotice(subscriber, kItemConnecting));
            notices.push_back(StatusNotice(subscriber, kItemSubscribed));
        }
    }
    item.definition = definition;
    HalvexSocketSend(notices);
}

HRESULT CItemTable::Remove(const std::wstring& path)
{
    const std::lock_guard lock(m_mutex);
    const auto it = FindDefined(path);
    if (it == m_items.end())
        return E_INVALIDARG;

    Item& item = it->second;
    HalvexNotices notices;
    for (const Subscriber& subscriber : item.subscribers)
        notices.push_back(StatusNotice(subscriber, kItemLost, kHalvexErrConnectionClosed));
    item.definition.reset();
    item.data = {};
    // This may destroy the item, so the reference must not be used afterwards. With subscribers
    // left, the entry stays, and a later Define finds them.
    EraseIfUnused(it);
    HalvexSocketSend(notices);
    return S_OK;
}

HRESULT CItemTable::Publish(const std::wstring& path, Data change)
{
    const std::lock_guard lock(m_mutex);
    const auto it = FindDefined(path);
    if (it == m_items.end())
        return E_INVALIDARG;

    Item& item = it->second;
    LeaveOutOldNews(change, item.data);
    HalvexNotices notices = ChangeNotices(item, change);
    Apply(change, item.data);
    HalvexSocketSend(notices);
    return S_OK;
}

CItemTable::Subscription CItemTable::Subscribe(const std::wstring& path, Subscriber subscriber)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_items.try_emplace(path).first;
    // Runs on success too, but then the new subscriber keeps the item in the table. Being declared
    // after the lock, it runs before the mutex is released.
    const qz::ScopeExit eraseOnFailure([&] { EraseIfUnused(it); });

    Item& item = it->second;
    HalvexNotices notices;
    // The notices copy the subscriber, so they must be made before it is moved into the list.
    notices.push_back(item.definition ? StatusNotice(subscriber, kItemSubscribed)
                                      : StatusNotice(subscriber, kItemUnreachable, kHalvexErrConnectionRefused));
    if (item.data.mask && Allows(item.definition, ITEMDETAILS::kRightRead))
        notices.push_back(DataNotice(subscriber, item.data));
    const Subscription subscription{it, item.subscribers.insert(item.subscribers.end(), std::move(subscriber))};
    HalvexSocketSend(notices);
    return subscription;
}

// Both iterators are still good here, since map and list iterators survive changes to other
// elements and an item with subscribers is not erased.
void CItemTable::Unsubscribe(Subscription subscription) noexcept
{
    const std::lock_guard lock(m_mutex);
    subscription.item->second.subscribers.erase(subscription.subscriber);
    EraseIfUnused(subscription.item);
}

HRESULT CItemTable::Write(Subscription subscription, const VarData& value, HVTIME time)
{
    const std::lock_guard lock(m_mutex);
    Item& item = subscription.item->second;
    const Subscriber& writer = *subscription.subscriber;
    const bool bAllowed =
        Allows(item.definition, ITEMDETAILS::kRightWrite) && (writer.flags & SubscriptionAttributes::kFlagWrite);
    const HRESULT hr = bAllowed ? S_OK : E_ACCESSDENIED;

    constexpr std::uint32_t kChangeAll = kChangeValue | kChangeQuality | kChangeStatus | kChangeTime;
    // A refused write has an empty mask, so it neither notifies nor alters anything. An allowed
    // one starts with all four parts; if the item already has a quality and a status, only value
    // and time remain.
    Data change{bAllowed ? kChangeAll : 0, value, item.data.quality, item.data.status, time};
    LeaveOutOldNews(change, item.data);
    HalvexNotices notices = ChangeNotices(item, change);
    // Queued behind the data, so a synchronous writer sees its own change before the completion. A
    // refusal is reported this way as well as by the return value.
    if (writer.flags & SubscriptionAttributes::kFlagSync)
        notices.push_back(CompletionNotice(writer, time, hr));
    Apply(change, item.data);
    HalvexSocketSend(notices);
    return hr;
}

std::optional<Definition> CItemTable::GetDefinition(Subscription subscription) const noexcept
{
    const std::lock_guard lock(m_mutex);
    return subscription.item->second.definition;
}

// An entry that exists only for its waiting subscribers counts as not found.
CItemTable::Items::iterator CItemTable::FindDefined(const std::wstring& path)
{
    const auto it = m_items.find(path);
    return it != m_items.end() && it->second.definition ? it : m_items.end();
}

void CItemTable::EraseIfUnused(Items::iterator item) noexcept
{
    if (!item->second.definition && item->second.subscribers.empty())
        m_items.erase(item);
}
