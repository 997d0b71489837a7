#include "common/NoDestructor.h"
#include "common/ScopeExit.h"
#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzmv/socket/FlexFunctions.h"
#include "qzcom/qzmv/socket/Marvane.h"

// The current value, on its way from the handler to the host and back.

namespace {

constexpr KRMVAccessModes kAutoWrite = krmvAutoUpdate | krmvWrite;
constexpr KRMVAccessModes kAutoReadWrite = kAutoWrite | krmvRead;

bool IsLink(const IFlexData& value)
{
    static qz::NoDestructor<CQZStr> attribute(kForwardAttribute);
    return value.HasAttribute(*attribute) == S_OK;
}

} // namespace

template <class Body>
HRESULT CMarvane::LendValue(Body body)
{
    CQZComPtr<IFlexData> pValue;
    if (m_bTcpip) {
        const HRESULT hr = CKRFlexCopy(m_spValue.Get(), pValue.Out());
        return FAILED(hr) ? hr : body(pValue.Get(), CHandedOut::kNothing);
    }
    pValue = m_spValue;
    m_handedOut.Out(CHandedOut::kLoan);
    return body(pValue.Get(), CHandedOut::kLoan);
}

IFlexData& CMarvane::WritableValue()
{
    // A value that has been lent out, to a handler that writes it or to a callback that reads it, stays as it is until
    // it comes back. Another thread may overwrite it only if a callback, with the value in its hands, has just
    // connected the socket to a "tcpip" URL.
    if (m_handedOut.Loans() > 0)
        m_spValue = CKRFlexCreate();
    return *m_spValue;
}

void CMarvane::KeepNoValues()
{
    const Lock lock(m_mutex);
    m_bKeepsValues = false;
}

HRESULT CMarvane::DeliverValue(SocketCall& call, const IFlexData* pValue, bool* pInactive)
{
    const bool bLink = IsLink(*pValue);
    Lock lock(m_mutex);
    if (pInactive && (!IsCurrent(call) || TakeStatus() != krmvActive)) {
        *pInactive = true;
        return E_FAIL;
    }
    if (!IsCurrent(call))
        return E_FAIL;
    if (bLink && !HasAccess(krmvNoForward)) {
        lock.unlock();
        return Forward(call, *pValue);
    }
    if (!HasAccess(krmvRead)) {
        lock.unlock();
        Report(call, krmvConnectionError, E_FAIL, kMsgNotALink);
        return E_FAIL;
    }

    if (!m_bKeepsValues)
        return OnDataUpdated(lock, pValue, Then::Release);

    const bool bQueued = m_lReadMode == krmvReadQueued;
    if (const HRESULT hr = bQueued ? m_clientBuffer.Enqueue(pValue) : WritableValue().SetFlexData(pValue); FAILED(hr))
        return hr;
    if (bQueued)
        m_events.Signal(SyncEvent::DataArrived);
    // Not within a connect, or a file with a value and then a link to itself would be read for ever.
    if (!m_bInConnect)
        m_nForwards = 0;
    return OnDataUpdated(lock, pValue, Then::Release);
}

HRESULT CMarvane::OnDataUpdated(Lock& lock, const IFlexData* pDelivered, Then then) noexcept
{
    m_bDataUpdated = true;
    if (!m_spCallback || m_lReadMode != krmvReadLatest)
        return S_OK;
    const auto announce = [&](const IFlexData* pValue, CHandedOut::Kinds loan) {
        const auto tell = [&](IMarvaneCallback& host, void* pCookie) { return host.OnDataUpdated(pCookie, pValue); };
        CallHost(lock, tell, then, loan);
        return S_OK;
    };
    return m_bTcpip && pDelivered ? announce(pDelivered, CHandedOut::kNothing) : LendValue(announce);
}

HRESULT CMarvane::SetFlexData(const IFlexData* pValue)
{
    if (!pValue)
        return E_INVALIDARG;
    return QZGuarded([&] {
        const SocketCall call = Enter();
        Lock lock(m_mutex);
        ForgetRefusal();
        if (!IsCurrent(call))
            return E_FAIL;

        // A value that is stored while the deferred ones go out, by a callback or another thread, follows them. One
        // that is stored while the handler may yet mend an error goes out once it has, as one stored while connecting.
        const bool bDefer = m_lStatus == krmvConnecting || m_bErrorPasses || IsSendingDeferred();
        if (HasAccess(kAutoReadWrite)) {
            if (!TakeStatusIsLive() && !m_bErrorPasses)
                return S_OK;
            if (bDefer)
                return KeepWrite(pValue);
            return WriteInTurn(call, lock, [&] {
                return CallHandler(lock, [&](IMarvaneProtocol& handler) { return handler.TriggerWrite(pValue); });
            });
        }
        if (const HRESULT hr = WritableValue().SetFlexData(pValue); hr != S_OK)
            return hr;
        if (!bDefer)
            return ReportUpdate(call, lock);
        // Where storing sends the value, each one goes out; elsewhere the host is told once of the current value.
        if (HasAccess(kAutoWrite))
            return KeepWrite(pValue);
        m_bDeferredUpdate = true;
        return S_OK;
    });
}

// Handlers may report that they have taken a write before they have read its value. A callback of those reports that
// stores again would otherwise change the value under the handler, or write the next one first. Without the engine
// mutex, no handler reports in the middle of a write, and other threads must not wait for this one's writes.
template <class Write>
HRESULT CMarvane::WriteInTurn(const SocketCall& call, Lock& lock, Write write) noexcept
{
    return m_bTcpip ? write() : InTurn(call, lock, write);
}

