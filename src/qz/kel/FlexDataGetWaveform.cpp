/*
 * Reads waveforms, either one or a one-dimensional array of them, from a packet into the caller's
 * buffers. StoredWaveform walks the parts of one waveform and finds where the next begins;
 * doGetWaveform copies from it and moves the cursor on. Waveforms vary in size and cannot be
 * indexed, so the array readers start at the first element and hand the same cursor from call to
 * call.
 */
#include "qz/kel/FlexData.h"
#include "qz/kel/fdWriter.h"

#include <algorithm>

namespace qz::kel {

using namespace fd;

namespace {

/// The status with its pad byte, and the code.
constexpr std::uint32_t kErrorBytesBeforeSource = 6;

/// A waveform without samples or an error source, and with only a length for its attributes.
constexpr std::uint32_t kLeastWaveformSize =
    kWaveformTimingSize + kLengthSize + k_waveformDataSuffixErrorCluster.size() + kLengthSize;

// Steps over data that is padded to an even size: 5 bytes advance the pointer by 6.
const std::uint8_t* AdvancePadded(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t size)
{
    return Advance(p, end, size + size % 2);
}

/// The pieces of one waveform's data, all of which lie inside the packet.
struct StoredWaveform {
    // `data` points at the waveform's timing. The parts must be found in order, since the samples
    // and the error source vary in size and each one fixes where the next starts.
    StoredWaveform(const std::uint8_t* data, const std::uint8_t* end, std::uint64_t sampleWidth)
        : count(Peek<std::uint32_t>(data, end, kWaveformTimingSize)), samples(data + kWaveformTimingSize + kLengthSize)
    {
        // The product is taken in 64 bits, so a large stored count cannot wrap round to a small
        // size before the bounds check.
        const std::uint8_t* error = AdvancePadded(samples, end, count * sampleWidth);
        const std::uint64_t sourceSize = Peek<std::uint32_t>(error, end, kErrorBytesBeforeSource);
        // A source of 5 bytes gives 6 + 4 + 5 = 15, which is padded to 16.
        attributes = AdvancePadded(error, end, kErrorBytesBeforeSource + kLengthSize + sourceSize);
        // An empty value is stored as a length of 0, which does not count itself.
        next = AdvancePadded(attributes, end, std::max(Peek<std::uint32_t>(attributes, end), kLengthSize));
    }

