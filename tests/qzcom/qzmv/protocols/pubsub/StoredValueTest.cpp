// Values that the host stores while a publish-subscribe socket subscribes, as another subscriber sees them.

#include "marvane/HalvexSession.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "support/SessionSocket.h"
#include "support/StoredValues.h"

#include <algorithm>

#include <gmock/gmock.h>

namespace {

using namespace support;

/// The numbers that the reader has been sent, up to the last that the case writes, without the item's value before.
std::vector<double> Received(const SessionSocket& reader, const StoringCase& storing)
{
    std::vector<double> numbers;
    for (std::size_t count = 1; reader.heard->WaitForValues(count); ++count) {
        numbers = reader.heard->Numbers();
        std::erase_if(numbers, [](double number) { return number <= 0; });
        if (!numbers.empty() && numbers.back() == storing.Written().back())
            break;
    }
    return numbers;
}

TEST(StoredValue, AreWrittenInOrderOnceTheSubscriptionIsMadeAndBeforeLaterWrites)
{
    constexpr const wchar_t* kPath = L"plant/tank";
    CQZComPtr<IHalvexLocalSession> session;
    ASSERT_EQ(HalvexCreateLocalSession(session.Out()), S_OK);
    ASSERT_EQ(session->DefineItem(kPath, kHalvexReadWrite, kHalvexNumeric), S_OK);
    const SessionSocket reader(session.Get(), "halvex://plant/tank", kReading);
    ASSERT_TRUE(reader.heard->WaitForState(krmvActive));

    for (const bool bAcknowledged : {false, true}) {
        const std::string url = bAcknowledged ? "halvex://plant/tank?sync=true" : "halvex://plant/tank";
        for (const StoringCase& storing : StoringCases(bAcknowledged)) {
            SCOPED_TRACE(url + ' ' + storing.Name());
            // So that the reader has had all before the case.
            reader.heard->Clear();
            ASSERT_EQ(session->Publish(kPath, {Number(0).Get()}), S_OK);
            ASSERT_TRUE(reader.heard->WaitForValues(1));
            reader.heard->Clear();
            const SessionSocket writer(session.Get());
            StoringHost host(writer, storing);
            {
                // Meanwhile the subscription cannot be reported.
                const CQZAutoLock noNews(g_qzmvMutex);
                if (storing.bSync) {
                    EXPECT_FALSE(writer.SyncConnect(url, storing.mode, 0));
                } else {
                    writer.Connect(url, storing.mode);
                }
                EXPECT_EQ(writer.Write(1), S_OK);
                EXPECT_EQ(writer.Write(2), S_OK);
                EXPECT_EQ(writer.LastStatus().state, krmvConnecting);
            }
            ASSERT_TRUE(host.Stored());
            // A lossy write may replace the one before it until that has gone.
            ASSERT_TRUE(reader.heard->WaitForValues(1));
            EXPECT_EQ(writer.Write(3), S_OK);
            EXPECT_EQ(Received(reader, storing), storing.Written());
            if (!storing.bSync)
                ExpectActiveBeforeWrites(writer.heard->Statuses());
        }
    }
}

TEST(StoredValue, AreWrittenInOrderOnceAnItemThatWasNotThereYetIsSubscribed)
{
    constexpr const wchar_t* kPath = L"plant/silo";
    CQZComPtr<IHalvexLocalSession> session;
    ASSERT_EQ(HalvexCreateLocalSession(session.Out()), S_OK);
    for (const StoringCase& storing : StoringCases(false)) {
        if (storing.bSync)
            continue;
        SCOPED_TRACE(storing.Name());
        const SessionSocket reader(session.Get(), "halvex://plant/silo", kReading);
        const SessionSocket writer(session.Get());
        StoringHost host(writer, storing);
        writer.Connect("halvex://plant/silo", storing.mode);
        // The stack cannot reach the item yet, and subscribes it once it is there.
        ASSERT_TRUE(writer.heard->WaitForState(krmvConnectionError));
        ASSERT_TRUE(reader.heard->WaitForState(krmvConnectionError));
        EXPECT_EQ(writer.Write(1), S_OK);
        EXPECT_EQ(writer.Write(2), S_OK);

        {
            // Both subscriptions are made before the writer hears of its own.
            const CQZAutoLock noNews(g_qzmvMutex);
            ASSERT_EQ(session->DefineItem(kPath, kHalvexReadWrite, kHalvexNumeric), S_OK);
        }
        ASSERT_TRUE(host.Stored());
        ASSERT_TRUE(reader.heard->WaitForValues(1));
        EXPECT_EQ(writer.Write(3), S_OK);
        EXPECT_EQ(Received(reader, storing), storing.Written());
        ExpectActiveBeforeWrites(writer.heard->Statuses());
        EXPECT_EQ(session->RemoveItem(kPath), S_OK);
    }
}

TEST(StoredValue, IsWrittenOnceAnItemThatWasRemovedIsSubscribedAgain)
{
    constexpr const wchar_t* kPath = L"plant/silo";
    CQZComPtr<IHalvexLocalSession> session;
    ASSERT_EQ(HalvexCreateLocalSession(session.Out()), S_OK);
    double number = 0;
    for (const KRMVAccessModes mode : {kWriting, kBoth}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        ASSERT_EQ(session->DefineItem(kPath, kHalvexReadWrite, kHalvexNumeric), S_OK);
        const SessionSocket writer(session.Get(), "halvex://plant/silo", mode);
        ASSERT_TRUE(writer.heard->WaitForState(krmvActive));
        writer.heard->Clear();
        // The stack has lost the item, and subscribes it again once it is back.
        ASSERT_EQ(session->RemoveItem(kPath), S_OK);
        ASSERT_TRUE(writer.heard->WaitForState(krmvConnectionError));
        EXPECT_EQ(writer.Write(++number), S_OK);

        ASSERT_EQ(session->DefineItem(kPath, kHalvexReadWrite, kHalvexNumeric), S_OK);
        const SessionSocket reader(session.Get(), "halvex://plant/silo", kReading);
        ASSERT_TRUE(reader.heard->WaitForState(krmvActive));
        ASSERT_TRUE(writer.heard->WaitForState(krmvActive));
        EXPECT_EQ(writer.Write(number + 0.5), S_OK);
        ASSERT_TRUE(reader.heard->WaitForValues(2));
        EXPECT_THAT(reader.heard->Numbers(), testing::IsSupersetOf({number, number + 0.5}));
        EXPECT_EQ(reader.heard->Numbers().back(), number + 0.5);
        EXPECT_EQ(session->RemoveItem(kPath), S_OK);
    }
}

} // namespace
