/*
 * Passes a protocol handler's news to its client, as plain status reports or through
 * IMarvaneProtocolClient2 for what a status cannot express. Every reporting function is noexcept,
 * and those that build a text do so inside QZGuarded, so running out of memory there does not
 * escape to the handler. The calls may run a host callback, so a handler must not hold its own
 * lock around them.
 */
#include "qzcom/qzmv/Report.h"

#include "qzcom/qzcore/Guarded.h"

#include <string>

namespace {

template <class MakeText>
void Report(IMarvaneProtocolClient* pClient, KRMVStatus state, HRESULT hr, bool bVerbatim, MakeText makeText) noexcept
{
    if (!pClient)
        return;
    // If makeText fails, the text stays empty and the report still goes out, because the state and
    // the code matter more than the words.
    CQZStr text;
    QZGuarded([&] {
        text = makeText();
        return S_OK;
    });
    pClient->ProtocolSetStatus(state, hr, &text, bVerbatim);
}

/// An error of a kind that only the second interface can tell; a client without it hears a plain one.
void ReportError(IMarvaneProtocolClient* pClient, HRESULT hr, const IQZStr& message,
                 HRESULT (IMarvaneProtocolClient2::*report)(HRESULT, const IQZStr*)) noexcept
{
    if (const auto pClient2 = CQZComPtr(pClient).As<IMarvaneProtocolClient2>())
        (pClient2.Get()->*report)(hr, &message);
    else if (pClient)
        pClient->ProtocolSetStatus(krmvConnectionError, hr, &message, false);
}

} // namespace

void ReportStatus(IMarvaneProtocolClient* pClient, KRMVStatus state, HRESULT hr, QZMVMessage message) noexcept
{
    // The message is looked up inside the lambda so that a failure to build it falls under the
    // guard in Report.
    Report(pClient, state, hr, false, [&] { return QZMsgByResID(message); });
}

void ReportStatus(IMarvaneProtocolClient* pClient, KRMVStatus state, HRESULT hr, std::string_view message) noexcept
{
    Report(pClient, state, hr, false, [&] { return CQZStr(message); });
}

void ReportVerbatim(IMarvaneProtocolClient* pClient, KRMVStatus state, HRESULT hr, std::string_view text) noexcept
{
    Report(pClient, state, hr, true, [&] { return CQZStr(text); });
}

CQZStr WriteProgressText(std::string_view stage, std::uint32_t number)
{
    // The number follows the stage directly, so a separator must be part of the stage: "Sent " and
    // 7 give "Sent 7".
    return std::string(stage) + std::to_string(number);
}

void ReportWriteProgress(IMarvaneProtocolClient* pClient, std::string_view stage, std::uint32_t number) noexcept
{
    if (!pClient)
        return;
    // Report is not used here because it would send an empty text after a failed allocation. The
    // code may also come from the client itself, and E_OUTOFMEMORY from either source abandons the
    // write.
    const HRESULT hr = QZGuarded([&] {
        const CQZStr text = WriteProgressText(stage, number);
        return pClient->ProtocolSetStatus(krmvActive, S_OK, &text, true);
    });
    // Without its text the report would mean something else, and a SyncWrite would wait for it in vain.
    if (hr == E_OUTOFMEMORY)
        ReportWriteAbandoned(pClient);
}

void ReportFailure(IMarvaneProtocolClient* pClient, HRESULT hr, QZMVMessage message) noexcept
{
    // A client without the second interface hears nothing of this, whereas ReportError falls back
    // to a plain status.
    if (const auto pClient2 = CQZComPtr(pClient).As<IMarvaneProtocolClient2>())
        pClient2->OnFailure(hr, message);
}

void ReportPassingError(IMarvaneProtocolClient* pClient, HRESULT hr, const IQZStr& message) noexcept
{
    // For a source that may come back without a new connect: a waiting SyncRead goes on waiting.
    ReportError(pClient, hr, message, &IMarvaneProtocolClient2::ProtocolSetPassingError);
}

void ReportEndingError(IMarvaneProtocolClient* pClient, HRESULT hr, const IQZStr& message) noexcept
{
    // For a source that is gone for good: waits on the socket end at once, and later ones too
    // until a new connect.
    ReportError(pClient, hr, message, &IMarvaneProtocolClient2::ProtocolSetEndingError);
}

void ReportWriteAbandoned(IMarvaneProtocolClient* pClient, std::int32_t number) noexcept
{
    // Releases a waiting SyncWrite as timed out; ReportWriteSent releases it as done.
    if (const auto pClient2 = CQZComPtr(pClient).As<IMarvaneProtocolClient2>())
        pClient2->OnWriteAbandoned(number);
}

void ReportWriteSent(IMarvaneProtocolClient* pClient, std::int32_t number) noexcept
{
    if (const auto pClient2 = CQZComPtr(pClient).As<IMarvaneProtocolClient2>())
        pClient2->OnWriteSent(number);
}

void ReportSourceEnded(IMarvaneProtocolClient* pClient) noexcept
{
    if (const auto pClient2 = CQZComPtr(pClient).As<IMarvaneProtocolClient2>())
        pClient2->OnSourceEnded();
}
