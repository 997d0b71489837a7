// What a connection does with the server's messages.

#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/mvtp/Connection.h"
#include "qzcom/qzmv/protocols/mvtp/MVTPProtocol.h"

HRESULT CMVTPConnection::OnDataUpdated(void* pCookie, const IFlexData* pPacket)
{
    const CQZAutoLock lock(g_qzmvMutex);
    return pCookie == LinkCookie() ? OnDataUpdated2(pCookie, pPacket) : S_OK;
}

HRESULT CMVTPConnection::OnDataUpdated2(void*, const IFlexData* pPacket)
{
    const CQZAutoLock lock(g_qzmvMutex);
    QZ_CHECK(!g_Manipulating);
    m_lLastHeardTime = MVTPClock::Now();
    if (!m_bSocketConnected || !pPacket)
        return S_OK;

    const bool bWasProcessing = std::exchange(m_bProcessingCmd, true);
    const HRESULT hr = QZGuarded([&] { return ProcessCommand(*pPacket); });
    m_bProcessingCmd = bWasProcessing;
    if (!bWasProcessing)
        m_leftItems.clear();

    // A message that could not be acted on leaves the two sides out of step.
    if (FAILED(hr))
        OnStatusUpdated2(nullptr, krmvConnectionError, hr, nullptr);
    DisconnectIfNotNeeded();
    return S_OK;
}

/// A message that is unknown, or that lacks an element or has one of the wrong type, is ignored.
HRESULT CMVTPConnection::ProcessCommand(const IFlexData& packet)
{
    CMVTPMessageReader message(packet);
    std::int32_t command = 0;
    if (!message.Read(command))
        return message.GetResult();

    CQZStr& path = m_strMessagePath;
    std::int32_t number = 0;
    switch (command) {
    case kCmdSetValue:
        if (const IFlexData* pValue = nullptr; message.Read(path) && message.Read(pValue))
            return ServerSetValue(path, *pValue);
        break;
    case kCmdLoggedOn:
        if (message.Read(number))
            return OnLoggedOn(number);
        break;
    case kCmdConnectToItemSuccessful:
        if (message.Read(path) && message.Read(number)) {
            ConnectToItemSuccessful(path, static_cast<KRMVAccessModes>(number));
            UndoConnectionIfNeeded(path);
        }
        break;
    case kCmdSetValueReply: {
        std::uint32_t id = 0;
        if (bool bAccepted = false; message.Read(id) && message.Read(bAccepted))
            ServerSetValueReply(id, bAccepted);
        break;
    }
    default:
        if (command >= kCmdCantCreate && command <= kCmdAnotherWriter && message.Read(path))
            ServerReportError(command, path);
    }
    return message.GetResult();
}

HRESULT CMVTPConnection::OnLoggedOn(std::int32_t version)
{
    // Before any report, since a socket that hears "Connected" may write at once.
    m_lServerVersion = version;
    m_bLoggedOn = true;

    const CQZPtrSpy session(m_spyRoot);
    HRESULT hr = S_OK;
    ForEachItem([&](CMVTPConnectionItem& item) {
        if (SUCCEEDED(hr) && session.IsAlive())
            hr = item.OnLoggedOn();
    });
    if (FAILED(hr) || ServerConfirms())
        return hr;

    const CQZStr text = "Connected";
    const MVTPCookie before = MVTPNextCookie();
    ForEachItem([&](CMVTPConnectionItem& item) {
        if (session.IsAlive())
            item.ReportConnected(&text, before);
    });
    return S_OK;
}

HRESULT CMVTPConnection::ServerSetValue(CQZStr& path, const IFlexData& value)
{
    CMVTPConnectionItem* const pItem = FindItem(path);
    return pItem ? pItem->ServerSetValue(value) : S_OK;
}

void CMVTPConnection::ServerSetValueReply(std::uint32_t id, bool bAccepted)
{
    std::optional record = m_pendingSetValues.RemoveKey(id);
    if (!record)
        return;
    if (!bAccepted)
        CMV_MVTPProtocol::AbandonWrite(record->m_pWriter, id);
    else if (CMVTPConnectionItem* const pItem = FindItem(record->m_strItemPath))
        pItem->ServerSetValueReply(std::move(record->m_value), record->m_pWriter, id);
}

void CMVTPConnection::ConnectToItemSuccessful(CQZStr& path, KRMVAccessModes granted)
{
    if (CMVTPConnectionItem* const pItem = FindItem(path))
        pItem->ConnectToItemSuccessful(granted);
}

void CMVTPConnection::UndoConnectionIfNeeded(CQZStr& path)
{
    if (CMVTPConnectionItem* const pItem = FindItem(path))
        pItem->UndoConnectionIfNeeded();
}

void CMVTPConnection::ServerReportError(std::int32_t command, CQZStr& path)
{
    const MVTPCookie before = MVTPNextCookie();
    if (command == kCmdConnectionLimit) {
        // The server will not serve this link, whether it closes it or not.
        m_lLastStatus = krmvConnectionError;
        ForEachItem([&](CMVTPConnectionItem& item) { item.ServerReportError(command, before); });
    } else if (CMVTPConnectionItem* const pItem = FindItem(path)) {
        pItem->ServerReportError(command, before);
    }
}
