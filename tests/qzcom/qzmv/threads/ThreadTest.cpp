#include "qzcom/qzmv/threads/Thread.h"

#include "marvane/Marvane.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/threads/RequestQueue.h"
#include "qzcom/qznetcon/ClassCreator.h"

#include <functional>
#include <future>
#include <string>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;

/// The name of the thread that a procedure of this kind ran on, or the failure as text.
std::string WhereItRuns(QZMVKindOfThread kind)
{
    using Promise = std::promise<std::string>;
    const auto tellName = [](void* pPromise) -> void* {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        Promise(std::move(*static_cast<Promise*>(pPromise))).set_value(name);
        return nullptr;
    };
    Promise name;
    auto told = name.get_future();
    const HRESULT hr = QZMVThread::create(tellName, &name, kind, nullptr, nullptr);
    return SUCCEEDED(hr) ? told.get() : std::to_string(hr);
}

std::vector<std::string> g_providerCalls;

class RefusingProvider : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IQZAsyncSocketThreadProvider {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<RefusingProvider, IQZAsyncSocketThreadProvider>();
    }

    RefusingProvider() { Note("made"); }
    HRESULT Reserved3() override { return Note("reserved"); }
    HRESULT CreateThread(ThreadProc, void*, WakeProc, void*) override { return Note("create"); }
    HRESULT CheckOccurrences() override { return Note("check"); }
    HRESULT Reserved6() override { return Note("reserved"); }
    HRESULT DestroyThread(THTHREADREC**) override { return Note("destroy"); }
    virtual ~RefusingProvider() { Note("gone"); }

private:
    static HRESULT Note(const char* pszCall)
    {
        g_providerCalls.push_back(pszCall);
        return E_ACCESSDENIED;
    }
};

TEST(Thread, OfTheLibrarysOwnStandsInOnlyWhereItMay)
{
    EXPECT_EQ(WhereItRuns(kHostThreadOnly), std::to_string(kNoClassCreator));
    EXPECT_EQ(WhereItRuns(kHostOrOwnThread), "Marvane Thread");

    QZSetGXClassCreator([](std::int32_t) -> IUnknown* { return QZMakeObject<RefusingProvider>().Detach(); });
    EXPECT_EQ(WhereItRuns(kHostThreadOnly), std::to_string(E_ACCESSDENIED));
    EXPECT_EQ(WhereItRuns(kHostOrOwnThread), "Marvane Thread");
    QZMVThreadCheckOccurrences();
    EXPECT_EQ(QZMVTerminateApp(), S_OK);
    QZMVThreadCheckOccurrences();
    EXPECT_THAT(g_providerCalls, ElementsAre("made", "create", "create", "check", "destroy", "gone"));
    QZSetGXClassCreator(nullptr);
}

QZMVRequestPtr Request(std::function<void()> work)
{
    struct Work final : QZMVThreadQueueRequest {
        void Process() override { run(); }
        std::function<void()> run;
    };
    auto pRequest = std::make_unique<Work>();
    pRequest->run = std::move(work);
    return pRequest;
}

TEST(RequestQueue, KeepsOrderAndLeavesNewRequestsForTheNextPass)
{
    QZMVRequestQueue queue;
    std::string done;
    const auto add = [&](std::function<void()> work, bool bQueueIt = true) {
        QZMVThreadQueueAddRequest(queue, Request(std::move(work)), bQueueIt);
    };
    add([&] { done += 'a', add([&] { done += 'c'; }); });
    add([] { throw std::bad_alloc(); });
    add([&] { done += 'b'; });
    add([&] { done += '0'; }, false);

    while (queue.m_event.wait(0)) {
        for (QZMVRequestList pass = queue.TakeAll(); QZMVRequestPtr pRequest = pass.PopFront();)
            QZMVThreadProcessRequest(std::move(pRequest));
        done += '|';
    }
    EXPECT_EQ(done, "0ab|c|");
}

TEST(RequestQueue, OfAnyLengthIsDestroyedOnAFlatStack)
{
    QZMVRequestList list;
    for (int i = 0; i < 300'000; ++i)
        list.PushBack(Request(nullptr));
    EXPECT_EQ(list.GetCount(), 300'000u);
}

} // namespace
