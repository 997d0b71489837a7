/*
 * Chains the message tables as they are constructed, and finds a text by handing one member
 * lookup, by resource number or by result code, to a shared walk that stops at the first match.
 */
#include "qzcom/qzcore/MsgTable.h"

#include <utility>

namespace {

// Constant initialisation sets this before any table's constructor runs, whatever the order of the
// source files.
const CQZMsgTable* g_pQZMsgHead = nullptr;

using KeyField = std::int32_t CQZMsgTableEntry::*;
using Lookup = bool (CQZMsgTable::*)(std::int32_t, CQZStr&) const;

bool FindRow(const CQZMsgTableEntry* pRow, KeyField field, std::int32_t key, CQZStr& text)
{
    // The text is tested before the key, so the ending row matches nothing, not even a key of 0.
    for (; pRow->pszText; ++pRow) {
        if (pRow->*field == key) {
            text = pRow->pszText;
            return true;
        }
    }
    return false;
}

CQZStr FindInAnyTable(Lookup lookup, std::int32_t key)
{
    CQZStr text;
    const CQZMsgTable* pTable = g_pQZMsgHead;
    while (pTable && !(pTable->*lookup)(key, text))
        pTable = pTable->Next();
    return text;
}

} // namespace

CQZMsgTable::CQZMsgTable(const CQZMsgTableEntry* pEntries, std::int32_t /*count*/)
    : m_pNext(std::exchange(g_pQZMsgHead, this)), m_pEntries(pEntries)
{
}

bool CQZMsgTable::LookupByResID(std::int32_t resId, CQZStr& text) const
{
    return FindRow(m_pEntries, &CQZMsgTableEntry::resId, resId, text);
}

bool CQZMsgTable::LookupByHR(HRESULT hr, CQZStr& text) const
{
    return FindRow(m_pEntries, &CQZMsgTableEntry::hr, hr, text);
}

CQZStr QZMsgByResID(std::int32_t resId)
{
    return FindInAnyTable(&CQZMsgTable::LookupByResID, resId);
}

CQZStr QZMsgByHR(HRESULT hr)
{
    return FindInAnyTable(&CQZMsgTable::LookupByHR, hr);
}
