#pragma once

#include "qzcom/qzcore/qzstr.h"

#include <cstdint>

struct CQZMsgTableEntry {
    std::int32_t resId;
    HRESULT hr;          ///< 0 when the text stands for no result code.
    const char* pszText; ///< Null ends the table.
};

/// Texts by resource number and by result code. A table is a global that registers itself when the library is loaded
/// and stays for good, so any thread may look texts up without a lock.
class CQZMsgTable {
public:
    /// It is the ending row that bounds a search, not the count.
    CQZMsgTable(const CQZMsgTableEntry* pEntries, std::int32_t count);

    CQZMsgTable(const CQZMsgTable&) = delete;
    CQZMsgTable& operator=(const CQZMsgTable&) = delete;

    /// The text of the first row that matches; false, with the text untouched, when none does.
    bool LookupByResID(std::int32_t resId, CQZStr& text) const;
    bool LookupByHR(HRESULT hr, CQZStr& text) const;

    /// The table that was registered before this one.
    const CQZMsgTable* Next() const noexcept { return m_pNext; }

private:
    const CQZMsgTable* const m_pNext;
    const CQZMsgTableEntry* const m_pEntries;
};

/// Search every table, the newest first. Empty when none has the key.
CQZStr QZMsgByResID(std::int32_t resId);
CQZStr QZMsgByHR(HRESULT hr);

/// The result code for one of the library's own results, of which the negative ones are failures.
constexpr HRESULT HResultFromQZResult(std::int32_t result) noexcept
{
    constexpr std::uint32_t kFamily = 0x800A0000;
    return result >= 0 ? S_OK : MakeHResult(kFamily | (0u - static_cast<std::uint32_t>(result)));
}
