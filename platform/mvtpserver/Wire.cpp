/*
 * Builds and reads the packets that the server exchanges with its clients. A packet is its own
 * total length, a cluster descriptor with a count, one type packet for each element, and then the
 * data of the elements in the same order, the command first. Encode writes that form from Value
 * pieces. On the way in, WholePacketLength finds where a packet ends, and Decode checks it against
 * kLayouts while a Cursor takes it apart.
 */
#include "mvtpserver/Wire.h"

#include "common/Bytes.h"

#include <algorithm>
#include <vector>

namespace mvtpserver {
namespace {

// The 16-bit underlying type matters: Bytes writes a code in exactly two bytes.
enum Type : std::uint16_t {
    kBool = 0x102,
    kInt32 = 0x300,
    kUInt32 = 0x301,
    kDouble = 0x402,
    kArray = 0x800,
    kCluster = 0x801,
    kText = 0x900,
};

constexpr std::size_t kLengthSize = sizeof(std::uint32_t);

template <class T>
std::string Bytes(T number)
{
    std::string bytes(sizeof number, '\0');
    qz::StoreLE(bytes.data(), number);
    return bytes;
}

std::string Length(std::size_t length)
{
    return Bytes(static_cast<std::uint32_t>(length));
}

// Fills odd data with one zero byte, so that 7 bytes become 8 and 8 stay 8.
std::string Padded(std::string data)
{
    data.resize(data.size() + data.size() % 2);
    return data;
}

// The length counts itself: the two bytes of kInt32 give a packet of 6.
std::string TypePacket(const std::string& descriptor)
{
    return Length(kLengthSize + descriptor.size()) + descriptor;
}

/// Takes pieces off the front of a packet. Once a piece is missing or wrong, it stays bad and gives empty pieces.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : m_rest(bytes) {}

    std::string_view Take(std::size_t count)
    {
        Require(count <= m_rest.size());
        const std::string_view piece = m_rest.substr(0, m_bGood ? count : 0);
        m_rest.remove_prefix(piece.size());
        return piece;
    }

    template <class T>
    T TakeNumber()
    {
        // A number that cannot be read comes back as zero, so Decode may run on and test the
        // cursor at the end.
        const std::string_view bytes = Take(sizeof(T));
        return m_bGood ? qz::LoadLE<T>(bytes.data()) : T();
    }

    void Require(bool condition) { m_bGood = m_bGood && condition; }
    std::size_t Left() const { return m_rest.size(); }
    bool Done() const { return m_bGood && m_rest.empty(); }

private:
    std::string_view m_rest;
    bool m_bGood = true;
};

/// What follows the command, in this order.
struct Layout {
    Command command;
    bool hasPath;
    bool hasValue;
    std::optional<Type> number;
};

constexpr Layout kLayouts[] = {
    {kHello, false, false, kInt32},     {kLogOn, false, false, kInt32},
    {kLogOff, false, false, {}},        {kConnectItem, true, false, kInt32},
    {kDisconnectItem, true, false, {}}, {kSetValue, true, true, {}},
    {kGetValue, true, false, {}},       {kSetValueAcknowledged, true, true, kUInt32},
};

} // namespace

Value Value::Int32(std::int32_t number)
{
    return {Bytes(kInt32), Bytes(number)};
}

Value Value::UInt32(std::uint32_t number)
{
    return {Bytes(kUInt32), Bytes(number)};
}

Value Value::Bool(bool truth)
{
    return {Bytes(kBool), Padded(Bytes(truth))};
}

Value Value::Double(double number)
{
    return {Bytes(kDouble), Bytes(number)};
}

Value Value::Doubles(std::span<const double> numbers)
{
    constexpr std::uint16_t kDimensions = 1;
    // Three doubles give 4 + 3 * 8 = 28 bytes of data.
    return {Bytes(kArray) + Bytes(kDimensions) + TypePacket(Bytes(kDouble)),
            Length(numbers.size()).append(reinterpret_cast<const char*>(numbers.data()), numbers.size_bytes())};
}

