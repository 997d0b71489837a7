#pragma once

#include "qz/kel/BufferWrapper.h"
#include "qz/kel/fd.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qz::kel {

namespace fd {
class Writer;
}

/// A typed value with named attributes, held as one flex packet in a heap block of its own. A value without a packet
/// is empty. It is copied and compared like a number; several threads may read one as long as none changes it.
///
/// A setter keeps the attributes unless it says otherwise, tests its arguments before it changes anything, and may be
/// given the value itself or bytes from it. It throws InvalidArgument rather than make what the readers refuse: values
/// that lie in each other more than fd::kMaxLevels deep, or an array of more than fd::kMaxDims dimensions. Pointers
/// into the packet last until the next change. A getter throws InvalidArgument for an empty value or a type it does not
/// read, and SyntaxError for a malformed packet. A size beyond 32 bits throws OutOfRange.
class FlexData {
public:
    using Dims = Vector<std::uint32_t>;

    FlexData() noexcept = default;
    FlexData(const FlexData& other);
    FlexData(FlexData&& other) noexcept { swap(other); }
    FlexData& operator=(const FlexData& other);
    FlexData& operator=(FlexData&& other) noexcept;
    ~FlexData();

    // Each of these is an empty value followed by the setter with the same arguments.

    template <fd::NativeScalar T>
    explicit FlexData(T value)
    {
        setScalar(value);
    }
    FlexData(const char* chars, std::uint32_t count);
    explicit FlexData(const NarrowString& text);
    explicit FlexData(const WideString& text);
    explicit FlexData(const AbsTime& time);
    FlexData(fd::FlexType type, const Dims& dims, const void* begin, const void* end);
    FlexData(const Dims& dims, const Vector<NarrowString>& strings);
    FlexData(const Dims& dims, const Vector<WideString>& strings);
    FlexData(const Dims& dims, const Vector<AbsTime>& times);
    FlexData(const Dims& dims, const Vector<FlexData>& elements);
    explicit FlexData(const Vector<FlexData>& clusterElements);
    FlexData(const Vector<fd::FlexType>& types, const Vector<BufferWrapper>& records);
    FlexData(fd::FlexType sampleType, std::uint32_t count, const AbsTime& t0, double dt, const std::uint8_t* samples,
             const std::uint8_t* samplesEnd, const FlexData* attributes);
    FlexData(fd::FlexType sampleType, std::uint32_t count, const std::uint8_t* record, const std::uint8_t* end,
             const FlexData* attributes);
    FlexData(std::uint32_t waves, fd::FlexType sampleType, std::uint32_t count, const std::uint8_t* records,
             const std::uint8_t* end);
    FlexData(std::uint32_t waves, fd::FlexType sampleType, const Vector<std::uint32_t>& counts,
             const Vector<AbsTime>& t0s, const Vector<double>& dts, const Vector<BufferWrapper>& samples,
             const Vector<FlexData>* attributes);

    // The value as a whole.

    void init() noexcept { clear(); }
    void clear() noexcept;
    void swap(FlexData& other) noexcept;

    /// Orders the raw packets, length fields included; the empty value comes first.
    int compare(const FlexData& other) const noexcept;
    bool operator==(const FlexData& other) const noexcept { return compare(other) == 0; }
    bool operator<(const FlexData& other) const noexcept { return compare(other) < 0; }

    /// The packet; null for an empty value.
    std::uint8_t* begin() noexcept { return m_begin; }
    const std::uint8_t* begin() const noexcept { return m_begin; }

    /// The end of the block, which never shrinks and so may lie beyond the end of the packet.
    std::uint8_t* end() noexcept { return m_end; }
    const std::uint8_t* end() const noexcept { return m_end; }

    // These give 0, or a null view, for an empty value.
    std::uint32_t getPacketSize() const noexcept { return m_begin ? LoadLE<std::uint32_t>(m_begin) : 0; }
    int getType() const noexcept { return m_type ? LoadLE<std::int16_t>(m_type) : 0; }
    BufferWrapper getMetaDataBuffer() const;
    BufferWrapper getDataBuffer() const;

