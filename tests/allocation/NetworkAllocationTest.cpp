#include "allocation/FailingAllocator.h"
#include "allocation/WaitingHost.h"
#include "marvane/BundledHost.h"
#include "mvtpserver/Server.h"
#include "support/Loopback.h"
#include "support/Socket.h"

#include <gtest/gtest.h>

namespace {

using namespace support;

/// The parameter is the options of ConnectTo.
class OutOfMemoryOnALink : public testing::TestWithParam<std::int32_t> {
protected:
    OutOfMemoryOnALink()
    {
        QZSetGXClassCreator(MarvaneHostCreateClass);
        // Spares the server's thread and starts the worker, for want of which sockets would be off for good.
        EXPECT_TRUE(Socket(m_url, krmvRead).heard->WaitForState(krmvActive));
    }

    /// Connects with each allocation of any thread failing in turn. The socket must never be left waiting, and where it
    /// tells of success, the check must bear that out.
    void FailEachAllocation(KRMVAccessModes mode, const std::function<void(const Socket&, double)>& check)
    {
        const CQZStr url = m_url;
        const bool bWrites = mode & krmvWrite;
        int failures = 0;
        for (int victim = 1, bFailed = true; bFailed; ++victim) {
            SCOPED_TRACE(victim);
            const Value value = Number(victim);
            m_server.Publish("level", mvtpserver::Value::Double(bWrites ? 0 : victim));
            const auto pHost =
                QZMakeObject<WaitingHost>(bWrites ? WaitingHost::For::WriteEnd : WaitingHost::For::Value);
            const Socket socket;
            socket->SetCallback(nullptr, pHost.Get());

            AllocationFailure failure(victim, AllocationFailure::Of::AllThreads);
            HRESULT hr = socket->ConnectTo(&url, mode, GetParam());
            if (SUCCEEDED(hr) && bWrites)
                hr = socket->SetFlexData(value.Get());
            const std::optional outcome = FAILED(hr) ? hr : pHost->Wait();
            bFailed = failure.Disarm();

            ASSERT_TRUE(outcome) << socket.LastStatus();
            ASSERT_TRUE(bFailed || SUCCEEDED(*outcome)) << socket.LastStatus();
            if (SUCCEEDED(*outcome))
                check(socket, victim);
            failures += FAILED(*outcome);
        }
        EXPECT_GT(failures, 10);
    }

    const std::string m_url = "mvtp://" + OwnLoopbackAddress() + "/level";
    mvtpserver::Server m_server{{.address = OwnLoopbackAddress(), .filter = [](int, const mvtpserver::Request&) {
                                     AllocationFailure::SpareThisThread();
                                     return true;
                                 }}};
};

TEST_P(OutOfMemoryOnALink, NeverPassesForAValueRead)
{
    FailEachAllocation(krmvRead | krmvAutoUpdate,
                       [](const Socket& socket, double number) { EXPECT_EQ(socket.CurrentNumber(), number); });
}

TEST_P(OutOfMemoryOnALink, NeverPassesForAValueWritten)
{
    FailEachAllocation(krmvWrite | krmvAutoUpdate, [&](const Socket&, double number) {
        EXPECT_EQ(m_server.ValueOf("level"), mvtpserver::Value::Double(number));
    });
}

// The socket keeps the value while it connects, and sends it once it is active, without making it current.
TEST_P(OutOfMemoryOnALink, NeverPassesForAValueWrittenWhereItIsReadToo)
{
    FailEachAllocation(krmvRead | krmvWrite | krmvAutoUpdate, [&](const Socket&, double number) {
        EXPECT_EQ(m_server.ValueOf("level"), mvtpserver::Value::Double(number));
    });
}

INSTANTIATE_TEST_SUITE_P(Network, OutOfMemoryOnALink, testing::Values(0, krmvConnectSync),
                         [](const auto& test) { return test.param == 0 ? "Shared" : "ThreadLocal"; });

} // namespace
