// demo <server host> <data file>
//
// One socket writes readings to an item of an MVTP server, and another subscribes to it and prints them. The last
// reading is then saved to a data file and read back. Last, the host and a socket publish to an item of a
// publish-subscribe session. It ends with 0 only if every value arrived.

#include "marvane/BundledHost.h"
#include "marvane/HalvexSession.h"
#include "marvane/Marvane.h"

#include <future>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

constexpr std::int32_t kTimeoutMs = 5000;
constexpr double kReadings[] = {20.5, 21.25, 22.0, 21.75, 23.5};

void Require(HRESULT hr, const char* pszWhat)
{
    if (FAILED(hr))
        throw std::runtime_error(std::string("cannot ") + pszWhat);
}

/// The callback through which sockets get the host's publish-subscribe session. It outlives them, and is not counted.
class CSessionHost final : public IMarvaneCallback {
public:
    CSessionHost() { Require(HalvexCreateLocalSession(m_pSession.Out()), "create a session"); }

    IHalvexLocalSession& Session() const { return *m_pSession; }

    HRESULT GetUserSession(const IQZStr*, const IQZStr*, IUnknown** ppSession) override
    {
        *ppSession = CQZComPtr(m_pSession).Detach();
        return S_OK;
    }

    HRESULT OnDataUpdated(void*, const IFlexData*) override { return S_OK; }
    HRESULT OnStatusUpdated(void*, KRMVStatus, HRESULT, const IQZStr*) override { return S_OK; }
    HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }

private:
    CQZComPtr<IHalvexLocalSession> m_pSession;
};

/// A socket that is driven synchronously, so it needs a callback only for a session. Any failure throws, with the
/// status text.
class CSocket {
public:
    CSocket(const std::string& url, KRMVAccessModes mode, IMarvaneCallback* pCallback = nullptr) : m_url(url)
    {
        Require(QZMVCreateInstance(pCallback, nullptr, m_pSocket.Out()), "create a socket");
        Require(QZMVCKRFlexCreate(m_pValue.Out()), "create a value");
        m_pSocket->SetReadMode(krmvReadQueued);

        std::int32_t timedOut = 0;
        m_pSocket->SyncConnectTo(&m_url, mode, 0, kTimeoutMs, &timedOut);
        Check(timedOut);
    }

    /// Returns when the value has been accepted.
    void Write(double number)
    {
        std::int32_t timedOut = 0;
        m_pValue->SetF64(number);
        m_pSocket->SyncWrite(m_pValue.Get(), kTimeoutMs, &timedOut);
        Check(timedOut);
    }

    /// Waits for the next value, which must be the one that was written.
    double Read(double written)
    {
        std::int32_t timedOut = 0;
        m_pSocket->SyncRead(kTimeoutMs, &timedOut);
        Check(timedOut);

        double number = 0;
        m_pSocket->GetFlexData(m_pValue.Get());
        if (FAILED(m_pValue->GetF64(&number)) || number != written)
            throw std::runtime_error(m_url.Text() + ": another value came than was written");
        return number;
    }

    /// A numeric attribute of the value that was read last.
    std::uint64_t Attribute(const char* pszName) const
    {
        const CHostStr name(pszName);
        CQZComPtr<IFlexData> pAttribute;
        std::uint64_t number = 0;
        Require(m_pValue->GetAttribute(&name, pAttribute.Out()), "get an attribute");
        Require(pAttribute->GetUI64(&number), "read an attribute");
        return number;
    }

private:
    void Check(std::int32_t timedOut)
    {
        KRMVStatus state{};
        CHostStr text;
        m_pSocket->GetLastStatus(nullptr, &state, nullptr, &text);
        if (timedOut || state == krmvConnectionError)
            throw std::runtime_error(m_url.Text() + ": " + (timedOut ? "timed out after " : "") + text.Text());
    }

    CHostStr m_url;
    CQZComPtr<IMarvane> m_pSocket;
    CQZComPtr<IFlexData> m_pValue;
};

void RunServerAndFile(const std::string& itemUrl, const std::string& fileUrl)
{
    // Sockets that are connected on one thread share a link, on which a written value comes back without the server.
    // With a link of its own, the subscriber gets its values over the network.
    CSocket subscriber =
        std::async(std::launch::async, [&] { return CSocket(itemUrl, krmvRead | krmvAutoUpdate); }).get();
    CSocket writer(itemUrl, krmvWrite);

    double last = 0;
    for (const double reading : kReadings) {
        writer.Write(reading);
        last = subscriber.Read(reading);
        std::cout << itemUrl << " = " << last << '\n';
    }

    CSocket(fileUrl, krmvWrite).Write(last);
    const double saved = CSocket(fileUrl, krmvRead).Read(last);
    std::cout << fileUrl << " = " << saved << '\n';
}

void RunPublishSubscribe()
{
    constexpr const wchar_t* kItem = L"plant/boiler/level";
    const std::string url = "halvex://plant/boiler/level";

    CSessionHost host;
    Require(host.Session().DefineItem(kItem, kHalvexReadWrite, kHalvexNumeric), "define an item");
    CSocket subscriber(url, krmvRead | krmvAutoUpdate, &host);
    const auto show = [&](double sent) {
        const double level = subscriber.Read(sent);
        std::cout << url << " = " << level << " (quality " << subscriber.Attribute("Quality") << ")\n";
    };

    // Only with this option does the stack confirm a write.
    CSocket(url + "?sync=true", krmvWrite, &host).Write(0.75);
    show(0.75);

    CQZComPtr<IFlexData> pLevel;
    Require(QZMVCKRFlexCreate(pLevel.Out()), "create a value");
    pLevel->SetF64(0.5);
    Require(host.Session().Publish(kItem, {.pValue = pLevel.Get(), .quality = 2}), "publish");
    show(0.5);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: demo <server host> <data file>\n";
        return 2;
    }
    QZSetGXClassCreator(MarvaneHostCreateClass);
    try {
        RunServerAndFile(std::string("mvtp://") + argv[1] + "/plant/temperature", std::string("file:") + argv[2]);
        RunPublishSubscribe();
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
}
