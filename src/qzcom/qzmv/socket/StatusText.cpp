#include "qzcom/qzmv/socket/StatusText.h"

#include "common/Ascii.h"
#include "qzcom/qzmv/Report.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept
{
    return qz::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::int32_t LeadingNumber(std::string_view text) noexcept
{
    std::array<char, 32> terminated{};
    text.copy(terminated.data(), terminated.size() - 1);
    return static_cast<std::int32_t>(std::strtol(terminated.data(), nullptr, 10));
}

std::string_view PrefixOf(KRMVStatus state) noexcept
{
    switch (state) {
    case krmvUnconnected:
        return "Unconnected.";
    case krmvActive:
        return "Active:";
    case krmvIdle:
        return "Idle: ";
    case krmvConnectionError:
        return "Error: ";
    case krmvConnecting:
        return "Connecting: ";
    }
    return "";
}

} // namespace

WriteProgress ParseWriteProgress(std::string_view message) noexcept
{
    if (StartsWithNoCase(message, kWriteAck))
        return {WriteProgress::Ack, LeadingNumber(message.substr(kWriteAck.size()))};
    if (StartsWithNoCase(message, kWriteEnd))
        return {WriteProgress::End, LeadingNumber(message.substr(kWriteEnd.size()))};
    return {};
}

CQZStr StatusText(KRMVStatus state, HRESULT hr, std::string_view message)
{
    std::string text(PrefixOf(state));
    text += message;
    if (FAILED(hr)) {
        if (const CQZStr failure = QZMsgByHR(hr); !failure.IsEmpty())
            text.append(": ").append(failure.View());
    }
    return text;
}
