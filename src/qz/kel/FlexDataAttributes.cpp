#include "qz/kel/FlexData.h"
#include "qz/kel/fdWriter.h"

#include <vector>

namespace qz::kel {

using namespace fd;

namespace {

/// Appends the descriptor and the data of a packet, leaving out every kFA_Name element.
void AppendWithoutName(std::vector<std::uint8_t>& out, const std::uint8_t* packet, const std::uint8_t* packetEnd)
{
    const std::uint8_t* element = GetMD(packet, packetEnd);
    for (const std::uint8_t* typeElement = GetTypeFromMD(element, packetEnd); element != typeElement;) {
        const std::uint8_t* next = GetNextElt(element, typeElement);
        if (Peek<std::uint16_t>(element, next) != AttributeWord(kFA_Name))
            out.insert(out.end(), element, next);
        element = next;
    }
    out.insert(out.end(), element, packetEnd);
}

/// The prefix element that holds a value under a name.
std::vector<std::uint8_t> BuildAttribute(const NarrowString& name, const FlexData& value)
{
    const std::uint32_t namePacketSize = StringSerializationSize(name) + kBarePacketSize;
    std::vector<std::uint8_t> element(std::size_t{namePacketSize} + kWordSize + kLengthSize + kWordSize);
    AppendWithoutName(element, value.begin(), value.begin() + value.getPacketSize());

    Writer writer(element.data(), element.data() + element.size());
    writer.put(AttributeWord(kFA_Named), NumericCast<std::uint32_t>(element.size() - kWordSize));
    writer.put(AttributeWord(kFA_Name), namePacketSize, kFD_ASting);
    writer.putString(name);
    return element;
}

} // namespace

const std::uint8_t* FlexData::findAttribute(const NarrowString& name) const
{
    return m_type ? GetAttributeMD(GetMD(m_begin, m_data), name, m_data) : nullptr;
}

void FlexData::setAttribute(const NarrowString& name, const FlexData& value)
{
    if (value.type() == kFD_Illegal)
        Throw(exception::InvalidArgument());
    value.requireRoomBelow(1);
    const std::vector<std::uint8_t> element = BuildAttribute(name, value);
    if (!m_type)
        setVoid();

    const std::uint8_t* old = findAttribute(name);
    const std::int64_t oldSize = old ? GetMDEltSize(old, m_type) : 0;
    std::uint8_t* place = resize(m_begin + (old ? old - m_begin : kLengthSize), std::ssize(element) - oldSize);
    Writer(place, m_type).putBytes(element);
}

void FlexData::deleteAttribute(const NarrowString& name)
{
    if (const std::uint8_t* element = findAttribute(name))
        resize(m_begin + (element - m_begin), -std::int64_t{GetMDEltSize(element, m_type)});
}

FlexData FlexData::getAttribute(const NarrowString& name) const
{
    const std::uint8_t* element = findAttribute(name);
    if (!element)
        Throw(exception::NotFound());

    std::vector<std::uint8_t> packet(kLengthSize);
    AppendWithoutName(packet, element + kWordSize, GetNextElt(element, m_type));
    StoreLE(packet.data(), NumericCast<std::uint32_t>(packet.size()));
    FlexData value;
    value.copyFrom(packet.data(), packet.data() + packet.size());
    return value;
}

bool FlexData::hasAttribute(const NarrowString& name) const
{
    return findAttribute(name) != nullptr;
}

bool FlexData::hasAttributes() const noexcept
{
    return BytesLeft(m_begin, m_type) > kLengthSize;
}

Vector<NarrowString> FlexData::getAttributeNames() const
{
    Vector<NarrowString> names;
    for (const std::uint8_t* element = descriptor().data(); element != m_type; element = GetNextElt(element, m_type)) {
        if (const auto name = GetAttributeName(element, m_type))
            names.push_back(NarrowString(name->data(), name->data() + name->size()));
    }
    return names;
}

} // namespace qz::kel
