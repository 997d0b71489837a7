#pragma once

#include "marvane/Marvane.h"
#include "qzcom/qzcore/PtrSpy.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qzmv/protocols/mvtp/Item.h"
#include "qzcom/qzmv/protocols/mvtp/PendingWrites.h"
#include "qzcom/qzmv/protocols/mvtp/Settings.h"
#include "qzcom/qzmv/protocols/mvtp/Wire.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"

#include <cstdint>
#include <map>
#include <vector>

class CMV_MVTPProtocol;

/// What all "mvtp" sockets that name one server share: the items in use, and one TCP link that comes with the first of
/// them and goes with the last. The link is carried by an inner socket on a "tcpip" URL, whose callback this is.
///
/// A connection lasts as long as the process. It is guarded by the engine mutex, which the callbacks take and every
/// other caller holds. Whatever reports to a handler may run a host callback, in which items come and go.
class CMVTPConnection : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IMarvaneCallback {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CMVTPConnection, IMarvaneCallback>(); }

    /// The cookie tells which link a report is of. Those of a link that was given up are dropped.
    HRESULT OnDataUpdated(void* pCookie, const IFlexData* pPacket) override;
    HRESULT OnStatusUpdated(void* pCookie, KRMVStatus state, HRESULT hr, const IQZStr* pText) override;
    HRESULT GetUserSession(const IQZStr* pName, const IQZStr* pQualifier, IUnknown** ppSession) override;
    /// A packet or a state of the present link, whatever the cookie.
    virtual HRESULT OnDataUpdated2(void* pCookie, const IFlexData* pPacket);
    virtual HRESULT OnStatusUpdated2(void* pCookie, KRMVStatus state, HRESULT hr, const IQZStr* pText);
    virtual ~CMVTPConnection() = default;

    /// Comes first, and once.
    void Init(const CQZStr& host, bool bThreadLocal, QZThreadId creator);

    // These never change after Init, so they need no lock.
    const CQZStr& GetSocketURL() const noexcept { return m_strSocketURL; }
    bool IsThreadLocal() const noexcept { return m_bThreadLocal; }

    bool IsLoggedOn() const noexcept { return m_bLoggedOn; }
    /// Whether the next handler must start a link.
    bool IsDown() const noexcept { return m_lLastStatus == krmvUnconnected || m_lLastStatus == krmvConnectionError; }
    std::int32_t GetServerVersion() const noexcept { return m_lServerVersion; }
    bool ServerConfirms() const noexcept { return m_lServerVersion >= kMVTPConfirmingVersion; }

    /// Paths that differ only in letter case or in the kind of slash name one item.
    CQZComPtr<CMVTPConnectionItem> LookupCreateItem(const CQZStr& path);
    /// The item's last handler has left.
    void DisconnectItem(const CQZStr& key) noexcept;

    /// Starts a link, in place of whatever is left of the last one.
    void StartConnection();
    /// Closes the link, if no item is left and no message of the server's is being processed.
    void DisconnectIfNotNeeded() noexcept;
    /// Reports the link's last state and text to one handler.
    void RepeatStatus(CMV_MVTPProtocol& handler);
    /// Reports a server that has been silent for too long as gone.
    void CheckForSilence();

    /// Sends a message other than a write. If that fails later, the handler, which may be null, hears of it.
    HRESULT Send(MVTPPacket packet, CMV_MVTPProtocol* pHandler = nullptr) noexcept;
    /// Sends a write of the item.
    HRESULT SendSetValuePacket(CMVTPConnectionItem& item, const MVTPValue& value, CMV_MVTPProtocol& writer,
                               bool bAcknowledged);
    /// Forgets writes that the server has left unanswered for too long.
    void ExpireWrites() noexcept;
    /// A handler that leaves needs no such call: its cookie then names nobody.
    void DetachConf(const CMV_MVTPProtocol& handler) noexcept;

    /// Has a request processed after those before it: by the worker if the connection has one, else by this thread.
    void Queue(MVTPRequestPtr pRequest) noexcept;
    /// Keeps this thread from processing requests, and so from running their callbacks, while the result lives.
    CMVTPInlineQueue::Hold HoldRequests() noexcept { return CMVTPInlineQueue::Hold(m_inlineQueue); }

    static void BackSlashToForwardSlash(char* pszText) noexcept;
    void PrintAll() const;

private:
    void* LinkCookie() const noexcept { return reinterpret_cast<void*>(m_nLink); }
    HRESULT OnConnect();
    void DisconnectConnection() noexcept;
    void ForgetSession() noexcept;
    void Announce(KRMVStatus state, HRESULT hr, const IQZStr* pText) noexcept;
    template <class Visit>
    void ForEachItem(Visit visit);
    /// May lower-case the path in place. Null if it names no item. An item found while a message is processed lives
    /// until that has been, even if its last handler leaves meanwhile.
    CMVTPConnectionItem* FindItem(CQZStr& path) const;

    HRESULT ProcessCommand(const IFlexData& packet);
    HRESULT OnLoggedOn(std::int32_t version);
    HRESULT ServerSetValue(CQZStr& path, const IFlexData& value);
    void ServerSetValueReply(std::uint32_t id, bool bAccepted);
    void ConnectToItemSuccessful(CQZStr& path, KRMVAccessModes granted);
    void UndoConnectionIfNeeded(CQZStr& path);
    void ServerReportError(std::int32_t command, CQZStr& path);

    bool SetFlexData(MVTPPacket packet, CMV_MVTPProtocol* pWriter, bool bNoProgress, std::uint32_t ackId);

    CQZStr m_strHost;
    CQZStr m_strSocketURL;
    bool m_bThreadLocal = false;
    QZThreadId m_lCreatorThreadId = 0;

    // Guarded by g_qzmvMutex.
    std::uintptr_t m_nLink = 0; ///< Moves on whenever a link is started or given up.
    KRMVStatus m_lLastStatus = krmvUnconnected;
    HRESULT m_lLastHR = S_OK;
    CQZStr m_strLastMessage;
    std::int64_t m_lLastHeardTime = MVTPClock::Now();
    bool m_bSocketConnected = false;
    bool m_bLoggedOn = false;
    bool m_bProcessingCmd = false;
    std::int32_t m_lServerVersion = 0;
    std::map<CQZStr, CQZComPtr<CMVTPConnectionItem>> m_mapItems;
    /// Items that left the map while a message was processed, until it has been. There is always room for every item
    /// of the map, so that leaving never allocates.
    std::vector<CQZComPtr<CMVTPConnectionItem>> m_leftItems;
    CQZStr m_strMessagePath; ///< Kept from one message to the next for its memory alone.
    /// The item found last, and its path as it was asked for, which spares a stream of values for one item the
    /// lookup. Cleared whenever an item leaves the map, so it counts no reference.
    mutable CMVTPConnectionItem* m_pFoundItem = nullptr;
    mutable CQZStr m_strFoundPath;
    std::uint32_t m_lLastAckId = 0;
    CPendingSetValueMgr m_pendingSetValues;
    CMVTPInlineQueue m_inlineQueue;
    CQZPtrSpyRoot m_spyRoot; ///< Its spies die with the session.
};

/// Visits the items in the order of their keys, however the visits change the map.
template <class Visit>
void CMVTPConnection::ForEachItem(Visit visit)
{
    for (auto it = m_mapItems.begin(); it != m_mapItems.end();) {
        const CQZComPtr pItem = it->second;
        visit(*pItem);
        it = m_mapItems.upper_bound(pItem->GetKey());
    }
}
