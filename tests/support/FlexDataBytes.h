#pragma once

#include "qz/kel/FlexData.h"
#include "support/Packet.h"

// Takes the base library's flex value to and from the bytes that Packet.h writes.
namespace support {

inline qz::kel::FlexData FlexDataFrom(std::string_view packet)
{
    const auto bytes = AsBytes(packet);
    qz::kel::FlexData value;
    value.copyFrom(bytes.data(), bytes.data() + bytes.size());
    return value;
}

inline qz::kel::FlexData FlexDataFrom(const Packet& packet)
{
    return FlexDataFrom(packet.Bytes());
}

inline std::string BytesOf(const qz::kel::FlexData& value)
{
    return AsString({value.begin(), value.getPacketSize()});
}

} // namespace support