    std::uint32_t count;
    const std::uint8_t* samples;
    const std::uint8_t* attributes;
    const std::uint8_t* next;
};

} // namespace

bool FlexData::isWaveform() const
{
    return IsWaveformType(m_type, m_data);
}

bool FlexData::isWaves() const
{
    // The element type is looked up only once the value is known to be an array with one
    // dimension.
    return type() == kFD_Array && getDims() == 1 &&
           IsWaveformType(GetTypeFromPacket(GetArrayPacket(m_type, m_data), m_data), m_data);
}

FlexType FlexData::getWaveformSampleType() const
{
    if (isWaveform())
        return GetWaveformSampleType(m_type, m_data);
    if (!isWaves())
        Throw(exception::InvalidArgument());
    return GetWaveformSampleType(GetTypeFromPacket(GetArrayPacket(m_type, m_data), m_data), m_data);
}

std::uint32_t FlexData::getWaveformSampleCount() const
{
    if (!isWaveform())
        Throw(exception::InvalidArgument());
    return Peek<std::uint32_t>(m_data, packetEnd(), kWaveformTimingSize);
}

std::uint32_t FlexData::countWaves() const
{
    if (!isWaves())
        Throw(exception::InvalidArgument());
    const std::uint32_t waves = getNumElts();
    // Checks the claimed count against the bytes present, at the least size a waveform can have,
    // before callers size their vectors by it.
    Skip(firstElement(), packetEnd(), std::uint64_t{waves} * kLeastWaveformSize);
    return waves;
}

void FlexData::getWaveformArraySampleCounts(Vector<std::uint32_t>& counts) const
{
    counts.resize(countWaves(), 0);
    const std::uint32_t width = GetDataSize(getWaveformSampleType());
    const std::uint8_t* cursor = firstElement();
    for (std::uint32_t& count : counts) {
        const StoredWaveform waveform(cursor, packetEnd(), width);
        count = waveform.count;
        cursor = waveform.next;
    }
}

// Copies one waveform and moves `cursor` to the next and `dest` past its slot. Both move only at
// the end, so they stay put if anything before that throws.
void FlexData::doGetWaveform(const std::uint8_t*& cursor, std::uint32_t maxSamples, FlexType sampleType, AbsTime& t0,
                             double& dt, std::uint8_t*& dest, const std::uint8_t* destEnd, FlexData* attributes) const
{
    const std::uint64_t width = GetDataSize(sampleType);
    const StoredWaveform waveform(cursor, packetEnd(), width);
    // A longer waveform is cut to `maxSamples` without notice; a shorter one leaves the rest of
    // its slot untouched.
    const std::uint32_t count = std::min(waveform.count, maxSamples);
    const std::uint64_t room = BytesLeft(dest, destEnd);
    // Only the samples really copied must fit: with a limit of 100 and 10 stored, room for 10 is
    // enough.
    if (room < count * width)
        Throw(exception::InvalidArgument());

    TransformArray(count, sampleType, kPacketOrder, waveform.samples, sampleType, kCallerOrder, dest);
    t0 = GetTime(cursor, packetEnd(), kPacketOrder);
    dt = Peek<double>(cursor, packetEnd(), kTimeSize);
    // Last of all, since `attributes` may be this very value.
    if (attributes)
        attributes->copyFrom(waveform.attributes, waveform.next);
    cursor = waveform.next;
    // Moves by the full slot, so that records are evenly spaced whatever their counts. With 100
    // samples of 8 bytes that is 800, or all the room if less is left.
    dest += std::min(maxSamples * width, room);
}

void FlexData::getPackedWaveform(const std::uint8_t*& cursor, std::uint32_t maxSamples, FlexType sampleType,
                                 std::uint8_t*& dest, const std::uint8_t* destEnd, FlexData* attributes) const
{
    // Must come before the sample pointer is formed, which would otherwise lie beyond `destEnd`.
    if (BytesLeft(dest, destEnd) < kWaveformTimingSize)
        Throw(exception::InvalidArgument());
    AbsTime t0;
    double dt = 0;
    std::uint8_t* samples = dest + kWaveformTimingSize;
    doGetWaveform(cursor, maxSamples, sampleType, t0, dt, samples, destEnd, attributes);
    // The timing goes in front of the samples but is written after them, as doGetWaveform yields
    // both in one call.
    Writer(dest, destEnd).put(t0, dt);
    dest = samples;
}

void FlexData::doGetWaveform(const std::uint8_t*& cursor, std::uint32_t maxSamples, std::uint8_t*& dest,
                             const std::uint8_t* destEnd, FlexData* attributes) const
{
    getPackedWaveform(cursor, maxSamples, getWaveformSampleType(), dest, destEnd, attributes);
}

void FlexData::getWaveform(std::uint32_t maxSamples, AbsTime& t0, double& dt, std::uint8_t* samples,
                           const std::uint8_t* samplesEnd, FlexData* attributes) const
{
    if (!isWaveform())
        Throw(exception::InvalidArgument());
    const std::uint8_t* cursor = m_data;
    doGetWaveform(cursor, maxSamples, getWaveformSampleType(), t0, dt, samples, samplesEnd, attributes);
}

void FlexData::getWaveform(std::uint32_t maxSamples, std::uint8_t* record, const std::uint8_t* end,
                           FlexData* attributes) const
{
    if (!isWaveform())
        Throw(exception::InvalidArgument());
    const std::uint8_t* cursor = m_data;
    doGetWaveform(cursor, maxSamples, record, end, attributes);
}

void FlexData::getWaves(std::uint32_t maxWaves, std::uint32_t maxSamples, std::uint8_t* records,
                        const std::uint8_t* end) const
{
    std::uint32_t waves = std::min(countWaves(), maxWaves);
    const FlexType sampleType = getWaveformSampleType();
    const std::uint64_t width = GetDataSize(sampleType);
    // Each record takes a full slot, so the room for all of them is checked before the first is
    // written. Dividing avoids a product with the wave count that could overflow.
    if (BytesLeft(records, end) / (kWaveformTimingSize + maxSamples * width) < waves)
        Throw(exception::InvalidArgument());

    for (const std::uint8_t* cursor = firstElement(); waves > 0; --waves)
        getPackedWaveform(cursor, maxSamples, sampleType, records, end, nullptr);
}

void FlexData::getWaves(Vector<AbsTime>& t0s, Vector<double>& dts, Vector<BufferWrapper>& samples,
                        Vector<FlexData>* attributes) const
{
    // Resizing or filling a vector that holds this very value would change the packet while it is
    // being read, so a copy does the reading.
    if (attributes && isIn(*attributes))
        return FlexData(*this).getWaves(t0s, dts, samples, attributes);
    const std::uint32_t waves = countWaves();
    // The caller supplies exactly one buffer per waveform, and its length sets how many samples
    // are copied.
    if (samples.size() != waves)
        Throw(exception::BufferOverflow());
    const FlexType sampleType = getWaveformSampleType();
    const std::uint32_t width = GetDataSize(sampleType);
    // The width divides the buffer lengths below, so it must not be 0.
    if (width == 0)
        Throw(exception::InvalidArgument());

    t0s.resize(waves, AbsTime());
    dts.resize(waves, 0);
    if (attributes)
        attributes->resize(waves, FlexData());
    const std::uint8_t* cursor = firstElement();
    for (std::uint32_t i = 0; i < waves; ++i) {
        // The wrapper exposes its bytes as const, yet they are written here: callers must pass
        // writable memory.
        auto* dest = const_cast<std::uint8_t*>(samples[i].data);
        // The division rounds down, so a 25-byte buffer takes three 8-byte samples.
        doGetWaveform(cursor, samples[i].length / width, sampleType, t0s[i], dts[i], dest, samples[i].end(),
                      attributes ? &(*attributes)[i] : nullptr);
    }
}

} // namespace qz::kel
