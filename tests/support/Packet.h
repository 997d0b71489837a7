#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Writes flex packets by hand. It shares nothing with the library, type codes included, so that a test compares the
// library with the format and not with itself. Bytes are held in a std::string and joined with +.
//
//     Cluster({I32(6), Text("tank"), F64(1.5).With("unit", Text("m"))}).Bytes()
namespace support {

/// The numbers as they lie in a packet, one after another.
template <class... Numbers>
std::string LE(Numbers... numbers)
{
    std::string bytes;
    (bytes.append(reinterpret_cast<const char*>(&numbers), sizeof numbers), ...);
    return bytes;
}

inline std::string Word(unsigned value)
{
    return LE(static_cast<std::uint16_t>(value));
}

inline std::string Count(std::size_t value)
{
    return LE(static_cast<std::uint32_t>(value));
}

inline std::string Padded(std::string bytes)
{
    bytes.resize(bytes.size() + bytes.size() % 2);
    return bytes;
}

/// Puts the length in front, which counts itself.
inline std::string Framed(const std::string& body)
{
    return Count(4 + body.size()) + body;
}

/// The bytes that pairs of hexadecimal digits stand for; blanks are skipped.
inline std::string Hex(std::string_view digits)
{
    std::string bytes;
    for (std::size_t i = 0; (i = digits.find_first_not_of(' ', i)) != digits.npos; i += 2)
        bytes += static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
    return bytes;
}

inline std::span<const std::uint8_t> AsBytes(std::string_view bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

inline std::string AsString(std::span<const std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

/// A value as its two halves, which arrays and clusters keep apart.
struct Packet {
    std::string descriptor;
    std::string data; ///< Without its padding.

    std::string Bytes() const { return Framed(descriptor + Padded(data)); }
    std::string TypeOnly() const { return Framed(descriptor); }

    /// With one more attribute element, in front of the others.
    Packet WithId(unsigned id, const Packet& value) const
    {
        return {Word(0x4000 + id) + value.Bytes() + descriptor, data};
    }

    /// As an attribute of that name holds it.
    Packet Named(std::string_view name) const
    {
        return WithId(3, {Word(0x900), Count(name.size()) + std::string(name)});
    }

    /// With one more named attribute, in front of the others.
    Packet With(std::string_view name, const Packet& value) const { return WithId(2, value.Named(name)); }
};

/// A value of a one-word type whose data are these numbers.
template <class... Numbers>
Packet Scalar(unsigned type, Numbers... numbers)
{
    return {Word(type), LE(numbers...)};
}

inline Packet Void()
{
    return Scalar(0x001);
}

inline Packet Empty()
{
    return Scalar(0x305, 0);
}

inline Packet Bool(bool value)
{
    return Scalar(0x102, value);
}

inline Packet I8(std::int8_t value)
{
    return Scalar(0x100, value);
}

inline Packet I16(std::int16_t value)
{
    return Scalar(0x200, value);
}

inline Packet I32(std::int32_t value)
{
    return Scalar(0x300, value);
}

inline Packet U32(std::uint32_t value)
{
    return Scalar(0x301, value);
}

inline Packet F64(double value)
{
    return Scalar(0x402, value);
}

inline Packet Time(std::int64_t seconds, std::uint64_t fraction)
{
    return Scalar(0x504, fraction, seconds);
}

inline Packet Text(std::string_view text, unsigned type = 0x900)
{
    return {Word(type), Count(text.size()) + std::string(text)};
}

inline Packet Blob(std::string_view bytes)
{
    return Text(bytes, 0x901);
}

inline Packet WideText(std::u16string_view units)
{
    Packet text{Word(0xA00), Count(units.size())};
    for (const char16_t unit : units)
        text.data += Word(unit);
    return text;
}

/// A value that holds another as a whole packet.
inline Packet Flex(const Packet& nested)
{
    return {Word(0x902), nested.Bytes()};
}

inline Packet Cluster(const std::vector<Packet>& elements)
{
    Packet cluster{Word(0x801) + Word(static_cast<unsigned>(elements.size())), {}};
    for (const Packet& element : elements) {
        cluster.descriptor += element.TypeOnly();
        cluster.data += Padded(element.data);
    }
    return cluster;
}

/// An array with the element type of the model. The dimensions need not agree with the elements.
inline Packet ArrayOf(const Packet& model, const std::vector<std::int32_t>& dims, const std::vector<Packet>& elements)
{
    Packet array{Word(0x800) + Word(static_cast<unsigned>(dims.size())) + model.TypeOnly(), {}};
    for (const std::int32_t size : dims)
        array.data += LE(size);
    for (const Packet& element : elements)
        array.data += element.data.size() == 1 ? element.data : Padded(element.data);
    return array;
}

/// One dimension, of at least one element.
inline Packet Array(const std::vector<Packet>& elements)
{
    return ArrayOf(elements.at(0), {static_cast<std::int32_t>(elements.size())}, elements);
}

/// An array of numbers; of one dimension unless more are given.
template <class Number>
Packet ScalarArray(unsigned type, const std::vector<Number>& numbers, std::vector<std::int32_t> dims = {})
{
    if (dims.empty())
        dims = {static_cast<std::int32_t>(numbers.size())};
    Packet array = ArrayOf(Scalar(type), dims, {});
    array.data.append(reinterpret_cast<const char*>(numbers.data()), numbers.size() * sizeof(Number));
    return array;
}

} // namespace support
