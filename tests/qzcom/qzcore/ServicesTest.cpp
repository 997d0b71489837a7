/*
 * Checks four small services: message lookup, tracing, a byte buffer and a spy that outlives its
 * object. Message tables register themselves when constructed, and lookups search them from the
 * newest to the oldest. Trace output is seen through a recorder, which hears what is sent while it
 * exists.
 */
#include "qzcom/qzcore/ByteVector.h"
#include "qzcom/qzcore/MsgTable.h"
#include "qzcom/qzcore/PtrSpy.h"
#include "support/TraceRecorder.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

// The empty row ends the table although the count of 5 includes the row after it, so number 4 is
// not found.
constexpr CQZMsgTableEntry kOlderRows[] = {{1, 0, "old"}, {2, E_FAIL, "two"}, {3, 0, "three"}, {}, {4, 0, "unseen"}};
constexpr CQZMsgTableEntry kNewerRows[] = {{1, 0, "new"}, {3, 0, ""}, {}};
const CQZMsgTable g_older(kOlderRows, 5);
const CQZMsgTable g_newer(kNewerRows, 3);

TEST(MsgTable, TheNewestTableAnswers)
{
    EXPECT_EQ(QZMsgByResID(1).View(), "new");
    EXPECT_EQ(QZMsgByResID(2).View(), "two");
    EXPECT_EQ(QZMsgByResID(3).View(), "");
    EXPECT_EQ(QZMsgByResID(4).View(), "");
    EXPECT_EQ(QZMsgByHR(E_FAIL).View(), "two");

    EXPECT_EQ(HResultFromQZResult(5), S_OK);
    // The low 16 bits carry the number without its sign: 30401 is 0x76C1.
    EXPECT_EQ(HResultFromQZResult(-30401), MakeHResult(0x800A76C1));
}

TEST(Trace, ReachesOnlyARegisteredStreamAndIsCut)
{
    QZTrace("unheard");
    support::TraceRecorder trace;
    QZTraceGUID(MakeZUID(1));
    QZTrace("%2000s", "");
    EXPECT_EQ(trace.Text(), "55df0001-ae32-11d3-ad4d 050 416959d" + std::string(1023, ' '));
}

TEST(ByteVector, GrowsExactlyAndKeepsItsBlockWhenShrinking)
{
    CByteVector bytes;
    ASSERT_EQ(bytes.Reserve(10), S_OK);
    EXPECT_EQ(bytes.GetSize(), 0);
    const unsigned char* pBlock = bytes.GetData();

    ASSERT_EQ(bytes.SetSize(8), S_OK);
    bytes.GetData()[3] = 42;
    // Reserving less than the size cuts the size to 4 but keeps the block.
    ASSERT_EQ(bytes.Reserve(4), S_OK);
    EXPECT_EQ(bytes.GetSize(), 4);
    EXPECT_EQ(bytes.GetData(), pBlock);

    ASSERT_EQ(bytes.SetSize(11), S_OK);
    EXPECT_EQ(bytes.GetCapacity(), 11);
    EXPECT_EQ(bytes.GetData()[3], 42);

    ASSERT_EQ(bytes.SetSize(0), S_OK);
    EXPECT_EQ(bytes.GetData(), nullptr);
}

TEST(PtrSpy, LearnsOfItsObjectsDeath)
{
    support::TraceRecorder trace;
    auto pRoot = std::make_unique<CQZPtrSpyRoot>();
    CQZPtrSpy outer(*pRoot);
    // This temporary spy is gone before the root dies, so the trace has two lines, not three.
    EXPECT_TRUE(CQZPtrSpy(*pRoot).IsAlive());
    CQZPtrSpy inner(*pRoot);

    pRoot.reset();
    EXPECT_FALSE(outer.IsAlive());
    EXPECT_FALSE(inner.IsAlive());
    EXPECT_EQ(trace.Text(), "Killing spy\nKilling spy\n");
}

} // namespace
