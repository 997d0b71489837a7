// Prints the value at a URL:  read_value file:readings.txt

#include <iostream>

#include <marvane/BundledHost.h>
#include <marvane/Marvane.h>

namespace {

// Tries the readings from the plainest on: a number, a text, then a list whose elements go through
// this function again, so nested arrays print as nested brackets. What fits none of them shows as
// its type.
void Print(IFlexData& value)
{
    double number = 0;
    CHostStr text;
    CQZComPtr<IFlexDataItr> element;
    if (value.GetF64(&number) == S_OK) {
        std::cout << number;
    } else if (value.GetQZStr(&text) == S_OK) {
        std::cout << text.Text();
    } else if (value.GetTotalEltCount() > 0 && value.GetFlexDataItr(element.Out()) == S_OK) {
        std::cout << '[';
        // The iterator stands on the first element from the start, so it prints before the first
        // Next. The comma follows a successful Next, which gives [1, 2, 3] with none at the end.
        for (Print(*element); element->Next(1) == S_OK; Print(*element))
            std::cout << ", ";
        std::cout << ']';
    } else {
        std::cout << "<type 0x" << std::hex << value.GetTopType() << '>';
    }
}

} // namespace

int main(int argc, char** argv)
{
    constexpr std::int32_t kTimeoutMs = 5000;
    QZSetGXClassCreator(MarvaneHostCreateClass);
    CQZComPtr<IMarvane> socket;
    CQZComPtr<IFlexData> value;
    if (argc != 2 || FAILED(QZMVCreateInstance(nullptr, nullptr, socket.Out())) ||
        FAILED(QZMVCKRFlexCreate(value.Out()))) {
        std::cerr << "usage: read_value <URL>\n";
        return 1;
    }

    const CHostStr url(argv[1]);
    std::int32_t timedOut = 0;
    KRMVStatus state{};
    CHostStr status;
    // Fetches the status anew at each call, so it judges the latest operation.
    const auto fine = [&] {
        socket->GetLastStatus(nullptr, &state, nullptr, &status);
        return !timedOut && state != krmvConnectionError;
    };
    socket->SetReadMode(krmvReadQueued);
    socket->SyncConnectTo(&url, krmvRead, 0, kTimeoutMs, &timedOut);
    if (fine())
        socket->SyncRead(kTimeoutMs, &timedOut);
    // Also catches a failed connect: the read was skipped, so the timeout flag is still the
    // connect's.
    if (!fine()) {
        std::cout << status.Text() << '\n';
        return 1;
    }

    socket->GetFlexData(value.Get());
    std::cout.precision(15);
    Print(*value);
    std::cout << '\n';
}
