#pragma once

#include "qz/kel/fdAccess.h"

#include <array>

namespace qz::kel {
class FlexData;
}

// The fixed pieces of a waveform: a cluster of start time, interval, samples, error and attributes, marked by the
// attribute "_QZ_MDT". The writers return the bytes written.
namespace qz::kel::fd {

// clang-format off

/// The attribute element, whose last two bytes are the flavour.
inline constexpr std::array<std::uint8_t, 52> k_waveformAttributes = {
    0x02, 0x40, 50, 0, 0, 0,                          // a named attribute
    0x03, 0x40, 18, 0, 0, 0, 0x00, 0x09,              //   its name, a string
    7, 0, 0, 0, '_', 'Q', 'Z', '_', 'M', 'D', 'T', 0,
    0x01, 0x08, 2, 0,                                 //   a cluster of
    6, 0, 0, 0, 0x00, 0x09,                           //     a string
    6, 0, 0, 0, 0x00, 0x02,                           //     and a 16-bit integer
    3, 0, 0, 0, 'M', 'D', 'T', 0,
    0, 0,
};

/// The type element before the code of the samples.
inline constexpr std::array<std::uint8_t, 28> k_waveformTypePrefix = {
    0x01, 0x08, 5, 0,                          // a cluster of
    6, 0, 0, 0, 0x04, 0x05,                    //   the start time
    6, 0, 0, 0, 0x02, 0x04,                    //   the interval
    14, 0, 0, 0, 0x00, 0x08, 1, 0, 6, 0, 0, 0, //   the samples, an array of one dimension
};

/// The type element after the code of the samples.
inline constexpr std::array<std::uint8_t, 32> k_waveformTypeSuffix = {
    26, 0, 0, 0, 0x01, 0x08, 3, 0, // the error, a cluster of
    6, 0, 0, 0, 0x02, 0x01,        //   status
    6, 0, 0, 0, 0x00, 0x03,        //   code
    6, 0, 0, 0, 0x00, 0x09,        //   and source
    6, 0, 0, 0, 0x02, 0x09,        // the attributes, a nested packet
};

// clang-format on

/// The data of "no error".
inline constexpr std::array<std::uint8_t, 10> k_waveformDataSuffixErrorCluster = {};

/// The data of "no attributes": a kFD_Empty packet.
inline constexpr std::array<std::uint8_t, 10> k_waveformDataSuffixAttributes = {10, 0, 0, 0, 0x05, 0x03, 0, 0, 0, 0};

/// The start time and the interval, which open the data of a waveform and a caller's packed record alike.
constexpr std::uint32_t kWaveformTimingSize = kTimeSize + sizeof(double);

constexpr std::uint32_t CalculateWaveformAttributeSize() noexcept
{
    return k_waveformAttributes.size();
}

constexpr std::uint32_t CalculateWaveformTypeSize() noexcept
{
    return k_waveformTypePrefix.size() + kWordSize + k_waveformTypeSuffix.size();
}

/// `attributes` may be null or empty, here and below.
SafeUInt32 CalculateWaveformDataSize(SafeUInt32 sampleBytes, const FlexData* attributes);

/// False for the two Boolean types only.
bool IsWaveformSampleType(FlexType type) noexcept;
bool IsWaveformType(const std::uint8_t* typeElement, const std::uint8_t* end);
FlexType GetWaveformSampleType(const std::uint8_t* typeElement, const std::uint8_t* end);

/// The code by which the attribute names a sample type; 0 for a type that is not numeric.
std::int16_t WaveformSampleTypeToMDTFlavor(FlexType type) noexcept;

std::uint32_t SetWaveformAttributes(FlexType sampleType, std::uint8_t* dst, const std::uint8_t* end);
std::uint32_t SetWaveformType(std::uint8_t* dst, const std::uint8_t* end, FlexType sampleType);

/// Writes what follows the samples: no error, and the attributes.
std::uint32_t SetWaveformDataSuffix(std::uint8_t* dst, const std::uint8_t* end, const FlexData* attributes);

} // namespace qz::kel::fd
