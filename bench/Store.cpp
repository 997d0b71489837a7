#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "qzcom/qzcore/qzstr.h"

#include <functional>

namespace {

/// A socket on the in-process loopback, which takes each write at once, so that the figure is the socket's own.
CQZComPtr<IMarvane> Loopback(KRMVAccessModes mode, Listener& listener)
{
    CQZComPtr<IMarvane> pSocket;
    QZ_CHECK(QZMVCreateInstance(&listener, nullptr, pSocket.Out()) == S_OK);
    std::int32_t timedOut = 1;
    QZ_CHECK(pSocket->SyncConnectTo(CQZStr("test://bench"), mode, 0, 5000, &timedOut) == S_OK && timedOut == 0);
    return pSocket;
}

/// The nanoseconds of each of so many operations on a loopback socket of the mode.
double EachOf(std::size_t count, KRMVAccessModes mode, const std::function<void(IMarvane&, IFlexData&)>& operation)
{
    Listener listener;
    const CQZComPtr<IMarvane> pSocket = Loopback(mode, listener);
    const CQZComPtr<IFlexData> pValue = NewValue();
    const Stopwatch stopwatch;
    for (std::size_t i = 0; i < count; ++i) {
        pValue->SetF64(static_cast<double>(i));
        operation(*pSocket, *pValue);
    }
    const double seconds = stopwatch.Seconds();
    pSocket->Disconnect();
    return seconds / static_cast<double>(count) * 1e9;
}

} // namespace

double Store(Effort effort)
{
    return EachOf(effort.Of(400'000), krmvWrite | krmvAutoUpdate,
                  [](IMarvane& socket, IFlexData& value) { QZ_CHECK(socket.SetFlexData(&value) == S_OK); });
}

double SyncStore(Effort effort)
{
    return EachOf(effort.Of(400'000), krmvWrite, [](IMarvane& socket, IFlexData& value) {
        std::int32_t timedOut = 1;
        QZ_CHECK(socket.SyncWrite(&value, 5000, &timedOut) == S_OK && timedOut == 0);
        QZ_CHECK(socket.Update(krmvWrite) == S_OK);
    });
}
