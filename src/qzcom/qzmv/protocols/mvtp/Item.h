#pragma once

#include "qzcom/qzcore/Mutex.h"
#include "qzcom/qzcore/PtrSpy.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qzmv/protocols/mvtp/AggregateMode.h"
#include "qzcom/qzmv/protocols/mvtp/PendingWrites.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"

#include <cstdint>
#include <map>
#include <vector>

class CMV_MVTPProtocol;
class CMVTPConnection;

/// One item of a server, as all the handlers that name it on one connection share it. It asks the server for the union
/// of their access modes, keeps the last value, sends their reads and writes, and passes values and states on to them.
///
/// It is guarded by the engine mutex. Any report may run a host callback in which handlers come and go, the last one
/// too, so a caller holds a reference to the item. Where an operation takes a cookie `before`, it passes over the
/// handlers that came after that cookie was drawn: the news is older than they are.
class CMVTPConnectionItem : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IUnknown {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CMVTPConnectionItem, IUnknown>(); }

    virtual ~CMVTPConnectionItem() = default;

    void Init(CQZStr path, CQZStr key, CMVTPConnection* pConnection) noexcept;

    /// As the first handler gave it, with forward slashes.
    const CQZStr& GetPath() const noexcept { return m_strItemPath; }
    /// The path in lower case.
    const CQZStr& GetKey() const noexcept { return m_strKey; }
    /// 0 once the last handler has left.
    std::int32_t GetServerVersion() const noexcept;
    /// Null while the item has no value of the present link.
    MVTPValue GetLastValue() const noexcept { return m_bLastValueValid ? m_lastValue : nullptr; }

    // From the handlers.

    void AttachToConf(CMV_MVTPProtocol& handler);
    bool IsSubscribed(const CMV_MVTPProtocol& handler) const noexcept;
    /// Brings the aggregates up to date with a handler's standing.
    void Recount(const CMV_MVTPProtocol& handler) noexcept;
    /// Whether the server would have to be told if the handler left.
    bool CheckAggregateAccessMode(const CMV_MVTPProtocol& handler) const noexcept;
    /// The last handler to leave takes the item off its connection.
    void DetachFromConf(const CMV_MVTPProtocol& handler) noexcept;

    /// Starts the link, asks the server for the item, or lets the handler take over the state that the link has.
    HRESULT PrimeNewConnection(CMV_MVTPProtocol& handler);
    HRESULT TriggerRead(CMV_MVTPProtocol& handler);
    /// E_FAIL before the link is logged on, unless bForce. A null handler stands for that of the latest write.
    HRESULT TriggerWrite(const IFlexData* pValue, CMV_MVTPProtocol* pHandler, bool bForce);

    // From the connection.

    HRESULT OnLoggedOn();
    /// Below the version that confirms items, the logon connects them: the handlers hear so and make their pending
    /// reads.
    void ReportConnected(const IQZStr* pText, MVTPCookie before) noexcept;
    void ConnectToItemSuccessful(KRMVAccessModes granted);
    void UndoConnectionIfNeeded();
    HRESULT ServerSetValue(const IFlexData& value);
    void ServerSetValueReply(MVTPValue value, MVTPCookie writer, std::uint32_t id);
    void ServerReportError(std::int32_t command, MVTPCookie before);
    /// The handlers report the text verbatim.
    void ProtocolSetStatus(KRMVStatus state, HRESULT hr, const IQZStr* pText, MVTPCookie before) noexcept;
    /// Drops the value and the grants of a link that has ended.
    void ForgetSession() noexcept;

    void PrintAll() const;

private:
    /// An attached handler, and what the aggregates hold of it.
    struct Conf {
        CMV_MVTPProtocol* pHandler;
        bool bLive = false;
        KRMVAccessModes requested{};
        KRMVAccessModes granted{};
    };

    /// A value on its way to the handlers. The item holds it as its last value; should it let go of it before the
    /// delivery is over, the delivery holds it instead.
    struct Delivery {
        const CKRFlex* pValue;
        bool bEcho; ///< It was written here, and did not come from the server.
        MVTPCookie before;
        MVTPValue pHeld = nullptr;
    };

    template <class Visit>
    void ForEachConf(MVTPCookie before, Visit visit);
    void Count(Conf& conf, const Conf& standing) noexcept;
    HRESULT SendConnectionRequest(CMV_MVTPProtocol* pHandler);
    /// Has the handler, or with null all of them, wait for the server to accept the item.
    void AwaitGrant(CMV_MVTPProtocol* pHandler) noexcept;
    /// Asks the server for the item with the aggregate requested mode, and remembers the mode until it answers.
    HRESULT RequestItem(CMV_MVTPProtocol* pHandler) noexcept;
    /// Whether the request on its way already asks for all that the handlers now request.
    bool IsRequestPending() const noexcept;
    void SetLastValue(MVTPValue value, bool bEcho);
    /// Whether the last value is that of a delivery which holds nothing of its own.
    bool IsLastValueDelivered() const noexcept;
    /// Lets go of the last value, or hands it to its delivery.
    void DropLastValue() noexcept;
    void Deliver() noexcept;

    CQZStr m_strItemPath;
    CQZStr m_strKey;

    // Guarded by g_qzmvMutex.
    CMVTPConnection* m_pConnection = nullptr; ///< Null once the last handler has left.
    std::map<MVTPCookie, Conf> m_mapConfs;
    std::int32_t m_nLiveConfs = 0;
    CAggregateMode m_lAggregateRequestedAM;
    CAggregateMode m_lAggregateGrantedAM;
    bool m_bGrantAwaited = false;            ///< False only if no handler waits for the server's acceptance.
    std::int32_t m_lPendingRequestAM = 0;    ///< The mode of the request the server has not answered yet, or 0.
    bool m_bUndoNeeded = false;              ///< False only if no handler's connection is to be undone.
    MVTPCookie m_pPendingWriter = kNoCookie; ///< The handler of the latest write.
    MVTPValue m_pendingValue;                ///< That write's value, while the write is in progress.
    MVTPValue m_lastValue;
    bool m_bLastValueValid = false;
    std::vector<Delivery> m_deliveries; ///< More than one only when a callback writes.
    bool m_bDelivering = false;
    CQZPtrSpyRoot m_spyRoot; ///< Its spies die when the last handler leaves.

    /// Held for the whole of a write, inside the engine mutex.
    CQZMutex m_mutex;
};
