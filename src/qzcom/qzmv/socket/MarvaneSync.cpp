#include "qzcom/qzmv/socket/Marvane.h"

// The synchronous operations, and the settings of the client buffer that SyncRead takes from.

template <class Starter>
bool CMarvane::Synchronously(SyncEvent event, std::int32_t neededAccess, std::int32_t timeout, Starter start)
{
    const std::shared_ptr<CMarvane> pKeptAlive = shared_from_this();
    CSyncEvents::Mark since{};
    Start started = Start::Over;
    {
        SocketCall call = Enter();
        Lock lock(m_mutex);
        ForgetRefusal();
        m_bLastSyncTimedOut = false;
        since = m_events.Now();
        const bool bPermitted = HasAccess(neededAccess);
        lock.unlock();

        if (!bPermitted)
            Refuse(call, kMsgIncorrectAccessMode);
        else if (timeout < krmvWaitForever)
            Refuse(call, kMsgTimeoutOutOfRange);
        else
            started = start(call, since);
    }
    return started != Start::Over && WaitForEvent(event, since, timeout, started == Start::Hopeless);
}

bool CMarvane::WaitForEvent(SyncEvent event, const CSyncEvents::Mark& since, std::int32_t timeout, bool bHopeless)
{
    // A read waits on through an error that the handler may mend, since values may come after it.
    const bool bReading = event == SyncEvent::DataArrived;
    const auto isDone = [&] {
        return m_events.Happened(bReading ? SyncEvent::Failed : SyncEvent::Error, since) ||
               m_events.Happened(event, since) || (bReading && m_events.Happened(SyncEvent::SourceEnded, since));
    };
    const auto isHopeless = [&] {
        return bHopeless || !m_pSelf || m_events.Happened(SyncEvent::Ended, since) ||
               (event == SyncEvent::WriteDone && m_events.Happened(SyncEvent::WriteAbandoned, since));
    };
    {
        Lock lock(m_mutex);
        if (timeout != 0 && !MustNotWait())
            m_events.Wait(lock, timeout, [&] { return isDone() || isHopeless(); });
        if (timeout == 0 || !isDone()) {
            // Only a connect owes a late answer, and only where one is still to come: neither one that has settled or
            // failed within the call, which the host has heard, nor a new connection.
            if (event == SyncEvent::Settled)
                m_bLastSyncTimedOut = !isDone() && !isHopeless() && !m_events.Happened(SyncEvent::Reconnected, since);
            return true;
        }
    }
    // The report that ended the wait holds the engine mutex until the host's callback has heard it too.
    Enter();
    return false;
}

HRESULT CMarvane::SyncConnectTo(const IQZStr* pUrl, KRMVAccessModes mode, std::int32_t, std::int32_t timeout,
                                std::int32_t* pTimedOut)
{
    if (!pUrl || !pTimedOut)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    *pTimedOut = Synchronously(SyncEvent::Settled, 0, timeout, [&](SocketCall& call, CSyncEvents::Mark& since) {
        if (GetStatus() == krmvConnecting) {
            Refuse(call, krmvConnecting, "Synchronous connection already in progress.");
            return Start::Over;
        }
        hr = Connect(pUrl, mode, krmvConnectSync, since);
        // These two do all their work inside the call. If that left the socket connecting, nothing more will come.
        const bool bOver = Locked([&] { return m_url.m_strScheme == "file" || m_url.m_strScheme.IsEmpty(); });
        return FAILED(hr) || bOver ? Start::Hopeless : Start::Pending;
    });
    return hr;
}

HRESULT CMarvane::SyncDisconnect(std::int32_t timeout, std::int32_t* pTimedOut)
{
    if (!pTimedOut)
        return E_INVALIDARG;
    // There is nothing to wait for: the disconnect is done inside the call, whatever another thread connects meanwhile.
    // One that was not to wait at all still counts as timed out.
    *pTimedOut = Synchronously(SyncEvent::Ended, 0, timeout, [&](SocketCall& call, auto&) {
        DisconnectForHost(call);
        return timeout == 0 ? Start::Hopeless : Start::Over;
    });
    return S_OK;
}