Value Value::Text(std::string_view text)
{
    // The length leaves out the padding: "abc" is stored with length 3 in 4 + 3 + 1 = 8 bytes.
    return {Bytes(kText), Padded(Length(text.size()).append(text))};
}

std::string Encode(std::int32_t command, std::initializer_list<Value> elements)
{
    // The leading zero only holds the place of the length, which is filled in once the size is
    // known. Without elements that is 4 + 2 + 2 + 6 + 4 = 18.
    std::string packet = Length(0) + Bytes(kCluster) + Bytes(static_cast<std::uint16_t>(1 + elements.size()));
    packet += TypePacket(Bytes(kInt32));
    for (const Value& element : elements)
        packet += TypePacket(element.descriptor);
    packet += Bytes(command);
    for (const Value& element : elements)
        packet += element.data;
    qz::StoreLE(packet.data(), static_cast<std::uint32_t>(packet.size()));
    return packet;
}

std::optional<std::size_t> WholePacketLength(std::string_view bytes)
{
    // The size is tested first, so that the prefix is not read from fewer than four bytes. Of an
    // 18-byte packet, 17 bytes give nullopt, and 20 give 18.
    if (bytes.size() < kLengthSize || bytes.size() < qz::LoadLE<std::uint32_t>(bytes.data()))
        return std::nullopt;
    return qz::LoadLE<std::uint32_t>(bytes.data());
}

std::optional<Request> Decode(std::string_view packet)
{
    Cursor cursor(packet);
    cursor.Require(cursor.TakeNumber<std::uint32_t>() == packet.size() && packet.size() % 2 == 0);
    cursor.Require(cursor.TakeNumber<Type>() == kCluster);
    // The count has 16 bits, so a false one costs at most 65535 entries.
    std::vector<std::string_view> descriptors(cursor.TakeNumber<std::uint16_t>());
    // A length below 4 wraps round to a huge count, which Take refuses.
    for (std::string_view& descriptor : descriptors)
        descriptor = cursor.Take(cursor.TakeNumber<std::uint32_t>() - kLengthSize);

    Request request{.command = cursor.TakeNumber<std::int32_t>()};
    const Layout* pLayout = std::ranges::find(kLayouts, request.command, &Layout::command);
    // The count must match before the iterator below moves, or it could run past the end.
    // kSetValueAcknowledged needs 1 + 1 + 1 + 1 = 4 descriptors.
    if (pLayout == std::end(kLayouts) ||
        descriptors.size() != 1u + pLayout->hasPath + pLayout->hasValue + pLayout->number.has_value())
        return std::nullopt;

    auto descriptor = descriptors.begin();
    cursor.Require(*descriptor++ == Bytes(kInt32));
    if (pLayout->hasPath) {
        cursor.Require(*descriptor++ == Bytes(kText));
        request.path = cursor.Take(cursor.TakeNumber<std::uint32_t>());
        if (request.path.size() % 2 != 0)
            cursor.Require(cursor.TakeNumber<char>() == 0);
    }
    if (pLayout->hasValue) {
        // Whatever its type, the value is all that lies between the path and the number.
        request.value.descriptor = *descriptor++;
        // With 12 bytes left and a number to come, the value gets 8. With fewer than 4 left the
        // subtraction wraps, and Take fails.
        request.value.data = cursor.Take(cursor.Left() - (pLayout->number ? sizeof request.number : 0));
    }
    if (pLayout->number) {
        cursor.Require(*descriptor == Bytes(*pLayout->number));
        request.number = cursor.TakeNumber<std::uint32_t>();
    }
    // Bytes left over make the packet as invalid as missing ones do.
    return cursor.Done() ? std::optional(std::move(request)) : std::nullopt;
}

} // namespace mvtpserver
