#pragma once

#include "marvane/Marvane.h"
#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qzmv/CookieJar.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"

// What all "mvtp" sockets of the process share. The jars are never destroyed.

class CMV_MVTPProtocol;
class CMVTPConnection;
class CMVTPConnectionItem;

/// The server connections by host, and the thread-local ones by host and thread. None ever leaves, so a plain pointer
/// to a connection stays good. Its lock is the engine mutex.
class CMVTPConnectionCookieJar : public CQZMVCookieJar<CQZStr, CMVTPConnection*> {
public:
    CQZMutex* GetMtx() override;

    /// The item of that path on the connection to that host. Either is made if it is not there.
    CQZComPtr<CMVTPConnectionItem> SetUpConnection(const CQZStr& host, const CQZStr& path, bool bThreadLocal);

    /// Gives up on servers that have fallen silent, and on writes that they have not answered.
    void CheckHeardFromServer();
};

/// The inner sockets by URL, the shared and the thread-local ones apart. None ever leaves. Each operation takes the
/// socket lock, which the caller must also hold for as long as it uses a socket.
class CMVTPSocketCookieJar : public CQZMVCookieJar<CQZStr, IMarvane*> {
public:
    /// Null when there is none.
    IMarvane* Lookup(const CQZStr& url, bool bThreadLocal);
    void Add(const CQZStr& url, IMarvane* pSocket, bool bThreadLocal);

    /// The socket of that URL, made if it is not there, which from now on reports to the connection with the cookie.
    HRESULT SetUpSocket(const CQZStr& url, CMVTPConnection& connection, void* pCookie, bool bThreadLocal,
                        IMarvane** ppSocket) noexcept;

private:
    Map& MapOf(bool bThreadLocal) noexcept { return bThreadLocal ? m_mapThreadLocal : m_map; }

    // Guarded by the engine mutex.
    Map m_mapThreadLocal;
};

/// The handlers that are attached to an item. They come and go under the engine mutex.
using CMVTPProtocolCookieJar = CQZMVCookieJar<MVTPCookie, CMV_MVTPProtocol*>;

CMVTPConnectionCookieJar& MVTPConnectionCookieJar() noexcept;
CMVTPSocketCookieJar& MVTPSocketCookieJar() noexcept;
CMVTPProtocolCookieJar& MVTPProtocolCookieJar() noexcept;
