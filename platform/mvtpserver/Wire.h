#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

/// MVTP as a server sees it. None of this is shared with the library, so that each side is a check on the other's
/// bytes.
namespace mvtpserver {

inline constexpr std::uint16_t kPort = 3015;

enum Command : std::int32_t {
    kHello = 1,
    kLogOn = 2,
    kLogOff = 3,
    kConnectItem = 4,
    kDisconnectItem = 5,
    kSetValue = 6,
    kGetValue = 7,
    kLoggedOn = 9,
    kItemConnected = 12,
    kSetValueAcknowledged = 13,
    kSetValueReply = 14,
    kKeepAlive = 100, ///< Any code that a client ignores would do.
};

/// One element of a message: a typed value as it lies in a cluster. The server never looks inside an item's value.
struct Value {
    static Value Int32(std::int32_t number);
    static Value UInt32(std::uint32_t number);
    static Value Bool(bool truth);
    static Value Double(double number);
    static Value Doubles(std::span<const double> numbers);
    static Value Text(std::string_view text);

    friend bool operator==(const Value&, const Value&) = default;

    std::string descriptor;
    std::string data; ///< Padded to an even length.
};

/// The bytes of one message.
std::string Encode(std::int32_t command, std::initializer_list<Value> elements = {});

/// A message from a client. Members that its command lacks stay empty.
struct Request {
    friend bool operator==(const Request&, const Request&) = default;

    std::int32_t command = 0;
    std::string path = {};
    std::uint32_t number = 0; ///< The version, the access mode or the write's id.
    Value value = {};
};

/// The length of the packet that the bytes begin with, once all of it is there.
std::optional<std::size_t> WholePacketLength(std::string_view bytes);

/// Nothing unless the packet is, to the byte, one of the messages that a client may send.
std::optional<Request> Decode(std::string_view packet);

} // namespace mvtpserver
