#include "flexdata/FlexPacket.h"
#include "qzcom/qzcore/Trace.h"

#include <algorithm>

namespace {

struct Label {
    std::uint16_t type;
    const char* pszText;
};

/// The types whose values the picture does not show.
constexpr Label kLabels[] = {
    {kFD_Illegal, "<B[kFD_Illegal]>"},
    {kFD_Void, "<B[kFD_Void]>"},
    {kFD_Empty, "<B[kFD_Empty]"},
    {kFD_Null, "<B[kFD_Null]"},
    {kFD_I8, "<B[kFD_I8]|?\?>"},
    {kFD_UI8, "<B[kFD_UI8]|?\?>"},
    {kFD_R8, "<B[kFD_R8]|?\?>"},
    {kFD_C4, "<B[kFD_C4]|?\?>"},
    {0x500, "<B[kFD_C4]|?\?>"},
    {kFD_C8, "<B[kFD_C4]|?\?>"},
    {0x502, "<B[kFD_C4]|?\?>"},
    {kFD_C16, "<B[kFD_C4]|?\?>"},
    {kFD_Array, "<B[kFD_Array]"},
    {kFD_Flex, "<B[kFD_Flex]"},
    {kFD_FixedPoint, "<B[kFD_FixedPoint]>"},
    {kFD_FixedPointEx, "<B[kFD_FixedPointEx]>"},
};

template <class T>
void DumpInteger(const char* pszType, const std::uint8_t* pData)
{
    QZTrace("<B[%s]|%ld>", pszType, static_cast<long>(qz::LoadLE<T>(pData)));
}

void DumpString(const char* pszType, const std::uint8_t* pData)
{
    QZTrace("<B[%s]|\"%.*s\">", pszType, qz::LoadLE<std::int32_t>(pData),
            reinterpret_cast<const char*>(pData + kFDLengthSize));
}

void DumpCluster(const std::uint8_t* pBase, const std::uint8_t* pData, std::int32_t indent)
{
    const std::int32_t count = FTSGetCount(pBase);
    QZTrace("<B[kFD_Cluster]");
    QZTrace("<[%ld]", static_cast<long>(count));
    if (count > 0)
        QZTrace("\n");
    const PFLEXDATA_t* pElt = FTSGetFirstEltFD(pBase);
    for (std::int32_t i = 0; i < count; ++i, pElt += FDGetLength(pElt)) {
        FDDumpPacket(pElt, pData, indent + 1);
        pData += FDPadded(FDGetDataSize(pElt, pData));
    }
    QZTrace(">");
}

void DumpValue(const std::uint8_t* pBase, const std::uint8_t* pData, std::int32_t indent)
{
    const FLEXTYPE type = FTSGetType(pBase);
    switch (type) {
    case kFD_I1:
        return DumpInteger<std::int8_t>("kFD_I1", pData);
    case kFD_UI1:
        return DumpInteger<std::uint8_t>("kFD_UI1", pData);
    case kFD_I2:
        return DumpInteger<std::int16_t>("kFD_I2", pData);
    case kFD_UI2:
        return DumpInteger<std::uint16_t>("kFD_UI2", pData);
    case kFD_I4:
        return DumpInteger<std::int32_t>("kFD_I4", pData);
    case kFD_UI4:
        return DumpInteger<std::uint32_t>("kFD_UI4", pData);
    case kFD_Bool:
        return QZTrace("<B[kFD_Bool]|%s>", *pData ? "T" : "F");
    case kFD_R4:
        return QZTrace("<B[kFD_R4]|%g>", static_cast<double>(qz::LoadLE<float>(pData)));
    case kFD_Color:
        return QZTrace("<B[kFD_Color]|%lx>", static_cast<unsigned long>(qz::LoadLE<std::uint32_t>(pData)));
    case kFD_ASting:
        return DumpString("kFD_ASting", pData);
    case kFD_UString:
        return DumpString("kFD_UString", pData);
    case kFD_Cluster:
        return DumpCluster(pBase, pData, indent);
    default:
        if (const Label* pLabel = std::ranges::find(kLabels, std::uint16_t{type}, &Label::type);
            pLabel != std::end(kLabels))
            QZTrace("%s", pLabel->pszText);
    }
}

} // namespace

void FDDumpPacket(const PFLEXDATA_t* pPacket, const void* pData, std::int32_t indent)
{
    for (std::int32_t i = 0; i < indent; ++i)
        QZTrace("    ");
    QZTrace("<FD[%ld]", static_cast<long>(FDGetLength(pPacket)));

    const std::uint8_t* pElement = FDGetFTS(pPacket);
    for (; FTSGetClass(pElement) != kFTSBaseClass; pElement = FTSGetNextElt(pElement)) {
        if (FTSGetClass(pElement) == kFTSFlagClass) {
            QZTrace("<R[%lx]>", static_cast<unsigned long>(FTSGetWord(pElement)));
        } else {
            QZTrace("<A[%ld", static_cast<long>(FTSGetWord(pElement) & kFTSCodeMask));
            FDDumpPacket(pElement + kFTSWordSize, nullptr, 0);
            QZTrace(">");
        }
    }
    DumpValue(pElement, pData ? static_cast<const std::uint8_t*>(pData) : FDGetDataPtr(pPacket), indent);
    QZTrace(">\n");
}
