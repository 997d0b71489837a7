#pragma once

#include "flexdata/KRFlex.h"
#include "qzcom/qzcore/qzstr.h"
#include "support/HostBytes.h"
#include "support/Packet.h"

#include <string>

#include <gtest/gtest.h>

// Takes the flex component to and from the bytes that Packet.h writes.
namespace support {

inline CQZComPtr<CKRFlex> ValueOf(const Packet& packet)
{
    CQZComPtr<CKRFlex> pValue = CKRFlex::Create();
    EXPECT_EQ(pValue->SetPacket(AsBytes(packet.Bytes())), S_OK);
    return pValue;
}

/// Empty when the object holds no value.
inline std::string PacketOf(const IFlexData& value)
{
    HostBlob packet;
    value.GetFlexDataStr(&packet);
    return packet.bytes;
}

inline CQZComPtr<CKRFlex> ElementOf(CKRFlex& parent, std::int32_t index = 0)
{
    CQZComPtr<IFlexDataItr> pItr;
    EXPECT_EQ(parent.GetFlexDataItr(pItr.Out()), S_OK);
    EXPECT_EQ(pItr->Next(index), S_OK);
    return CKRFlex::FromInterface(pItr.Get());
}

inline CQZComPtr<CKRFlex> AttributeOf(CKRFlex& parent, const char* pszName)
{
    CQZComPtr<IFlexData> pAttribute;
    EXPECT_EQ(parent.GetAttribute(CQZStr(pszName), pAttribute.Out()), S_OK);
    return CKRFlex::FromInterface(pAttribute.Get());
}

/// A value that spans so many levels, each but the last made by the function.
template <class Wrap>
Packet Nested(std::int32_t levels, Wrap wrap)
{
    Packet packet = I32(1);
    while (--levels > 0)
        packet = wrap(packet);
    return packet;
}

} // namespace support
