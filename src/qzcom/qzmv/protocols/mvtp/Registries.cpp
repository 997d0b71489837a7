#include "qzcom/qzmv/protocols/mvtp/Registries.h"

#include "common/NoDestructor.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/mvtp/Connection.h"
#include "qzcom/qzmv/protocols/mvtp/Item.h"
#include "qzcom/qzmv/socket/Marvane.h"

CMVTPConnectionCookieJar& MVTPConnectionCookieJar() noexcept
{
    static qz::NoDestructor<CMVTPConnectionCookieJar> g_MVTPConnectionCookieJar;
    return *g_MVTPConnectionCookieJar;
}

CMVTPSocketCookieJar& MVTPSocketCookieJar() noexcept
{
    static qz::NoDestructor<CMVTPSocketCookieJar> g_MVTPSocketCookieJar;
    return *g_MVTPSocketCookieJar;
}

CMVTPProtocolCookieJar& MVTPProtocolCookieJar() noexcept
{
    static qz::NoDestructor<CMVTPProtocolCookieJar> g_MVTPProtocolCookieJar;
    return *g_MVTPProtocolCookieJar;
}

CQZMutex* CMVTPConnectionCookieJar::GetMtx()
{
    return &g_qzmvMutex;
}

CQZComPtr<CMVTPConnectionItem> CMVTPConnectionCookieJar::SetUpConnection(const CQZStr& host, const CQZStr& path,
                                                                         bool bThreadLocal)
{
    const CQZAutoLock lock(GetMtx());
    CQZStr key = host;
    if (bThreadLocal)
        key.Format("%s[t:%lx]", host.CStr(), QZGetThreadId());

    CMVTPConnection* pConnection = nullptr;
    if (!Lookup(key, pConnection)) {
        auto pCreated = QZMakeObject<CMVTPConnection>();
        pCreated->Init(host, bThreadLocal, QZGetThreadId());
        Add(key, pCreated.Get());
        pConnection = pCreated.Detach();
    }
    return pConnection->LookupCreateItem(path);
}

void CMVTPConnectionCookieJar::CheckHeardFromServer()
{
    const CQZAutoLock lock(GetMtx());
    for (const auto& [key, pConnection] : m_map) {
        pConnection->ExpireWrites();
        pConnection->CheckForSilence();
    }
}

IMarvane* CMVTPSocketCookieJar::Lookup(const CQZStr& url, bool bThreadLocal)
{
    const CQZAutoLock lock(MVTPGetSocketCookieJarMutex(bThreadLocal));
    const auto it = MapOf(bThreadLocal).find(url);
    return it == MapOf(bThreadLocal).end() ? nullptr : it->second;
}

void CMVTPSocketCookieJar::Add(const CQZStr& url, IMarvane* pSocket, bool bThreadLocal)
{
    const CQZAutoLock lock(MVTPGetSocketCookieJarMutex(bThreadLocal));
    MapOf(bThreadLocal).insert_or_assign(url, pSocket);
}

HRESULT CMVTPSocketCookieJar::SetUpSocket(const CQZStr& url, CMVTPConnection& connection, void* pCookie,
                                          bool bThreadLocal, IMarvane** ppSocket) noexcept
{
    return QZGuarded([&] {
        const CQZAutoLock lock(MVTPGetSocketCookieJarMutex(bThreadLocal));
        *ppSocket = Lookup(url, bThreadLocal);
        if (!*ppSocket) {
            CQZComPtr<IMarvane> pCreated;
            if (FAILED(QZCoCreateObject(kClassMarvane, pCreated)))
                return E_OUTOFMEMORY;
            static_cast<CMarvane&>(*pCreated).KeepNoValues();
            Add(url, pCreated.Get(), bThreadLocal);
            *ppSocket = pCreated.Detach();
        }
        return (*ppSocket)->SetCallback(pCookie, &connection);
    });
}
