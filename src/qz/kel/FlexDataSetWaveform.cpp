/*
 * Builds packets for one waveform or an array of them, from packed records or from separate
 * vectors. The setters check their input, add up the data size, reshape the packet once and then
 * let doSetWaveform write each waveform at a moving cursor. The packet does not grow while it is
 * filled, so the size computed beforehand must match what is written. Input that belongs to this
 * object is first routed through a copy.
 */
#include "qz/kel/FlexData.h"
#include "qz/kel/fdNumbers.h"
#include "qz/kel/fdWriter.h"

#include <algorithm>

namespace qz::kel {

using namespace fd;

namespace {

constexpr std::uint32_t kDescriptorSize = CalculateWaveformAttributeSize() + CalculateWaveformTypeSize();

// A waveform's attributes are a packet in a member of its cluster, and so lie two levels below it; in waves, three.
constexpr std::uint32_t kWaveformAttributesDepth = 2;
constexpr std::uint32_t kWavesAttributesDepth = 3;

/// The width of a sample. Throws InvalidArgument for a type that a waveform cannot hold.
SafeUInt32 GetSampleWidth(FlexType sampleType)
{
    if (!Numbers::contains(sampleType))
        Throw(exception::InvalidArgument());
    // Returned as a checked integer so that multiplying by a count throws instead of wrapping: 8
    // bytes times 536870912 samples would be 2^32.
    return GetDataSize(sampleType);
}

void PutDescriptor(Writer& writer, FlexType sampleType)
{
    // Taking the whole descriptor first puts the writer's cursor at its end, which then bounds
    // both parts written into it.
    std::uint8_t* cursor = writer.take(kDescriptorSize);
    // The attribute part reports its own size, which places the type directly behind it.
    cursor += SetWaveformAttributes(sampleType, cursor, writer.cursor());
    SetWaveformType(cursor, writer.cursor(), sampleType);
}

} // namespace

FlexData::FlexData(FlexType sampleType, std::uint32_t count, const AbsTime& t0, double dt, const std::uint8_t* samples,
                   const std::uint8_t* samplesEnd, const FlexData* attributes)
    : FlexData()
{
    setWaveform(sampleType, count, t0, dt, samples, samplesEnd, attributes);
}

FlexData::FlexData(FlexType sampleType, std::uint32_t count, const std::uint8_t* record, const std::uint8_t* end,
                   const FlexData* attributes)
    : FlexData()
{
    setWaveform(sampleType, count, record, end, attributes);
}

FlexData::FlexData(std::uint32_t waves, FlexType sampleType, std::uint32_t count, const std::uint8_t* records,
                   const std::uint8_t* end)
    : FlexData()
{
    setWaves(waves, sampleType, count, records, end);
}

FlexData::FlexData(std::uint32_t waves, FlexType sampleType, const Vector<std::uint32_t>& counts,
                   const Vector<AbsTime>& t0s, const Vector<double>& dts, const Vector<BufferWrapper>& samples,
                   const Vector<FlexData>* attributes)
    : FlexData()
{
    setWaves(waves, sampleType, counts, t0s, dts, samples, attributes);
}

// Writes one waveform at `cursor` and moves both `cursor` and `source` past it, ready for the
// next. The packet must already have been reshaped to hold it.
std::uint32_t FlexData::doSetWaveform(std::uint8_t*& cursor, std::uint32_t count, FlexType sampleType,
                                      std::uint32_t sampleBytes, const AbsTime& t0, double dt,
                                      const std::uint8_t*& source, const std::uint8_t* sourceEnd,
                                      const FlexData* attributes) const
{
    if (sampleBytes < GetSampleWidth(sampleType) * count || BytesLeft(source, sourceEnd) < sampleBytes)
        Throw(exception::InvalidArgument());

    Writer writer(cursor, packetEnd());
    writer.put(t0, dt, count);
    TransformArray(count, sampleType, kCallerOrder, source, sampleType, kPacketOrder, writer.take(sampleBytes));
    // The reader steps over an odd sample size plus one byte, so 5 bytes of samples need a pad
    // byte here.
    writer.pad(sampleBytes);
    const std::uint32_t suffixSize = SetWaveformDataSuffix(writer.cursor(), packetEnd(), attributes);
    // The suffix is written straight into the packet, not through the writer, so its size has to
    // be added by hand.
    cursor = writer.cursor() + suffixSize;
    // The caller's samples carry no padding, so only their own bytes are skipped.
    source += sampleBytes;
    return suffixSize;
}

void FlexData::setWaveform(FlexType sampleType, std::uint32_t count, const AbsTime& t0, double dt,
                           const std::uint8_t* samples, const std::uint8_t* samplesEnd, const FlexData* attributes)
{
    // reshape would replace the attributes or samples while they are still needed.
    if (attributes == this || owns(samples)) {
        return setThroughCopy(
            [&](FlexData& copy) { copy.setWaveform(sampleType, count, t0, dt, samples, samplesEnd, attributes); });
    }
    const std::uint32_t sampleBytes = GetSampleWidth(sampleType) * count;
    // The size and depth checks come before reshape, so input refused by them leaves the old value
    // intact.
    if (samples > samplesEnd || BytesLeft(samples, samplesEnd) < sampleBytes)
        Throw(exception::InvalidArgument());
    if (attributes)
        attributes->requireRoomBelow(kWaveformAttributesDepth);

    Writer writer = reshape(kDescriptorSize, CalculateWaveformDataSize(sampleBytes, attributes), false);
    PutDescriptor(writer, sampleType);
    // The descriptor starts with the attribute part. `m_type` has to point beyond it, at the
    // waveform type itself, because isWaveform tests what it finds there.
    m_type += CalculateWaveformAttributeSize();
    // A local cursor is used because doSetWaveform moves it, while `m_data` must stay at the start
    // of the data.
    std::uint8_t* cursor = m_data;
    doSetWaveform(cursor, count, sampleType, sampleBytes, t0, dt, samples, samplesEnd, attributes);
}

void FlexData::setWaveform(FlexType sampleType, std::uint32_t count, const std::uint8_t* record,
                           const std::uint8_t* end, const FlexData* attributes)
{
    // The record holds the timing and then the samples. The timing is read into locals before
    // anything is reshaped, so a record inside this packet works too: the call below finds that it
    // owns the samples and makes a copy.
    const AbsTime t0 = GetTime(record, end, kCallerOrder);
    const auto dt = Peek<double>(record, end, kTimeSize);
    setWaveform(sampleType, count, t0, dt, record + kWaveformTimingSize, end, attributes);
}

// Lays out the array header, the descriptor of its elements and the wave count, and returns the
// place for the first waveform. `waveBytes` covers the waveforms alone.
std::uint8_t* FlexData::reshapeAsWaves(std::uint32_t waves, FlexType sampleType, SafeUInt32 waveBytes, bool keepPrefix)
{
    // The element packet's length counts its own length field.
    constexpr std::uint32_t kElementPacketSize = kLengthSize + kDescriptorSize;
    // The additional length-sized field in the data holds the wave count.
    Writer writer = reshape(kCompoundHeaderSize + kElementPacketSize, waveBytes + kLengthSize, keepPrefix);
    writer.put(kFD_Array, std::uint16_t{1}, kElementPacketSize);
    PutDescriptor(writer, sampleType);
    writer.put(waves);
    return writer.cursor();
}

void FlexData::setWaves(std::uint32_t waves, FlexType sampleType, std::uint32_t count, const std::uint8_t* records,
                        const std::uint8_t* end)
{
    if (owns(records))
        return setThroughCopy([&](FlexData& copy) { copy.setWaves(waves, sampleType, count, records, end); });
    const std::uint32_t sampleBytes = GetSampleWidth(sampleType) * count;
    // Widened to 64 bits because `sampleBytes` may itself be close to the 32-bit limit, where
    // adding the timing would wrap.
    if (BytesLeft(records, end) / (std::uint64_t{kWaveformTimingSize} + sampleBytes) < waves)
        Throw(exception::InvalidArgument());

    // Without attributes the waveforms are all the same size, so one multiplication gives the
    // total.
    const SafeUInt32 waveBytes = CalculateWaveformDataSize(sampleBytes, nullptr) * waves;
    std::uint8_t* cursor = reshapeAsWaves(waves, sampleType, waveBytes, false);
    for (; waves > 0; --waves) {
        const AbsTime t0 = GetTime(records, end, kCallerOrder);
        const auto dt = Peek<double>(records, end, kTimeSize);
        // Steps over the timing; doSetWaveform then moves `records` past the samples to the next
        // record.
        records += kWaveformTimingSize;
        doSetWaveform(cursor, count, sampleType, sampleBytes, t0, dt, records, end, nullptr);
    }
}

void FlexData::setWaves(std::uint32_t waves, FlexType sampleType, const Vector<std::uint32_t>& counts,
                        const Vector<AbsTime>& t0s, const Vector<double>& dts, const Vector<BufferWrapper>& samples,
                        const Vector<FlexData>* attributes)
{
    if ((attributes && isIn(*attributes)) ||
        std::any_of(samples.begin(), samples.end(), [&](const BufferWrapper& buffer) { return owns(buffer.data); })) {
        return setThroughCopy(
            [&](FlexData& copy) { copy.setWaves(waves, sampleType, counts, t0s, dts, samples, attributes); });
    }
    const SafeUInt32 width = GetSampleWidth(sampleType);
    // The vectors run in parallel, with entry i of each describing waveform i.
    if (counts.size() != waves || t0s.size() != waves || dts.size() != waves || samples.size() != waves ||
        (attributes && attributes->size() != waves))
        Throw(exception::InvalidArgument());

    const auto attributesOf = [&](std::uint32_t i) { return attributes ? &(*attributes)[i] : nullptr; };
    SafeUInt32 waveBytes;
    // The first pass checks each waveform and sums the sizes, so a bad entry near the end is found
    // before the old packet is replaced.
    for (std::uint32_t i = 0; i < waves; ++i) {
        const std::uint32_t sampleBytes = width * counts[i];
        // A longer buffer is accepted and its surplus ignored.
        if (samples[i].length < sampleBytes)
            Throw(exception::InvalidArgument());
        if (attributes)
            (*attributes)[i].requireRoomBelow(kWavesAttributesDepth);
        waveBytes += CalculateWaveformDataSize(sampleBytes, attributesOf(i));
    }

    std::uint8_t* cursor = reshapeAsWaves(waves, sampleType, waveBytes, true);
    for (std::uint32_t i = 0; i < waves; ++i) {
        // doSetWaveform advances its source, so it gets a local pointer and the caller's buffers
        // keep theirs.
        const std::uint8_t* source = samples[i].data;
        doSetWaveform(cursor, counts[i], sampleType, width * counts[i], t0s[i], dts[i], source, samples[i].end(),
                      attributesOf(i));
    }
}

} // namespace qz::kel
