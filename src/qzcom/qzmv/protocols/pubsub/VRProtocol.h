#pragma once

#include "flexdata/KRFlex.h"
#include "halvex/HalvexStack.h"
#include "halvex/hvstatic/VarData.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/Interfaces.h"

#include <cstdint>
#include <deque>

class CQZCStr;

/// The handler of "halvex", "vrp", "sentrel" and "terravo": one subscription to one item of the publish-subscribe
/// stack, in the session that the host supplies. "HalvexUrl.h" has the options.
///
/// Each value that it delivers carries the attributes "Quality", "Status" and "OdcFlags" (the mask of what has changed
/// since the last delivery), and "TimeHigh" and "TimeLow" once the item has a time stamp.
///
/// All of it runs under the engine mutex, which guards every member.
class CMV_VRProtocol : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>,
                       public IMarvaneProtocol,
                       public IMarvaneSelectURL,
                       public IMarvaneBufferLimits {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<CMV_VRProtocol, IMarvaneProtocol, IMarvaneSelectURL, IMarvaneBufferLimits>();
    }

    CMV_VRProtocol();

    HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode,
                    std::int32_t options) override;
    HRESULT Disconnect() override;
    /// Values come when the stack has them.
    HRESULT TriggerRead() override { return S_OK; }
    /// Until the subscription is made it gives E_FAIL, except that a write-only connection keeps its last write for
    /// then.
    HRESULT TriggerWrite(const IFlexData* pValue) override;
    virtual ~CMV_VRProtocol();

    HRESULT SetProtocolClient(IMarvaneProtocolClient* pClient) override;
    /// There is nothing to browse with.
    HRESULT SelectURL(const CQZUrl*, const IQZStr*, std::int32_t, const IQZStr*, std::int32_t*, IQZStr*) override
    {
        return S_OK;
    }

    HRESULT SetBuffer(std::int32_t maxBytes, std::int32_t maxPackets) override;

    /// Starts the stack, the receiver and the callback thread, as far as they do not run yet.
    static HRESULT StartHalvex() noexcept;
    static HRESULT InitSessionAndRealTime(IHalvexSession* pSession, IHalvexRealTimeReceiverSync* pReceiver,
                                          IHalvexRealTime** ppRealTime);
    static bool IsWriteOnlyAM(KRMVAccessModes mode) noexcept { return (mode & (krmvRead | krmvWrite)) == krmvWrite; }
    static HRESULT FDSetQZTimeFromKELTime(CKRFlex* pValue, qz::kel::AbsTime time);

    // The stack's news, from the callback thread. The caller holds the engine mutex and a reference.
    void OnDataUpdate(std::uint32_t mask, const VarData* pValue, std::uint64_t quality, std::uint32_t status,
                      FILETIME time);
    void OnStatusUpdate(ZESTATUS itemStatus, HRESULT hr);
    void OnInSyncUpdate(HRESULT hr);
    void OnAttributeUpdate(const ITEMDETAILS* pDetails);
    /// There was no memory for a piece of news. It ends the subscription in an error: the stack will not repeat a
    /// quality or a state, so all that followed might be wrong.
    void OnNewsLost();

    // The stack's end, under the engine mutex.

    /// The stack stops. The handler gives its item and its share of the session back at once, while they are still
    /// there, and takes no more writes. Of the news that are on their way it still delivers values and confirmations of
    /// writes, but it leaves states and rights alone: they tell of a subscription that is over.
    void LetGoOfStack() noexcept;
    /// The news that the stack sent before it stopped have all come. The connection ends in an error, since nothing
    /// will come without a new connect.
    void OnStackStopped();

private:
    /// What the access check has told the socket, unless another state has been reported since.
    enum class Verdict { kNone, kGranted, kRefused };

    /// The host's code for a connection or a subscription that the stack refuses.
    static constexpr HRESULT kRefusedByStack = MakeHResult(0x80000003);
    /// Writes are numbered from 1, so this names none.
    static constexpr std::uint32_t kUnnumberedWrite = 0;

    HRESULT Subscribe(const IQZStr* pHost, const IQZStr* pPath, IHalvexSession* pSession, bool bSchemeFlag);
    HRESULT Subscribe_(const wchar_t* pszItemPath, float updateRate, float deadband, bool bSchemeFlag);
    void Unsubscribe() noexcept;
    /// Gives the item and the share of the session back.
    void ReleaseItem() noexcept;
    HRESULT Write(const VarData& value);
    /// Like every call on the client, this may end in Disconnect.
    void Report(KRMVStatus state, HRESULT hr, const CQZCStr& text) const;

    void UpdateZepSubscriptionAttributes();
    void ReportConnectionActiveOrAccessErrorIfNeeded();
    void GrantAccess();
    void RefuseAccess();
    HRESULT SetItemAttributes();
    template <class Number>
    HRESULT SetValueAttribute(const CQZCStr& name, Number number);
    /// Delivers m_pValue if the changes that have gathered call for it.
    void ProtocolSetValue();

    /// These make m_pValue the stack's value. A failure or an exception leaves it as it was.
    HRESULT VarDataToFlex(const VarData& value);
    HRESULT NumericVarDataToFlex(const VarData& value);
    HRESULT SimpleVarDataToFlex(const VarData& value);

    HRESULT FlexToVarData(const CKRFlex* pFlex, VarData& value) const;
    static HRESULT FlexToNumericVarData(const CKRFlex* pFlex, VarData& value);

    CQZComPtr<IHalvexRealTime> m_pRealTime; ///< Comes with one use of the session's entry.
    CQZComPtr<IHalvexSession> m_pSession;
    CQZComPtr<IHalvexItem> m_pItem;
    CQZComPtr<IMarvaneProtocolClient> m_pClient;
    /// The value to deliver; in a write-only connection, the one that waits to be written.
    const CQZComPtr<CKRFlex> m_pValue;
    const CQZComPtr<CKRFlex> m_pAttrValue;
    const CQZComPtr<CKRFlex> m_pWriteValue;
    const HalvexCookie m_cookie;

    // The connection.
    KRMVAccessModes m_accessMode = krmvRead;
    VarDataKind m_canonicalKind = kVarDataNone;
    std::uint32_t m_reportChangesIn = 0;
    bool m_bBlockAndFlushOnWrite = false;
    bool m_bSync = false;
    bool m_bDisconnected = false;
    bool m_bStackStopped = false; ///< Since LetGoOfStack.

    // The subscription.
    ITEMDETAILS m_details;
    ZESTATUS m_lastItemStatus = kItemStatusNone;
    /// The stack has subscribed the item, so it subscribes it again by itself if it loses it.
    bool m_bItemWasSubscribed = false;
    Verdict m_verdict = Verdict::kNone;
    bool m_bSubscribed = false; ///< Success has been reported and not withdrawn, so values pass in both directions.
    bool m_bRightsChanged = false;
    bool m_bWritePending = false;
    std::uint32_t m_writeCount = 0;
    /// With sync=true the stack confirms every write in turn. These are their numbers, oldest first; 0 for one that
    /// was written unnumbered, while the socket was not active.
    std::deque<std::uint32_t> m_writesInFlight;

    // The item's data.
    std::uint32_t m_changeMask = 0; ///< Gathered since the last delivery.
    bool m_bHaveValue = false;
    bool m_bHaveTime = false;
    FILETIME m_lastTime{};
    std::uint64_t m_lastQuality = 0;
    std::uint32_t m_lastStatus = 0;
};
