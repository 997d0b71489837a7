/*
 * Exercises object creation, interface lookup, reference counting and locking through a small
 * two-interface class registered with two factories. Creation goes from a class number through a
 * factory to an object that hands out its interfaces by way of its map. CPair counts its live
 * instances in a static, which the creation tests compare with zero, so a test has to release what
 * it makes before it ends.
 */
#include "qzcom/qzcore/Mutex.h"
#include "qzcom/qzcore/qzcomimpl.h"

#include <future>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr _GUID kFirstIID = MakeZUID(2001);
constexpr _GUID kSecondIID = MakeZUID(2002);
constexpr _GUID kOtherIID = MakeZUID(2003);
constexpr std::int32_t kClassPair = 100;
constexpr std::int32_t kClassThrowing = 101;

struct IFirst : IUnknown {
    static constexpr const _GUID& kIID = kFirstIID;
    virtual int First() = 0;
};

struct ISecond : IUnknown {
    static constexpr const _GUID& kIID = kSecondIID;
    virtual int Second() = 0;
};

// IFirst and ISecond each bring their own IUnknown. Declaring AddRef and Release here gives both
// one final overrider, and CQZComObject<CPair> supplies the bodies. The map's first entry, IFirst,
// also answers for IUnknown.
class CPair : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IFirst, public ISecond {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CPair, IFirst, ISecond>(); }

    std::uint32_t AddRef() override = 0;
    std::uint32_t Release() override = 0;

    CPair() { ++gm_live; }
    int First() override { return 1; }
    int Second() override { return 2; }
    virtual ~CPair() { --gm_live; }

    static inline int gm_live = 0;
};

// The base constructor has already raised gm_live when this throws; unwinding runs ~CPair and
// lowers it again.
struct CThrowing : CPair {
    CThrowing() { throw 1; }
};

CQZComClassFactory g_pairFactory(CQZComCreator<CQZComObject<CPair>>::_CreateInstance, kClassPair);
// Registered by _GUID, yet found by the plain number 101 below: a number and its MakeZUID name the
// same class.
CQZComClassFactory g_throwingFactory(CQZComCreator<CQZComObject<CThrowing>>::_CreateInstance, MakeZUID(kClassThrowing));

TEST(Component, IsCreatedByNumberAndKeepsOneIdentity)
{
    CQZComPtr<ISecond> pSecond;
    ASSERT_EQ(QZCoCreateObject(kClassPair, pSecond), S_OK);
    EXPECT_EQ(pSecond->Second(), 2);

    auto pFirst = pSecond.As<IFirst>();
    EXPECT_EQ(pFirst->First(), 1);
    EXPECT_EQ(pSecond.As<IUnknown>().Get(), pFirst.Get());

    void* pv = nullptr;
    ASSERT_EQ(pSecond->QueryInterface({0, 0, 0, {0, 0xC0, 0, 0, 0, 0, 0, 0x46}}, &pv), S_OK);
    EXPECT_EQ(pv, pFirst.Get());
    // The two references left are those of pSecond and pFirst.
    EXPECT_EQ(static_cast<IUnknown*>(pv)->Release(), 2u);

    // pv still holds the old pointer here, so the null afterwards shows that a refused query
    // clears it.
    EXPECT_EQ(pSecond->QueryInterface(kOtherIID, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(pSecond->QueryInterface(kFirstIID, nullptr), E_INVALIDARG);

    pSecond.Reset();
    EXPECT_EQ(CPair::gm_live, 1);
    pFirst.Reset();
    EXPECT_EQ(CPair::gm_live, 0);
}

TEST(Component, FailedCreationLeavesNothingBehind)
{
    const struct {
        std::int32_t classNumber;
        _GUID iid;
        HRESULT expected;
    } cases[] = {
        {3, kFirstIID, E_FAIL}, {kClassPair, kOtherIID, E_NOINTERFACE}, {kClassThrowing, kFirstIID, E_OUTOFMEMORY}};
    for (const auto& c : cases) {
        IUnknown* pUnknown = nullptr;
        EXPECT_EQ(QZCoCreateObject(c.classNumber, c.iid, &pUnknown), c.expected);
        EXPECT_EQ(pUnknown, nullptr);
        EXPECT_EQ(CPair::gm_live, 0);
    }
}

TEST(Component, FunctionRowsAnswerPassOrRefuse)
{
    const auto pPair = QZMakeObject<CPair>();
    // Gives back the number stored in the row as its result, so a row's answer can be chosen in
    // the map itself.
    const auto giveArgument = [](void*, const _GUID&, void**, std::ptrdiff_t hr) { return static_cast<HRESULT>(hr); };
    const auto query = [&](const _GUID* piid, HRESULT answer) {
        const _QZCOM_INTMAP_ENTRY map[] = {
            QZInterfaceEntry<CPair, IFirst>(), {piid, answer, giveArgument}, {&kOtherIID, E_NOTIMPL, giveArgument}, {}};
        void* pv = nullptr;
        return QZComInternalQueryInterface(pPair.Get(), map, kOtherIID, &pv);
    };
    EXPECT_EQ(query(&kOtherIID, S_OK), S_OK);
    EXPECT_EQ(query(&kOtherIID, E_FAIL), E_FAIL);
    // S_FALSE passes the query on to the next row, which answers E_NOTIMPL. A failure ends the
    // search for a row with a matching identifier, but not for a row with a null one.
    EXPECT_EQ(query(&kOtherIID, S_FALSE), E_NOTIMPL);
    EXPECT_EQ(query(nullptr, E_FAIL), E_NOTIMPL);
}

TEST(Component, CountsStayExactAcrossThreads)
{
    const auto pPair = CQZComPtr<IFirst>(QZMakeObject<CPair>().Get());
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                for (int n = 0; n < 10000; ++n)
                    EXPECT_TRUE(pPair.As<ISecond>());
            });
        }
    }
    // The threads were joined when the vector went out of scope, so 40000 queries must have left
    // the count at 1.
    EXPECT_EQ(pPair->AddRef(), 2u);
    EXPECT_EQ(pPair->Release(), 1u);

    std::int32_t counter = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(QZInterlockedInc(&counter), std::numeric_limits<std::int32_t>::min());
}

TEST(ComponentDeathTest, BrokenInvariantsAbort)
{
    // Its count was never raised, so one Release takes it below zero. The death checks run in
    // child processes and leave this object untouched.
    CQZComObject<CPair> uncounted;
    IUnknown* pTaken = static_cast<IFirst*>(&uncounted);
    EXPECT_DEATH(uncounted.Release(), "count >= 0");
    EXPECT_DEATH(QZCoCreateObject(kClassPair, kFirstIID, &pTaken), "ppUnknown");
    EXPECT_DEATH(CQZComModule(), "g_pQZComModule");
}

TEST(Mutex, NestedGuardsReleaseAtTheOuterExit)
{
    CQZMutex mutex;
    {
        CQZAutoLock outer(mutex);
        {
            CQZAutoLock inner(mutex);
        }
        EXPECT_TRUE(mutex.IsNesting());
        // The async policy forces another thread; a deferred call would run on this one, which
        // still holds the mutex.
        EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.IsNesting(); }).get());
    }
    EXPECT_FALSE(mutex.IsNesting());
}

} // namespace
