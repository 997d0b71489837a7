#include "flexdata/FlexPacket.h"

#include "common/Ascii.h"
#include "flexdata/Buffers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <boost/numeric/conversion/cast.hpp>

namespace {

constexpr std::int32_t kFixedPointBlockHeadSize = 8;

std::int32_t BaseEltSize(const std::uint8_t* pBase) noexcept
{
    const std::uint8_t* pEnd = pBase;
    switch (FTSGetType(pBase)) {
    case kFD_Array:
        return kFTSCompoundHeadSize + FDGetLength(FTSGetFirstEltFD(pBase));
    case kFD_Cluster:
        pEnd = FTSGetFirstEltFD(pBase);
        for (std::int32_t i = FTSGetCount(pBase); i > 0; --i)
            pEnd += FDGetLength(pEnd);
        break;
    case kFD_FixedPoint:
        return sizeof(FTSFixedPoint);
    case kFD_FixedPointEx:
        pEnd += sizeof(FTSFixedPoint);
        for (std::int32_t i = 0; i < kFixedPointExBlocks; ++i)
            pEnd += GetFixedPointBlockSize(FTSGetWord(pEnd + kFixedPointBlockWordLengthOffset));
        break;
    default:
        return kFTSWordSize;
    }
    return boost::numeric_cast<std::int32_t>(pEnd - pBase);
}

template <class Predicate>
const std::uint8_t* FindPrefixElt(const std::uint8_t* pElement, Predicate matches) noexcept
{
    for (; FTSGetClass(pElement) != kFTSBaseClass; pElement = FTSGetNextElt(pElement)) {
        if (matches(pElement))
            return pElement;
    }
    return nullptr;
}

bool IsNamed(const PFLEXDATA_t* pAttribute, std::string_view name) noexcept
{
    const std::uint8_t* pNameElt = FTSGetAttributeFTS(FDGetFTS(pAttribute), kFA_Name);
    if (!pNameElt)
        return false;
    const PFLEXDATA_t* pName = pNameElt + kFTSWordSize;
    if (FTSGetWord(FDGetFTS(pName)) != kFD_ASting)
        return false;
    const std::uint8_t* pCount = pName + kFDSimpleTypeSize;
    return qz::LoadLE<std::uint32_t>(pCount) == name.size() &&
           qz::EqualsNoCase(name, {reinterpret_cast<const char*>(pCount + kFDLengthSize), name.size()});
}

PFLEXDATA_t* PacketOf(std::uint8_t* pDescriptor, const std::uint8_t* pAttributeElt) noexcept
{
    return pAttributeElt ? pDescriptor + (pAttributeElt - pDescriptor) + kFTSWordSize : nullptr;
}

} // namespace

std::int32_t FTSGetLongEltSize(const std::uint8_t* pElement) noexcept
{
    switch (FTSGetClass(pElement)) {
    case kFTSAttributeClass:
        return kFTSWordSize + FDGetLength(pElement + kFTSWordSize);
    case kFTSFlagClass:
        return kFTSWordSize;
    default:
        QZ_CHECK(FTSGetClass(pElement) == kFTSBaseClass);
        return BaseEltSize(pElement);
    }
}

bool FDHasData(const PFLEXDATA_t* pPacket) noexcept
{
    const std::ptrdiff_t dataOffset = FDGetDataPtr(pPacket) - pPacket;
    QZ_CHECK(dataOffset <= FDGetLength(pPacket));
    return dataOffset < FDGetLength(pPacket);
}

bool FDHasAttribute(const PFLEXDATA_t* pPacket) noexcept
{
    const auto isAttribute = [](const std::uint8_t* p) { return FTSGetClass(p) == kFTSAttributeClass; };
    return FindPrefixElt(FDGetFTS(pPacket), isAttribute) != nullptr;
}

const std::uint8_t* FTSGetAttributeFTS(const std::uint8_t* pDescriptor, FLEXATTR id) noexcept
{
    // A larger id would add up to the word of a flag, which has no packet.
    if (id > kFTSCodeMask)
        return nullptr;
    return FindPrefixElt(pDescriptor, [id](const std::uint8_t* p) { return FTSGetWord(p) == FTSAttributeWord(id); });
}

const std::uint8_t* FTSGetAttributeFTS(const std::uint8_t* pDescriptor, std::string_view name) noexcept
{
    return FindPrefixElt(pDescriptor, [name](const std::uint8_t* p) {
        return FTSGetWord(p) == FTSAttributeWord(kFA_Named) && IsNamed(p + kFTSWordSize, name);
    });
}

PFLEXDATA_t* FTSGetAttributeFD(std::uint8_t* pDescriptor, FLEXATTR id) noexcept
{
    return PacketOf(pDescriptor, FTSGetAttributeFTS(pDescriptor, id));
}

PFLEXDATA_t* FTSGetAttributeFD(std::uint8_t* pDescriptor, const IQZStr* pName) noexcept
{
    const auto name = ReadBuffer(pName);
    return name ? PacketOf(pDescriptor, FTSGetAttributeFTS(pDescriptor, {name->data(), name->size()})) : nullptr;
}

std::uint16_t GetFixedPointDataSizeInBytes(std::uint16_t wordLength) noexcept
{
    QZ_CHECK(wordLength <= kMaxFixedPointWordLength);
    return static_cast<std::uint16_t>(std::bit_ceil((wordLength + 7U) / 8));
}

std::int32_t GetFixedPointBlockSize(std::uint16_t wordLength) noexcept
{
    return kFixedPointBlockHeadSize + FDPadded<std::int32_t>(GetFixedPointDataSizeInBytes(wordLength));
}

std::optional<std::int32_t> FDGetEltCount(const void* pDims, std::int32_t numDims) noexcept
{
    std::int32_t count = 1;
    const auto* pDim = static_cast<const std::uint8_t*>(pDims);
    for (; numDims > 0; --numDims, pDim += kFDLengthSize) {
        if (__builtin_mul_overflow(count, qz::LoadLE<std::int32_t>(pDim), &count))
            return std::nullopt;
    }
    return count;
}

void FDCopyBlock(void* pTarget, const void* pSource, std::size_t count, FLEXTYPE type) noexcept
{
    FDCopySwap(pTarget, pSource, count, FTSGetSwapSize(type));
}

void FDCopySwap(void* pTarget, const void* pSource, std::size_t count, std::int32_t size) noexcept
{
    std::size_t bytes = 0;
    QZ_CHECK(!__builtin_mul_overflow(count, size, &bytes));
    if (bytes > 0)
        std::memcpy(pTarget, pSource, bytes);
}

void FDCopyPacket(PFLEXDATA_t* pTarget, const PFLEXDATA_t* pSource) noexcept
{
    std::copy_n(pSource, FDGetLength(pSource), pTarget);
}
