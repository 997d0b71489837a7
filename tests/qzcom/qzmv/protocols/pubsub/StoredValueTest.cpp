// A value that the host stores while a publish-subscribe socket subscribes, as another subscriber sees it.

#include "marvane/HalvexSession.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "support/SessionSocket.h"

#include <gmock/gmock.h>

namespace {

using namespace support;
using testing::ElementsAre;

TEST(StoredValue, IsWrittenOnceTheSubscriptionIsMadeAndBeforeLaterWrites)
{
    constexpr const wchar_t* kPath = L"plant/tank";
    CQZComPtr<IHalvexLocalSession> session;
    ASSERT_EQ(HalvexCreateLocalSession(session.Out()), S_OK);
    ASSERT_EQ(session->DefineItem(kPath, kHalvexReadWrite, kHalvexNumeric), S_OK);
    const SessionSocket reader(session.Get(), "halvex://plant/tank", kReading);
    ASSERT_TRUE(reader.heard->WaitForState(krmvActive));

    double number = 0;
    for (const KRMVAccessModes mode : {kWriting, kBoth, kBoth | krmvBuffered | krmvNoInitialRead | krmvLossyWrites}) {
        for (const std::string url : {"halvex://plant/tank", "halvex://plant/tank?sync=true"}) {
            for (const bool bSync : {false, true}) {
                SCOPED_TRACE(testing::Message() << url << " mode " << mode << (bSync ? " synchronous" : ""));
                reader.heard->Clear();
                const SessionSocket writer(session.Get());
                {
                    // Meanwhile the subscription cannot be reported.
                    const CQZAutoLock noNews(g_qzmvMutex);
                    if (bSync) {
                        EXPECT_FALSE(writer.SyncConnect(url, mode, 0));
                    } else {
                        writer.Connect(url, mode);
                    }
                    EXPECT_EQ(writer.Write(++number), S_OK);
                    EXPECT_EQ(writer.LastStatus().state, krmvConnecting);
                }
                // The stored value went out as the socket became active.
                ASSERT_TRUE(reader.heard->WaitForValues(1));
                EXPECT_EQ(writer.Write(number + 0.5), S_OK);
                ASSERT_EQ(session->Publish(kPath, {Number(-1).Get()}), S_OK);
                ASSERT_TRUE(reader.heard->WaitForValues(3));
                EXPECT_THAT(reader.heard->Numbers(), ElementsAre(number, number + 0.5, -1));
            }
        }
    }
}

TEST(StoredValue, IsWrittenOnceAnItemThatIsNotThereIsSubscribed)
{
    constexpr const wchar_t* kPath = L"plant/silo";
    CQZComPtr<IHalvexLocalSession> session;
    ASSERT_EQ(HalvexCreateLocalSession(session.Out()), S_OK);
    double number = 0;
    for (const bool bRemoved : {false, true}) {
        for (const KRMVAccessModes mode : {kWriting, kBoth}) {
            SCOPED_TRACE(testing::Message() << (bRemoved ? "removed" : "not there yet") << ", mode " << mode);
            if (bRemoved) {
                ASSERT_EQ(session->DefineItem(kPath, kHalvexReadWrite, kHalvexNumeric), S_OK);
            }
            const SessionSocket writer(session.Get(), "halvex://plant/silo", mode);
            if (bRemoved) {
                ASSERT_TRUE(writer.heard->WaitForState(krmvActive));
                writer.heard->Clear();
                ASSERT_EQ(session->RemoveItem(kPath), S_OK);
            }
            // The stack cannot reach the item, and subscribes it once it is there.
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
}

} // namespace
