/*
 * Writes and recognises the fixed pieces of a waveform packet, and works out how many bytes its
 * data take. The header's byte tables supply the layout; the code fills in the sample type, its
 * flavour and the caller's attributes. Checking and writing a type share one order, prefix, sample
 * code, suffix, so a change to it must reach both. The size calculation and the suffix writer must
 * likewise agree on which attribute bytes are used, or the data would not fit the room computed
 * for them.
 */
#include "qz/kel/fdWaveform.h"

#include "qz/kel/FlexData.h"
#include "qz/kel/fdWriter.h"

#include <algorithm>

namespace qz::kel::fd {
namespace {

constexpr std::uint32_t kSampleTypeOffset = k_waveformTypePrefix.size();

struct Flavor {
    FlexType type;
    std::int16_t code;
};

constexpr Flavor kFlavors[] = {
    {kFD_I1, 14},  {kFD_UI1, 11}, {kFD_I2, 2},  {kFD_UI2, 12}, {kFD_I4, 15},
    {kFD_UI4, 13}, {kFD_R4, 5},   {kFD_I8, 19}, {kFD_UI8, 20}, {kFD_R8, 3},
};

// Null and a value whose packet size is 0 both count as no attributes, for sizing and for writing.
bool HasPacket(const FlexData* value)
{
    return value && value->getPacketSize() != 0;
}

} // namespace

SafeUInt32 CalculateWaveformDataSize(SafeUInt32 sampleBytes, const FlexData* attributes)
{
    // Five bytes of samples without attributes take 6 + 24 + 4 + 10 + 10 = 54 bytes: padded
    // samples, timing, the array's dimension, no error and the empty packet.
    return RoundUpToEven(sampleBytes) + kWaveformTimingSize + kLengthSize + k_waveformDataSuffixErrorCluster.size() +
           (HasPacket(attributes) ? attributes->serializationSize() : k_waveformDataSuffixAttributes.size());
}

bool IsWaveformSampleType(FlexType type) noexcept
{
    return type != kFD_Bool && type != kFD_Bool16;
}

bool IsWaveformType(const std::uint8_t* typeElement, const std::uint8_t* end)
{
    // The length test must come first, because std::equal reads the element without looking at
    // `end`.
    return BytesLeft(typeElement, end) >= CalculateWaveformTypeSize() &&
           std::equal(k_waveformTypePrefix.begin(), k_waveformTypePrefix.end(), typeElement) &&
           std::equal(k_waveformTypeSuffix.begin(), k_waveformTypeSuffix.end(),
                      typeElement + kSampleTypeOffset + kWordSize) &&
           IsWaveformSampleType(GetWaveformSampleType(typeElement, end));
}

FlexType GetWaveformSampleType(const std::uint8_t* typeElement, const std::uint8_t* end)
{
    return Peek<FlexType>(typeElement, end, kSampleTypeOffset);
}

std::int16_t WaveformSampleTypeToMDTFlavor(FlexType type) noexcept
{
    for (const Flavor& flavor : kFlavors) {
        if (flavor.type == type)
            return flavor.code;
    }
    return 0;
}

std::uint32_t SetWaveformAttributes(FlexType sampleType, std::uint8_t* dst, const std::uint8_t* end)
{
    const std::int16_t flavor = WaveformSampleTypeToMDTFlavor(sampleType);
    Writer writer(dst, end);
    writer.putBytes(k_waveformAttributes);
    // The table ends in two zero bytes that hold the place of the flavour. They now lie just
    // behind the cursor and are overwritten, with 3 for kFD_R8.
    SetVal(writer.cursor() - sizeof flavor, flavor, end);
    return CalculateWaveformAttributeSize();
}

std::uint32_t SetWaveformType(std::uint8_t* dst, const std::uint8_t* end, FlexType sampleType)
{
    Writer writer(dst, end);
    writer.putBytes(k_waveformTypePrefix);
    writer.put(sampleType);
    writer.putBytes(k_waveformTypeSuffix);
    return CalculateWaveformTypeSize();
}

std::uint32_t SetWaveformDataSuffix(std::uint8_t* dst, const std::uint8_t* end, const FlexData* attributes)
{
    Writer writer(dst, end);
    writer.putBytes(k_waveformDataSuffixErrorCluster);
    if (!HasPacket(attributes))
        writer.putBytes(k_waveformDataSuffixAttributes);

    // The returned size is taken from this copy after serialize has moved it past the attributes;
    // without attributes it is 10 + 10 = 20.
    std::uint8_t* cursor = writer.cursor();
    if (HasPacket(attributes))
        attributes->serialize(cursor, end);
    return NumericCast<std::uint32_t>(cursor - dst);
}

} // namespace qz::kel::fd