    /// Copies the packet at `begin`, padding an odd length; a null `begin` or a length of 0 gives the empty value.
    /// Throws DeserializationError if the range is too short and SyntaxError if the descriptor is, changing nothing.
    void copyFrom(const std::uint8_t* begin, const std::uint8_t* end);

    /// The serialised form is the packet, or a length of 0 for an empty value.
    std::uint32_t serializationSize() const noexcept { return m_begin ? getPacketSize() : fd::kLengthSize; }
    /// Throws BufferOverflow if the form does not fit.
    void serialize(std::uint8_t*& cursor, const std::uint8_t* end) const;
    void deserialize(const std::uint8_t*& cursor, const std::uint8_t* end);

    // Scalars and strings.

    /// Makes the data `dataSize` zero bytes, 0 standing for the type's default size. Only the code is written: the
    /// type element of an array, a cluster or a fixed-point number is the caller's to complete.
    void setType(fd::FlexType type, SafeUInt32 dataSize);
    void setVoid() { setType(fd::kFD_Void, 0); }
    void setEmpty() { setType(fd::kFD_Empty, 0); }

    void setBool(bool value) { setScalar(value); }
    void setBool(int value) { setScalar(value != 0); }
    void setI8(std::int8_t value) { setScalar(value); }
    void setUI8(std::uint8_t value) { setScalar(value); }
    void setI16(std::int16_t value) { setScalar(value); }
    void setUI16(std::uint16_t value) { setScalar(value); }
    void setI32(std::int32_t value) { setScalar(value); }
    void setUI32(std::uint32_t value) { setScalar(value); }
    void setI64(std::int64_t value) { setScalar(value); }
    void setUI64(std::uint64_t value) { setScalar(value); }
    void setF32(float value) { setScalar(value); }
    void setF64(double value) { setScalar(value); }

    /// True for kFD_Bool, kFD_Bool16 and kFD_I4, the types that getBool reads.
    bool canCoerceToBool() const noexcept;
    bool getBool() const;

    // Each of these reads all ten numeric types, and converts as TransformArray does.
    std::int8_t getI8() const { return getNumber<std::int8_t>(); }
    std::uint8_t getUI8() const { return getNumber<std::uint8_t>(); }
    std::int16_t getI16() const { return getNumber<std::int16_t>(); }
    std::uint16_t getUI16() const { return getNumber<std::uint16_t>(); }
    std::int32_t getI32() const { return getNumber<std::int32_t>(); }
    std::uint32_t getUI32() const { return getNumber<std::uint32_t>(); }
    std::int64_t getI64() const { return getNumber<std::int64_t>(); }
    std::uint64_t getUI64() const { return getNumber<std::uint64_t>(); }
    float getF32() const { return getNumber<float>(); }
    double getF64() const { return getNumber<double>(); }

    void setAString(const char* chars, std::uint32_t count);
    void setAString(const NarrowString& text) { setAString(text.begin(), text.size()); }
    void setUTF16(const WideString& text);

    /// The bytes of a kFD_ASting or a kFD_Blob, in place and without a terminator.
    const char* getAString(std::uint32_t& count) const;
    /// Reads kFD_ASting, kFD_Blob and kFD_UString.
    NarrowString getAString() const;
    /// Reads kFD_UString and kFD_ASting.
    WideString getUnicode() const;

    void setTime(const AbsTime& time);
    AbsTime getTime() const;

    /// Nests a copy of `inner`; an empty one is stored as kFD_Empty.
    void setFlexData(const FlexData& inner);
    /// Throws SyntaxError for any type but kFD_Flex.
    FlexData getFlexData() const;

    // Fixed-point numbers. A word length above 32768 throws InvalidArgument.

    /// Throws BufferUnderflow if `value` is shorter than the word length asks.
    void setFixedPoint(bool isSigned, bool hasOverflowStatus, std::uint16_t wordLength, std::int32_t integerWordLength,
                       const BufferWrapper& value, bool overflowed);
    void setFixedPoint(bool isSigned, bool hasOverflowStatus, std::uint16_t wordLength, std::int32_t integerWordLength,
                       std::uint64_t value, bool overflowed);

