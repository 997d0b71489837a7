// Gives arbitrary bytes to qz::kel::FlexData as a packet, and has every reader and the setters that take values work on
// the result. The only way out other than success is an exception of the base library.

#include "common/Check.h"
#include "qz/kel/FlexData.h"

namespace {

using namespace qz::kel;

// Enough to reach every kind of value inside every other, while an input stays quick.
constexpr int kMaxDepth = 3;
constexpr std::uint32_t kMaxParts = 3;
constexpr std::uint32_t kMaxSamples = 8;

template <class... Action>
void Attempt(Action... actions)
{
    const auto attempt = [](auto action) {
        try {
            action();
        } catch (const exception::Exception&) {
        }
    };
    (attempt(actions), ...);
}

void ReadScalars(const FlexData& value)
{
    Attempt([&] { value.getI8(); }, [&] { value.getUI64(); }, [&] { value.getF32(); }, [&] { value.getBool(); },
            [&] { value.getAString(); }, [&] { value.getUnicode(); }, [&] { value.getTime(); });

    bool isSigned = false, hasStatus = false, overflowed = false;
    std::uint16_t wordLength = 0;
    std::int32_t integerLength = 0;
    std::uint64_t word = 0;
    std::uint8_t bytes[32];
    Attempt([&] { value.getFixedPoint(isSigned, hasStatus, wordLength, integerLength, word, &overflowed); },
            [&] { value.getFixedPoint(isSigned, hasStatus, wordLength, integerLength, bytes, sizeof bytes, nullptr); });
}

void ReadArrays(const FlexData& value)
{
    std::uint8_t buffer[256];
    Vector<NarrowString> narrow;
    Vector<WideString> wide;
    Vector<AbsTime> times;
    Attempt([&] { value.getDimSize(1); }, [&] { value.getNumElts(); },
            [&] { value.getScalarArray(fd::kFD_Bool, buffer, std::end(buffer)); },
            [&] { value.getScalarArray(fd::kFD_I8, buffer + 1, std::end(buffer)); },
            [&] { value.getAStringArray(narrow); }, [&] { value.getStringArray(wide); },
            [&] { value.getTimeArray(times); });
}

void ReadWaveforms(const FlexData& value)
{
    std::uint8_t buffer[256];
    AbsTime t0;
    double dt = 0;
    FlexData attributes;
    Attempt([&] { value.getWaveformSampleCount(); },
            [&] { value.getWaveform(~0U, t0, dt, buffer, std::end(buffer), &attributes); },
            [&] { value.getWaveform(kMaxSamples, buffer, std::end(buffer), nullptr); },
            [&] { value.getWaves(kMaxParts, kMaxSamples, buffer, std::end(buffer)); });
    Attempt([&] {
        Vector<std::uint32_t> counts;
        value.getWaveformArraySampleCounts(counts);
        Vector<AbsTime> t0s;
        Vector<double> dts;
        Vector<BufferWrapper> samples(counts.size(), {buffer, sizeof buffer});
        Vector<FlexData> allAttributes;
        value.getWaves(t0s, dts, samples, &allAttributes);
    });
}

void Read(const FlexData& value, int depth)
{
    if (depth > kMaxDepth)
        return;
    Attempt([&] {
        const std::uint8_t* end = value.begin() + value.getPacketSize();
        fd::GetDataSize(fd::GetTypeFromPacket(value.begin(), end), value.getDataBuffer().data, end);
    });
    Attempt([&] {
        const auto names = value.getAttributeNames();
        if (!names.empty())
            Read(value.getAttribute(names[names.size() - 1]), depth + 1);
    });

    // A refusal costs far more than a reading, so only the outermost value meets the readers of the other kinds.
    const bool isArray = value.getType() == fd::kFD_Array;
    const bool isCluster = value.getType() == fd::kFD_Cluster;
    Vector<FlexData> parts;
    if (depth == 0 || isArray) {
        ReadArrays(value);
        Attempt([&] { value.getArrayElements(parts); });
    }
    if (depth == 0 || isCluster) {
        FlexData member;
        Attempt([&] { value.getClusterElements(parts); }, [&] { value.getClusterElement(1, member); });
    }
    if (depth == 0 || !(isArray || isCluster)) {
        ReadScalars(value);
        Attempt([&] { parts.push_back(value.getFlexData()); });
    }
    Attempt([&] {
        if (depth == 0 || value.isWaveform() || value.isWaves())
            ReadWaveforms(value);
    });
    // A split may hold millions of values. The few that are read further go on alone, so that one split at a time
    // takes memory.
    Vector<FlexData> few;
    for (std::uint32_t i = 0; i < std::min(parts.size(), kMaxParts); ++i)
        few.push_back(std::move(parts[i]));
    parts = {};
    for (const FlexData& part : few)
        Read(part, depth + 1);
}

void Change(const FlexData& value)
{
    Attempt([&] {
        FlexData copy = value;
        copy.setAttribute("a", copy);
        QZ_CHECK(copy.hasAttribute("a"));
        copy.deleteAttribute("a");
        QZ_CHECK(value.hasAttribute("a") || copy == value);
        copy.setF64(1.5);
        QZ_CHECK(copy.getF64() == 1.5);
    });
    Attempt([&] { Read(FlexData(Vector(2, value)), kMaxDepth); },
            [&] { Read(FlexData(FlexData::Dims{2}, Vector(2, value)), kMaxDepth); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Attempt([&] {
        FlexData value;
        const std::uint8_t* cursor = data;
        value.deserialize(cursor, data + size);
        QZ_CHECK(cursor <= data + size);
        Read(value, 0);
        Change(value);
    });
    return 0;
}
