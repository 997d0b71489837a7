#include "marvane/AsyncSocket.h"

#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qznetcon/ClassCreator.h"

#include <thread>

#include <gmock/gmock.h>

namespace {

using testing::_;
using testing::Return;

std::uint32_t CountOf(IUnknown* pObject)
{
    pObject->AddRef();
    return pObject->Release();
}

template <class I>
struct CMock : CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, I {
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CMock, I>(); }
    virtual ~CMock() = default;
};

struct CHostSocket : CMock<IQZAsyncSocket> {
    HRESULT Connect(IQZAsyncSocketCallback* pCallback, const IQZStr*, const IQZStr* pRemote, std::int32_t) override
    {
        pEvents = pCallback;
        remote.Assign(pRemote);
        return E_GXINPROGRESS;
    }
    HRESULT GetActualSrcAddr(IQZStr* pAddress) override { return CQZStr("actual").AssignTo(pAddress); }
    HRESULT GetSrcAddr(IQZStr* pAddress) override { return CQZStr("source").AssignTo(pAddress); }
    HRESULT GetDstAddr(IQZStr* pAddress) override { return remote.AssignTo(pAddress); }
    HRESULT Listen() override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return S_FALSE; }
    HRESULT Read(void*, std::int32_t capacity, std::int32_t*) override { return capacity; }
    HRESULT Write(const void*, std::int32_t count, std::int32_t) override { return count; }
    HRESULT GetStatus() override { return static_cast<HRESULT>(CountOf(this)); }

    CQZComPtr<IQZAsyncSocketCallback> pEvents;
    CQZStr remote;
};

struct CClient : CMock<IQZAsyncSocketCallback> {
    MOCK_METHOD(HRESULT, OnConnect, (HRESULT), (override));
    MOCK_METHOD(HRESULT, OnAccept, (HRESULT), (override));
    MOCK_METHOD(HRESULT, OnReceive, (HRESULT), (override));
    MOCK_METHOD(HRESULT, OnWrite, (HRESULT), (override));
    MOCK_METHOD(HRESULT, OnDisconnect, (HRESULT), (override));
};

class AsyncSocket : public testing::Test {
protected:
    void SetUp() override
    {
        QZSetGXClassCreator([](std::int32_t) -> IUnknown* {
            gm_pHost = QZMakeObject<CHostSocket>();
            return CQZComPtr(gm_pHost).Detach();
        });
        ASSERT_EQ(QZCoCreateObject(kClassAsyncSocket, m_pSocket), S_OK);
    }

    void TearDown() override { gm_pHost.Reset(); }

    HRESULT Connect() { return m_pSocket->Connect(m_pClient.Get(), nullptr, CQZStr("peer:1"), kNoTimeout); }

    static inline CQZComPtr<CHostSocket> gm_pHost;
    CQZComPtr<CClient> m_pClient = QZMakeObject<CClient>();
    CQZComPtr<IQZAsyncSocket> m_pSocket;
};

TEST_F(AsyncSocket, ForwardsOperationsAndEventsWhileConnected)
{
    EXPECT_FALSE(m_pSocket.As<IQZAsyncSocketCallback>());
    ASSERT_EQ(Connect(), E_GXINPROGRESS);

    CQZStr address;
    EXPECT_EQ(m_pSocket->GetDstAddr(address), S_OK);
    EXPECT_EQ(address.View(), "peer:1");
    EXPECT_EQ(m_pSocket->Read(nullptr, 7, nullptr), 7);
    EXPECT_EQ(m_pSocket->Write(nullptr, 9, kNoTimeout), 9);

    EXPECT_CALL(*m_pClient, OnConnect(S_OK)).WillOnce(Return(1));
    EXPECT_CALL(*m_pClient, OnWrite(E_FAIL)).WillOnce(Return(2));
    EXPECT_EQ(gm_pHost->pEvents->OnConnect(S_OK), 1);
    EXPECT_EQ(gm_pHost->pEvents->OnWrite(E_FAIL), 2);

    EXPECT_EQ(m_pSocket->Disconnect(), S_FALSE);
    EXPECT_EQ(CountOf(m_pClient.Get()), 1u);
    EXPECT_EQ(gm_pHost->pEvents->OnReceive(S_OK), E_FAIL);
    EXPECT_EQ(m_pSocket->Read(nullptr, 7, nullptr), E_FAIL);
    EXPECT_EQ(m_pSocket->GetSrcAddr(address), E_FAIL);
    EXPECT_TRUE(address.IsEmpty());
}

TEST_F(AsyncSocket, ConnectingAgainLetsTheFirstHostSocketGo)
{
    Connect();
    const auto pFirst = gm_pHost;
    Connect();
    EXPECT_EQ(CountOf(pFirst.Get()), 1u);
    EXPECT_EQ(CountOf(gm_pHost.Get()), 2u);
}

TEST_F(AsyncSocket, TakesNoFurtherReferenceOfTheHostsToCallIt)
{
    Connect();
    const auto countDuringCall = static_cast<std::uint32_t>(m_pSocket->GetStatus());
    EXPECT_EQ(countDuringCall, CountOf(gm_pHost.Get()));
}

TEST_F(AsyncSocket, MayGoDuringAnEvent)
{
    Connect();
    EXPECT_CALL(*m_pClient, OnReceive(_)).WillOnce([&](HRESULT) {
        std::jthread([&] { m_pSocket.Reset(); }).join();
        return S_OK;
    });
    EXPECT_EQ(gm_pHost->pEvents->OnReceive(S_OK), S_OK);
    EXPECT_EQ(gm_pHost->pEvents->OnReceive(S_OK), E_FAIL);
    EXPECT_EQ(CountOf(m_pClient.Get()), 1u);
}

TEST_F(AsyncSocket, DisconnectMayRaceWithEvents)
{
    EXPECT_CALL(*m_pClient, OnReceive(_)).WillRepeatedly(Return(S_OK));
    for (int round = 0; round < 50; ++round) {
        Connect();
        std::jthread events([pEvents = gm_pHost->pEvents] {
            for (int i = 0; i < 20; ++i)
                pEvents->OnReceive(S_OK);
        });
        m_pSocket->Disconnect();
    }
    EXPECT_EQ(CountOf(m_pClient.Get()), 1u);
}

TEST_F(AsyncSocket, TheClassCreatorTellsItsRefusalsApart)
{
    CQZHostPtr<IUnknown> pObject;
    DisableGXSocketProvider();
    EXPECT_EQ(Connect(), E_FAIL);
    EXPECT_EQ(CountOf(m_pClient.Get()), 1u);
    EXPECT_EQ(QZCreateGXClass(kGXThreadProvider, pObject), S_OK);
    EnableGXSocketProvider();

    QZSetGXClassCreator([](std::int32_t) -> IUnknown* { return nullptr; });
    EXPECT_EQ(QZCreateGXClass(kGXAsyncSocket, pObject), E_FAIL);
    EXPECT_EQ(QZCreateGXClass(kGXThreadProvider, pObject), MakeHResult(0x80000002));

    QZSetGXClassCreator(nullptr);
    EXPECT_FALSE(GXConnected());
    EXPECT_EQ(QZCreateGXClass(kGXThreadProvider, pObject), MakeHResult(0x80000001));
}

} // namespace