    /// Throws BufferOverflow if `out` is too small. `overflowed` may be null, and is left alone without a status.
    void getFixedPoint(bool& isSigned, bool& hasOverflowStatus, std::uint16_t& wordLength,
                       std::int32_t& integerWordLength, std::uint8_t* out, std::size_t outSize, bool* overflowed) const;
    /// Extends the word to 64 bits by its signedness. Throws OutOfRange for a longer word.
    void getFixedPoint(bool& isSigned, bool& hasOverflowStatus, std::uint16_t& wordLength,
                       std::int32_t& integerWordLength, std::uint64_t& value, bool* overflowed) const;

    /// The bytes that hold a word: the least power of two that suffices.
    std::uint32_t getFixedPointDatasizeInBytes() const;
    static std::uint32_t getFixedPointDatasizeInBytes(std::uint16_t wordLength);

    // Arrays. A cluster counts as one dimension of its elements; an array without dimensions has no elements.

    std::uint16_t getDims() const;
    /// 0 for a dimension that the value does not have.
    std::uint32_t getDimSize(std::uint32_t index) const;
    std::uint32_t getNumElts() const;
    int getArrayElementType() const;

    /// `type` is numeric or kFD_Bool. An empty `dims` stands for one dimension of size 0.
    void setScalarArray(fd::FlexType type, const Dims& dims, const void* begin, const void* end);
    /// Converts as TransformArray does, except that Booleans read as Booleans are 1 or 0. A failure writes nothing.
    void getScalarArray(fd::FlexType dstType, void* dst, const void* dstEnd) const;

    void setStringArray(const Dims& dims, const Vector<WideString>& strings);
    void setAStringArray(const Dims& dims, const Vector<NarrowString>& strings);
    void setTimeArray(const Dims& dims, const Vector<AbsTime>& times);

    // These append to `out`. The first two read either kind of string.
    void getStringArray(Vector<WideString>& out) const;
    void getAStringArray(Vector<NarrowString>& out) const;
    void getTimeArray(Vector<AbsTime>& out) const;

    /// Takes at least one element. All must have the same descriptor, attributes included, and none may be an array.
    void setArray(const Dims& dims, const Vector<FlexData>& elements);
    /// Makes `out` one value for each element. Throws OutOfRange if the values with their packets would take more than
    /// 256 MiB, and allocates nothing then.
    void getArrayElements(Vector<FlexData>& out) const;

    /// Converts between the ten numeric types and kFD_Bool, which counts as kFD_I1; any other type throws
    /// InvalidArgument. An integer keeps its low bits. A real is cut toward zero and saturates, and a NaN gives 0. The
    /// buffers are distinct and need no alignment. Orders that differ, one of them unknown, write nothing.
    static void TransformArray(std::uint32_t count, fd::FlexType srcType, fd::TAEndian srcOrder, const void* src,
                               fd::FlexType dstType, fd::TAEndian dstOrder, void* dst);
    /// Writes true as 0xFF toward a packet and as 1 toward a caller.
    static void CopyBooleanArray(std::uint32_t count, const std::uint8_t* src, std::uint8_t* dst, bool toPacket);

    // Clusters. Elements keep their own attributes.

    /// Takes 1 to 65535 values, none of them empty.
    void setClusterElements(const Vector<FlexData>& elements);
    void getClusterElements(Vector<FlexData>& out) const;
    /// Throws OutOfRange for an index beyond the last.
    void getClusterElement(std::uint32_t index, FlexData& out) const;

    /// Makes an array with one cluster for each record, which holds members of the fixed-size `types` without padding.
    void setFixedSizeClusterArrayElements(const Vector<fd::FlexType>& types, const Vector<BufferWrapper>& records);

    // Attributes. Names are compared byte for byte.

    /// Replaces the attribute in its place, or adds it in front. An empty value becomes kFD_Void to carry it.
    void setAttribute(const NarrowString& name, const FlexData& value);
    void deleteAttribute(const NarrowString& name);
    /// Throws NotFound.
    FlexData getAttribute(const NarrowString& name) const;
    bool hasAttribute(const NarrowString& name) const;
    /// True if any prefix element stands before the type, with a name or without.
    bool hasAttributes() const noexcept;
    /// Newest first.
    Vector<NarrowString> getAttributeNames() const;

