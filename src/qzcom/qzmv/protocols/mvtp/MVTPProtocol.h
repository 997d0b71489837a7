#pragma once

#include "qzcom/qzcore/PtrSpy.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/Interfaces.h"
#include "qzcom/qzmv/protocols/mvtp/Item.h"
#include "qzcom/qzmv/protocols/mvtp/Settings.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"

#include <cstdint>
#include <string_view>

class WriteQueueRequest;

/// Raised while a handler attaches itself to its item, when no news may reach either. Guarded by g_qzmvMutex.
inline bool g_Manipulating = false;

/// Whether a grant has read and write wherever they are desired.
constexpr bool HasDesiredAccessMode(KRMVAccessModes granted, KRMVAccessModes desired) noexcept
{
    return (desired & ~granted & (krmvRead | krmvWrite)) == 0;
}

/// The handler of "mvtp" URLs: one socket's share in an item of a server. It keeps what is particular to its socket.
///
/// Connect attaches it to its item. Priming, which follows on the worker, makes it live: from then on it counts in the
/// item's access mode and hears of the link. A refusal or the loss of the link disables it for good.
///
/// It is guarded by the engine mutex, which the operations of IMarvaneProtocol take and every other caller holds.
class CMV_MVTPProtocol : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IMarvaneProtocol {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CMV_MVTPProtocol, IMarvaneProtocol>(); }

    /// Null if that handler has left its item.
    static CQZComPtr<CMV_MVTPProtocol> Find(MVTPCookie cookie) noexcept;
    /// Tells that handler's socket, if it is still there, that a write will never end.
    static void AbandonWrite(MVTPCookie writer, std::uint32_t id) noexcept;

    HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode,
                    std::int32_t options) override;
    HRESULT Disconnect() override;
    /// S_FALSE while the socket is connecting: the read then stays pending.
    HRESULT TriggerRead() override;
    HRESULT TriggerWrite(const IFlexData* pValue) override;
    virtual ~CMV_MVTPProtocol();
    virtual HRESULT ProtocolSetStatus(KRMVStatus state, HRESULT hr, const IQZStr* pText, bool bVerbatim) noexcept;
    /// E_FAIL while the socket is not active.
    virtual HRESULT ProtocolSetValue(const IFlexData* pValue) noexcept;

    MVTPCookie GetCookie() const noexcept { return m_cookie; }
    KRMVStatus GetStatus() const noexcept { return m_pClient ? m_pClient->GetStatus() : krmvUnconnected; }
    KRMVAccessModes GetRequestedMode() const noexcept { return m_lAccessMode; }
    KRMVAccessModes GetGrantedMode() const noexcept { return m_lGrantedAccessMode; }
    bool IsLive() const noexcept { return m_bPrimed && !m_bDisabled; }
    bool IsAwaitingItemConnect() const noexcept { return m_bAwaitingItemConnect; }
    bool MustUndoConnect() const noexcept { return m_bUndoConnect; }
    bool WantsWriteAck() const noexcept { return m_bWriteAck; }

    // The way to being connected.

    void Prime() noexcept;
    void AwaitItemConnect() noexcept;
    /// The server has granted the item's handlers this much.
    void ConnectToItemSuccessful(KRMVAccessModes granted) noexcept;
    /// Takes the requested mode as granted.
    void Grant() noexcept;
    /// Makes the read that was asked for while connecting, if one was.
    HRESULT RepeatPendingRead();
    /// The same, once the item is connected. A read that cannot be sent leaves the socket in the error state.
    void MakePendingRead() noexcept;
    void ServerReportError(std::int32_t command) noexcept;
    void ForgetSession() noexcept;

    // Values and writes.

    /// Whether values that were written in this process are for its socket.
    bool TakesEchoes() const noexcept;
    /// Whether the value that the server has just sent is. It counts as the one to be skipped, if one is.
    bool TakeNextServerValue() noexcept;

    /// The queued write whose place a newer one may take. There is one only with krmvLossyWrites.
    WriteQueueRequest* GetReplaceableWrite() const noexcept { return m_pReplaceableWrite; }
    void SetReplaceableWrite(WriteQueueRequest* pRequest) noexcept;

    /// Numbers a write that it hands to its connection, so that it knows which is its latest.
    std::uint32_t CountWrite() noexcept { return ++m_lWritesCounted; }
    /// A write of its own has gone to the server. Once the latest has, and if the server will not confirm it, a
    /// SyncWrite is done.
    void WriteLeft(std::uint32_t serial) noexcept;

    void ReportProgress(std::string_view stage, std::uint32_t id) noexcept;
    void ReportFailure(HRESULT hr, std::string_view message) noexcept;

private:
    void UniquifyNonAutoupdateBufferedReadConnection(CQZUrl& url) const;
    void ParseUrlOptions(CQZUrl& url);
    void Attach(const CQZUrl& url);
    void Leave() noexcept;
    bool Admit(KRMVStatus state, HRESULT& hr) noexcept;
    void Disable() noexcept;
    void Recount() noexcept;

    // Guarded by g_qzmvMutex.
    CQZComPtr<IMarvaneProtocolClient> m_pClient;
    CQZComPtr<IMarvaneProtocolClient2> m_pClient2; ///< The same client, if it can check the state as it delivers.
    CQZComPtr<CMVTPConnectionItem> m_pItem;        ///< Null before Connect and after Disconnect.
    MVTPCookie m_cookie = kNoCookie;
    KRMVAccessModes m_lAccessMode{};
    KRMVAccessModes m_lGrantedAccessMode{}; ///< Nothing, or all that was requested.
    std::int32_t m_lOptions = 0;
    bool m_bThreadLocal = false;
    bool m_bWriteAck = g_MVTPRegistryMgr.m_bWriteAck;
    bool m_bPrimed = false;
    bool m_bDisabled = false;
    bool m_bAwaitingItemConnect = false;
    bool m_bUndoConnect = false;    ///< It reported "Connected" to a socket that had stopped waiting for that.
    bool m_bValueRequested = false; ///< It takes the server's next value even without automatic update.
    bool m_bSkipNextValue = false;
    bool m_bReadPending = false; ///< A read was asked for while connecting, and has not been made.
    WriteQueueRequest* m_pReplaceableWrite = nullptr;
    std::uint32_t m_lWritesCounted = 0;
    CQZPtrSpyRoot m_spyRoot; ///< Its spies die when it leaves its item.
};

extern CQZComClassFactory g_CMV_MVTPProtocolClassFactory;
