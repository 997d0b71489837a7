/*
 * Gives the workloads what they share as hosts: a wait for events that arrive on other threads, a
 * callback that passes on values and status texts, and makers of sockets and values. A call that
 * fails goes to QZ_CHECK, and a connection error aborts the process.
 */
#include "bench/Host.h"

#include "common/Check.h"
#include "marvane/BundledHost.h"
#include "support/Loopback.h"

#include <iostream>

void Countdown::Tick()
{
    // Only the tick from 1 to 0 sets the promise; a later one wraps the unsigned count and does
    // nothing.
    if (--m_left == 0)
        m_reached.set_value();
}

void Countdown::Wait()
{
    // A promise gives its future once, so each Countdown can be waited for once.
    QZ_CHECK(m_reached.get_future().wait_for(kPatience) == std::future_status::ready);
}

HRESULT Listener::OnDataUpdated(void*, const IFlexData* pValue)
{
    if (onValue)
        onValue(*pValue);
    return S_OK;
}

HRESULT Listener::OnStatusUpdated(void*, KRMVStatus state, HRESULT, const IQZStr* pText)
{
    if (state == krmvConnectionError) {
        std::cerr << CHostStr::View(*pText) << '\n';
        std::abort();
    }
    if (onStatus)
        onStatus(CHostStr::View(*pText));
    return S_OK;
}

std::string ItemUrl(std::string_view item)
{
    static const std::string server = "mvtp://" + support::OwnLoopbackAddress() + '/';
    return server + std::string(item);
}

CQZComPtr<IMarvane> Connect(std::string_view item, KRMVAccessModes mode, Listener& listener)
{
    const CHostStr url(ItemUrl(item));
    CQZComPtr<IMarvane> pSocket;
    QZ_CHECK(QZMVCreateInstance(&listener, nullptr, pSocket.Out()) == S_OK);
    QZ_CHECK(pSocket->ConnectTo(&url, mode, 0) == S_OK);
    return pSocket;
}

CQZComPtr<IFlexData> NewValue()
{
    CQZComPtr<IFlexData> pValue;
    QZ_CHECK(QZMVCKRFlexCreate(pValue.Out()) == S_OK);
    return pValue;
}

double NumberOf(const IFlexData& value)
{
    double number = 0;
    QZ_CHECK(value.GetF64(&number) == S_OK);
    return number;
}