    // Waveforms, and waves: an array of waveforms of one sample type. Samples are of the ten numeric types. A packed
    // record is the start time, the interval and the samples, without padding. A waveform's own `attributes` are part
    // of its data and may be null. A caller's buffer that is too small throws InvalidArgument.

    bool isWaveform() const;
    bool isWaves() const;
    /// Of a waveform or of waves.
    fd::FlexType getWaveformSampleType() const;
    std::uint32_t getWaveformSampleCount() const;
    void getWaveformArraySampleCounts(Vector<std::uint32_t>& counts) const;

    // These three drop the attributes that the value had.
    void setWaveform(fd::FlexType sampleType, std::uint32_t count, const AbsTime& t0, double dt,
                     const std::uint8_t* samples, const std::uint8_t* samplesEnd, const FlexData* attributes);
    void setWaveform(fd::FlexType sampleType, std::uint32_t count, const std::uint8_t* record, const std::uint8_t* end,
                     const FlexData* attributes);
    void setWaves(std::uint32_t waves, fd::FlexType sampleType, std::uint32_t count, const std::uint8_t* records,
                  const std::uint8_t* end);

    /// Every vector has one entry for each waveform.
    void setWaves(std::uint32_t waves, fd::FlexType sampleType, const Vector<std::uint32_t>& counts,
                  const Vector<AbsTime>& t0s, const Vector<double>& dts, const Vector<BufferWrapper>& samples,
                  const Vector<FlexData>* attributes);

    void getWaveform(std::uint32_t maxSamples, AbsTime& t0, double& dt, std::uint8_t* samples,
                     const std::uint8_t* samplesEnd, FlexData* attributes) const;
    void getWaveform(std::uint32_t maxSamples, std::uint8_t* record, const std::uint8_t* end,
                     FlexData* attributes) const;

    /// Each packed record takes a slot with room for `maxSamples`; what a shorter waveform leaves of it is untouched.
    void getWaves(std::uint32_t maxWaves, std::uint32_t maxSamples, std::uint8_t* records,
                  const std::uint8_t* end) const;
    /// `samples` views one writable buffer for each waveform, else BufferOverflow. Each takes as many as it holds.
    void getWaves(Vector<AbsTime>& t0s, Vector<double>& dts, Vector<BufferWrapper>& samples,
                  Vector<FlexData>* attributes) const;

    /// Writes the data of one waveform at `cursor`, which lies in the packet, and advances it and `source`. Returns the
    /// bytes written after the samples.
    std::uint32_t doSetWaveform(std::uint8_t*& cursor, std::uint32_t count, fd::FlexType sampleType,
                                std::uint32_t sampleBytes, const AbsTime& t0, double dt, const std::uint8_t*& source,
                                const std::uint8_t* sourceEnd, const FlexData* attributes) const;

    // These read the data of one waveform at `cursor` and advance it. `dest` moves by a whole slot, or to `destEnd`.
    void doGetWaveform(const std::uint8_t*& cursor, std::uint32_t maxSamples, fd::FlexType sampleType, AbsTime& t0,
                       double& dt, std::uint8_t*& dest, const std::uint8_t* destEnd, FlexData* attributes) const;
    void doGetWaveform(const std::uint8_t*& cursor, std::uint32_t maxSamples, std::uint8_t*& dest,
                       const std::uint8_t* destEnd, FlexData* attributes) const;

    // Building blocks, for code that writes a packet itself. The caller leaves the packet whole.

    /// Makes room for a packet and writes its length, to be followed by `activate`. Returns the bytes written.
    std::uint32_t initPacket(SafeUInt32 size);
    /// Locates the type element and the data of the packet in the block.
    void activate(std::uint32_t packetSize);
    /// Makes room for a type element, which the caller writes, and for data, which are padded and zeroed.
    void setTypeAndDataSize(SafeUInt32 typeSize, SafeUInt32 dataSize, bool keepPrefix);
    /// An empty descriptor gives the empty value.
    void buildPacketFromComponents(const BufferWrapper& descriptor, const BufferWrapper& data);

