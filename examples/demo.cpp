// demo <server host> <data file>
//
// One socket writes readings to an item of an MVTP server, and another subscribes to it and prints them. The last
// reading is then saved to a data file and read back. It ends with 0 only if every value arrived.

#include "marvane/BundledHost.h"
#include "marvane/Marvane.h"

#include <future>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

constexpr std::int32_t kTimeoutMs = 5000;
constexpr double kReadings[] = {20.5, 21.25, 22.0, 21.75, 23.5};

/// A socket that is driven synchronously, so it needs no callback. Any failure throws, with the status text.
class CSocket {
public:
    CSocket(const std::string& url, KRMVAccessModes mode) : m_url(url)
    {
        if (FAILED(QZMVCreateInstance(nullptr, nullptr, m_pSocket.Out())) || FAILED(QZMVCKRFlexCreate(m_pValue.Out())))
            throw std::bad_alloc();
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

void Run(const std::string& itemUrl, const std::string& fileUrl)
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: demo <server host> <data file>\n";
        return 2;
    }
    QZSetGXClassCreator(MarvaneHostCreateClass);
    try {
        Run(std::string("mvtp://") + argv[1] + "/plant/temperature", std::string("file:") + argv[2]);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
}
