#pragma once

#include "marvane/AsyncSocket.h"
#include "marvane/BundledHost.h"
#include "qzcom/qzcore/qzcomimpl.h"

#include <functional>
#include <string>
#include <string_view>

namespace support {

/// A host's socket without a network: its user raises its events and supplies its bytes, all from one thread.
class FakeSocket : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IQZAsyncSocket {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<FakeSocket, IQZAsyncSocket>(); }
    virtual ~FakeSocket() = default;

    /// The class creator that gives these, and the bundled host's threads.
    static IUnknown* CreateClass(std::int32_t kind)
    {
        if (kind != kGXAsyncSocket)
            return MarvaneHostCreateClass(kind);
        Latest() = QZMakeObject<FakeSocket>();
        return CQZComPtr(Latest()).Detach();
    }

    /// The socket that was made last.
    static CQZComPtr<FakeSocket>& Latest()
    {
        static CQZComPtr<FakeSocket> latest;
        return latest;
    }

    void Arrive(std::string_view bytes)
    {
        m_unread += bytes;
        events->OnReceive(S_OK);
    }

    HRESULT Connect(IQZAsyncSocketCallback* pCallback, const IQZStr*, const IQZStr* pRemote, std::int32_t) override
    {
        events = pCallback;
        remote = CHostStr::View(*pRemote);
        return E_GXINPROGRESS;
    }

    HRESULT Disconnect() override
    {
        disconnected = true;
        return events->OnDisconnect(S_OK);
    }

    HRESULT Read(void* pBuffer, std::int32_t capacity, std::int32_t* pCount) override
    {
        *pCount = static_cast<std::int32_t>(m_unread.copy(static_cast<char*>(pBuffer), capacity));
        m_unread.erase(0, *pCount);
        return S_OK;
    }

    HRESULT Write(const void* pData, std::int32_t count, std::int32_t) override
    {
        return onWrite({static_cast<const char*>(pData), static_cast<std::size_t>(count)});
    }

    HRESULT GetActualSrcAddr(IQZStr*) override { return E_NOTIMPL; }
    HRESULT GetSrcAddr(IQZStr*) override { return E_NOTIMPL; }
    HRESULT GetDstAddr(IQZStr*) override { return E_NOTIMPL; }
    HRESULT Listen() override { return E_NOTIMPL; }
    HRESULT GetStatus() override { return E_NOTIMPL; }

    CQZComPtr<IQZAsyncSocketCallback> events; ///< Kept after Disconnect, so that a late event can be raised.
    std::string remote;
    bool disconnected = false;
    std::function<HRESULT(std::string_view)> onWrite = [](std::string_view) { return S_OK; };

private:
    std::string m_unread;
};

} // namespace support