    /// Changes the length of the packet, and moves no bytes.
    void resize(std::int64_t delta);
    /// Inserts zero bytes at `at`, or removes bytes there, and returns its new address. The type element and the data
    /// are followed if they start at or behind it; the size of the data and of nested packets is the caller's to mend.
    std::uint8_t* resize(std::uint8_t* at, std::int64_t delta);

    /// Throws SyntaxError unless `p` lies after the start of the block and not after its end.
    void chkPointer(const std::uint8_t* p) const;
    void memClear(std::uint8_t* p, std::uint32_t size);
    void memMove(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t size);

private:
    /// The bound of every read. The rest of the block holds whatever an earlier packet left there.
    const std::uint8_t* packetEnd() const noexcept { return m_begin + getPacketSize(); }

    fd::FlexType type() const noexcept { return static_cast<fd::FlexType>(getType()); }
    std::span<const std::uint8_t> descriptor() const noexcept;
    std::span<const std::uint8_t> data() const noexcept { return {m_data, m_dataSize}; }

    /// Throws InvalidArgument unless the value is of this type.
    void requireType(fd::FlexType wanted) const;
    /// Throws InvalidArgument unless the value, put `depth` levels below the outermost one, keeps within kMaxLevels.
    void requireRoomBelow(std::uint32_t depth) const;

    /// setTypeAndDataSize, which returns a writer that stands at the type element.
    fd::Writer reshape(SafeUInt32 typeSize, SafeUInt32 dataSize, bool keepPrefix = true);

    /// Whether a change of the value would pull an argument from under the member that reads it.
    bool owns(const void* p) const noexcept;
    bool isIn(const Vector<FlexData>& values) const noexcept;

    /// Has a setter work on a copy, which then takes the place of the value that its arguments came from.
    template <class Setter>
    void setThroughCopy(Setter set)
    {
        FlexData copy(*this);
        set(copy);
        swap(copy);
    }

    /// Makes the value one of a fixed-size type, unless it is that already, and returns its data.
    std::uint8_t* prepareScalar(fd::FlexType scalarType);

    template <fd::NativeScalar T>
    void setScalar(T value)
    {
        if constexpr (std::same_as<T, bool>)
            StoreLE(prepareScalar(fd::kFD_Bool), fd::PacketBool(value));
        else
            StoreLE(prepareScalar(fd::kTypeOf<T>), value);
    }

    void readNumber(fd::FlexType outType, void* out) const;

    template <fd::NativeScalar T>
    T getNumber() const
    {
        T value;
        readNumber(fd::kTypeOf<T>, &value);
        return value;
    }

    /// The first element of an array, which follows the sizes of the dimensions.
    const std::uint8_t* firstElement() const;

    /// Makes the value an array and returns a writer that stands at its first element.
    fd::Writer reshapeAsArray(std::span<const std::uint8_t> elementDescriptor, const Dims& dims,
                              SafeUInt32 elementBytes);
    fd::Writer reshapeAsArray(fd::FlexType elementType, const Dims& dims, SafeUInt32 elementBytes);

    template <class String>
    void setStrings(fd::FlexType elementType, const Dims& dims, const Vector<String>& strings);
    template <class String>
    void appendStrings(Vector<String>& out) const;

    /// Null if there is no such attribute.
    const std::uint8_t* findAttribute(const NarrowString& name) const;

    /// Makes the value an array of waveforms and returns the place of the first.
    std::uint8_t* reshapeAsWaves(std::uint32_t waves, fd::FlexType sampleType, SafeUInt32 waveBytes, bool keepPrefix);
    /// The number of waveforms, which is no more than the packet has room for. Throws unless the value is waves.
    std::uint32_t countWaves() const;
    void getPackedWaveform(const std::uint8_t*& cursor, std::uint32_t maxSamples, fd::FlexType sampleType,
                           std::uint8_t*& dest, const std::uint8_t* destEnd, FlexData* attributes) const;

    // All null or 0 in an empty value.
    std::uint8_t* m_begin = nullptr; ///< The block, from DLLMalloc.
    std::uint8_t* m_end = nullptr;
    std::uint8_t* m_data = nullptr;
    std::uint8_t* m_type = nullptr;
    std::uint32_t m_dataSize = 0; ///< With the padding.
};

} // namespace qz::kel