HRESULT CMarvane::SyncRead(std::int32_t timeout, std::int32_t* pTimedOut)
{
    if (!pTimedOut)
        return E_INVALIDARG;
    // Not timed out means that a value came, so a host that drains the queue until it times out always stops.
    *pTimedOut = 1;
    const KRMVReadMode mode = Locked([&] {
        ForgetRefusal();
        return m_lReadMode;
    });
    if (mode != krmvReadQueued)
        return S_OK;

    const std::shared_ptr<CMarvane> pKeptAlive = shared_from_this();
    bool bStarted = false;
    Synchronously(SyncEvent::DataArrived, krmvRead, timeout, [&](SocketCall&, auto&) {
        const Lock lock(m_mutex);
        bStarted = true;
        if (m_clientBuffer.FreshDataAvailable())
            return Start::Over;
        return m_lStatus == krmvUnconnected || IsExhausted() ? Start::Hopeless : Start::Pending;
    });
    if (!bStarted)
        return S_OK;

    return Locked([&] {
        // The wait may also have ended with an error, an end or a disconnect, or another thread took the value.
        if (!m_clientBuffer.FreshDataAvailable())
            return S_OK;
        m_bDataUpdated = true;
        *pTimedOut = 0;
        return QZGuarded([&] { return m_clientBuffer.Dequeue(&WritableValue()); });
    });
}

HRESULT CMarvane::SyncWrite(const IFlexData* pValue, std::int32_t timeout, std::int32_t* pTimedOut)
{
    if (!pValue || !pTimedOut)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    *pTimedOut = Synchronously(SyncEvent::WriteDone, krmvWrite, timeout, [&](SocketCall& call, auto&) {
        Lock lock(m_mutex);
        const KRMVStatus state = TakeStatus();
        if (!IsCurrent(call) || !m_spProtocol || (state != krmvActive && state != krmvIdle))
            return Start::Hopeless;
        hr = QZGuarded([&] { return WritableValue().SetFlexData(pValue); });
        if (FAILED(hr))
            return Start::Hopeless;
        // A write that the handler refuses shows as timed out, or as the error that it reported.
        const HRESULT hrWrite = Update(call, lock, krmvWrite);
        if (hrWrite == E_OUTOFMEMORY)
            hr = hrWrite;
        return FAILED(hrWrite) ? Start::Hopeless : Start::Pending;
    });
    return hr;
}

HRESULT CMarvane::GetClientBufferMaxBytes(long* pMaxBytes)
{
    return Get(pMaxBytes, [&] { return m_clientBuffer.GetMaxBytes(); });
}

HRESULT CMarvane::GetClientBufferMaxPackets(long* pMaxPackets)
{
    return Get(pMaxPackets, [&] { return m_clientBuffer.GetMaxSamples(); });
}

HRESULT CMarvane::GetClientBufferUtilizationBytes(double* pFraction)
{
    return Get(pFraction, [&] { return m_clientBuffer.GetBytesUtil(); });
}

HRESULT CMarvane::GetClientBufferUtilizationPackets(double* pFraction)
{
    return Get(pFraction, [&] { return m_clientBuffer.GetSamplesUtil(); });
}

HRESULT CMarvane::SetClientBufferMaxBytes(long maxBytes)
{
    const auto limit = FlexMarvaneBuffer::AsLimit(maxBytes);
    return limit ? SetClientBufferLimits(limit, std::nullopt) : E_INVALIDARG;
}

HRESULT CMarvane::SetClientBufferMaxPackets(long maxPackets)
{
    const auto limit = FlexMarvaneBuffer::AsLimit(maxPackets);
    return limit ? SetClientBufferLimits(std::nullopt, limit) : E_INVALIDARG;
}

HRESULT CMarvane::SetClientBufferLimits(Limit maxBytes, Limit maxPackets)
{
    const SocketCall call = Enter();
    Lock lock(m_mutex);
    ApplyClientBufferLimits(maxBytes, maxPackets);
    return Unlocked(lock, [this, bytes = m_clientBuffer.GetMaxBytes(), packets = m_clientBuffer.GetMaxSamples()] {
        return SetBuffer(bytes, packets);
    });
}

void CMarvane::ApplyClientBufferLimits(Limit maxBytes, Limit maxPackets) noexcept
{
    m_clientBuffer.ResetConstraints(maxBytes.value_or(m_clientBuffer.GetMaxBytes()),
                                    maxPackets.value_or(m_clientBuffer.GetMaxSamples()), false);
}

HRESULT CMarvane::SetBuffer(std::int32_t maxBytes, std::int32_t maxPackets)
{
    const SocketCall call = Enter();
    Lock lock(m_mutex);
    if (!IsCurrent(call))
        return S_OK;
    CallHandler(lock, [&](IMarvaneProtocol& handler) {
        const auto pLimits = CQZComPtr(&handler).As<IMarvaneBufferLimits>();
        return pLimits ? pLimits->SetBuffer(maxBytes, maxPackets) : S_OK;
    });
    return S_OK;
}

HRESULT CMarvane::GetReadMode(KRMVReadMode* pMode)
{
    return Get(pMode, [&] { return m_lReadMode; });
}

HRESULT CMarvane::SetReadMode(KRMVReadMode mode)
{
    return Locked([&] {
        if (m_lStatus == krmvUnconnected)
            m_lReadMode = mode;
        return S_OK;
    });
}
