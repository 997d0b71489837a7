#include "qzcom/qzmv/protocols/mvtp/PendingWrites.h"

#include <algorithm>

void CPendingSetValueMgr::Add(CSetValueRec record)
{
    // Made apart and spliced in, so that running out of memory leaves the list and the index in step.
    Records added;
    added.push_back(std::move(record));
    m_byId.emplace(added.front().m_lId, added.begin());
    m_records.splice(m_records.end(), added);
}

bool CPendingSetValueMgr::Update(std::uint32_t oldId, std::uint32_t newId, MVTPValue value) noexcept
{
    const auto [first, end] = m_byId.equal_range(oldId);
    if (first == end)
        return false;
    auto entry = m_byId.extract(std::prev(end));
    entry.key() = entry.mapped()->m_lId = newId;
    entry.mapped()->m_value = std::move(value);
    m_byId.insert(std::move(entry));
    return true;
}

std::optional<CSetValueRec> CPendingSetValueMgr::RemoveKey(std::uint32_t id) noexcept
{
    const auto entry = m_byId.lower_bound(id);
    if (entry == m_byId.end() || entry->first != id)
        return std::nullopt;
    return Remove(entry);
}

std::optional<CSetValueRec> CPendingSetValueMgr::RemoveExpired(std::int64_t now) noexcept
{
    if (m_records.empty() || now - m_records.front().m_lTime < kExpirySeconds)
        return std::nullopt;
    const auto [first, end] = m_byId.equal_range(m_records.front().m_lId);
    return Remove(std::find_if(first, end, [&](const auto& entry) { return entry.second == m_records.begin(); }));
}

void CPendingSetValueMgr::DetachConf(MVTPCookie writer) noexcept
{
    for (CSetValueRec& record : m_records) {
        if (record.m_pWriter == writer)
            record.m_pWriter = kNoCookie;
    }
}

void CPendingSetValueMgr::Clear() noexcept
{
    m_byId.clear();
    m_records.clear();
}

CSetValueRec CPendingSetValueMgr::Remove(Index::iterator entry) noexcept
{
    CSetValueRec record = std::move(*entry->second);
    m_records.erase(entry->second);
    m_byId.erase(entry);
    return record;
}
