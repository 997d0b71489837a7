#pragma once

#include "flexdata/KRFlex.h"
#include "marvane/Marvane.h"
#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>

/// A value that a pending write, an item's cache and a running delivery can all hold without a copy. It is changed only
/// by a sole holder, and all holders are under the engine mutex.
using MVTPValue = std::shared_ptr<CKRFlex>;

/// A write that waits for the server's reply.
struct CSetValueRec {
    CQZStr m_strItemPath;
    MVTPValue m_value;
    std::uint32_t m_lId;
    MVTPCookie m_pWriter; ///< Names no handler any more once that has left its item.
    KRMVAccessModes m_lAccessMode;
    std::int64_t m_lTime; ///< By the MVTPClock.
};

/// The pending writes of one connection. No operation but DetachConf walks them.
///
/// Ids wrap, so in a long burst two writes may wait under the same one. The server replies in order, so the older is
/// meant first.
class CPendingSetValueMgr {
public:
    static constexpr std::int64_t kExpirySeconds = 16;

    /// Records come in the order of their times.
    void Add(CSetValueRec record);

    /// Gives the newest record of an id another id and value. False if there is none.
    bool Update(std::uint32_t oldId, std::uint32_t newId, MVTPValue value) noexcept;

    /// Hands over the oldest record of an id.
    std::optional<CSetValueRec> RemoveKey(std::uint32_t id) noexcept;

    /// Hands over the oldest record of all, if it has waited too long.
    std::optional<CSetValueRec> RemoveExpired(std::int64_t now) noexcept;

    /// Leaves a handler's records without a writer.
    void DetachConf(MVTPCookie writer) noexcept;

    void Clear() noexcept;

private:
    using Records = std::list<CSetValueRec>;
    using Index = std::multimap<std::uint32_t, Records::iterator>;

    CSetValueRec Remove(Index::iterator entry) noexcept;

    Records m_records; ///< Oldest first.
    Index m_byId;
};