HRESULT CMarvane::SendDeferredUpdate(const SocketCall& call, Lock& lock) noexcept
{
    HRESULT hr = S_OK;
    while (SUCCEEDED(hr) && IsCurrent(call)) {
        if (!m_keptWrites.empty()) {
            const CQZComPtr<IFlexData> pKept = std::move(m_keptWrites.front());
            m_keptWrites.pop_front();
            hr = SendKeptWrite(call, lock, *pKept);
        } else if (std::exchange(m_bDeferredUpdate, false)) {
            hr = ReportUpdate(call, lock);
        } else {
            break;
        }
    }
    // The failure is reported, and tells the host that what was kept after it is lost as well.
    if (FAILED(hr) && IsCurrent(call))
        DropDeferredUpdate();
    if (m_sendingDeferredFor == call.connection)
        m_sendingDeferredFor = kNoConnection;
    return hr;
}

HRESULT CMarvane::SendKeptWrite(const SocketCall& call, Lock& lock, const IFlexData& value) noexcept
{
    // The handler is given the kept copy, which nothing else can change, since a callback of the write's reports may
    // store again.
    const auto write = [&](IMarvaneProtocol& handler) { return handler.TriggerWrite(&value); };
    // Where the mode reads as well, the current value is the one that was read last, and the stored one becomes current
    // only when it comes back. Elsewhere each value is current as it goes, and the host hears of it, as it would have
    // heard had the connection been active when it stored the value.
    if (HasAccess(kAutoReadWrite))
        return CallHandler(lock, write);
    if (const HRESULT hr = QZGuarded([&] { return WritableValue().SetFlexData(&value); }); FAILED(hr))
        return hr;
    const HRESULT hrWrite = TakeStatusIsLive() ? CallHandler(lock, write) : S_OK;
    const HRESULT hrAnnounce = IsCurrent(call) ? OnDataUpdated(lock, nullptr) : S_OK;
    return FAILED(hrWrite) ? hrWrite : hrAnnounce;
}

HRESULT CMarvane::KeepWrite(const IFlexData* pValue) noexcept
{
    CQZComPtr<IFlexData> pKept;
    if (const HRESULT hr = CKRFlexCopy(pValue, pKept.Out()); FAILED(hr))
        return hr;
    if (HasAccess(krmvLossyWrites) && !m_keptWrites.empty()) {
        m_keptWrites.back() = std::move(pKept);
        return S_OK;
    }
    return QZGuarded([&] { return m_keptWrites.push_back(std::move(pKept)), S_OK; });
}

void CMarvane::DropDeferredUpdate() noexcept
{
    m_bDeferredUpdate = false;
    m_keptWrites.clear();
}

HRESULT CMarvane::ReportUpdate(const SocketCall& call, Lock& lock) noexcept
{
    const HRESULT hrWrite = TakeStatusIsLive() && HasAccess(kAutoWrite) ? Update(call, lock, krmvWrite) : S_OK;
    const HRESULT hrAnnounce = IsCurrent(call) ? OnDataUpdated(lock, nullptr) : S_OK;
    return FAILED(hrWrite) ? hrWrite : hrAnnounce;
}

HRESULT CMarvane::Update(std::int32_t what)
{
    const SocketCall call = Enter();
    Lock lock(m_mutex);
    ForgetRefusal();
    return IsCurrent(call) ? Update(call, lock, what) : E_FAIL;
}

HRESULT CMarvane::Update(const SocketCall& call, Lock& lock, std::int32_t what) noexcept
{
    if (!m_spProtocol)
        return S_OK;
    HRESULT hr = S_OK;
    if (what & m_lAccessMode & krmvRead)
        hr = CallHandler(lock, [](IMarvaneProtocol& handler) { return handler.TriggerRead(); });
    if (what & m_lAccessMode & krmvWrite) {
        if (!IsCurrent(call))
            return E_FAIL;
        hr = WriteInTurn(call, lock, [&] {
            return LendValue([&](const IFlexData* pValue, CHandedOut::Kinds loan) {
                const qz::ScopeExit giveBack([&] { m_handedOut.Back(loan); });
                return CallHandler(lock, [&](IMarvaneProtocol& handler) { return handler.TriggerWrite(pValue); });
            });
        });
    }
    if (hr != m_lLastError)
        QZTrace("returning hr different from m_lLastError, why?");
    return hr;
}

HRESULT CMarvane::InitialUpdate(const SocketCall& call, Lock& lock, std::int32_t what) noexcept
{
    return HasAccess(krmvNoInitialRead) ? S_OK : Update(call, lock, what & ~krmvWrite);
}

template <class Body>
HRESULT CMarvane::ReadingValue(Body body)
{
    const auto read = [&] {
        m_bDataUpdated = false;
        return body();
    };
    if (const Lock lock(m_mutex); !(m_lConnectOptions & krmvConnectSync))
        return read();
    return Locked(read);
}

HRESULT CMarvane::GetFlexData(IFlexData* pTarget)
{
    if (!pTarget)
        return E_INVALIDARG;
    // A callback may be reading the value meanwhile, which does no harm: copying from a value changes nothing in it.
    return ReadingValue([&] { return m_spValue->GetFlexData(pTarget); });
}

void CMarvane::ReportRead()
{
    ReadingValue([] { return S_OK; });
}

HRESULT CMarvane::GetFDTarget(IFlexData** ppValue)
{
    return Get(ppValue, [&] { return CQZComPtr(m_spValue).Detach(); });
}

HRESULT CMarvane::SetFDTarget(IFlexData* pValue)
{
    if (!pValue)
        return E_INVALIDARG;
    Locked([&] { return std::exchange(m_spValue, CQZComPtr<IFlexData>::Adopt(pValue)); });
    return S_OK;
}
