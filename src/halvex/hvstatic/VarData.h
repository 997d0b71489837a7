#pragma once

#include "halvex/hvstatic/TimeScales.h"
#include "halvex/hvstatic/VarDataContents.h"
#include "halvex/hvstatic/VarDataExceptions.h"
#include "halvex/hvstatic/VarDataKind.h"
#include "qz/kel/AutoBuffer.h"
#include "qz/kel/StringBase.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

/// The value type of the publish-subscribe stack: a kind word, and a payload that is either a scalar or one reference
/// to a contents object of the value library.
///
/// Copies share their contents, and a vector or dictionary is cloned when one of its holders first changes it. A value
/// is for one thread at a time, but its copies may go to other threads. Strings, raw bytes, cells and vectors hold no
/// contents while they are empty; the other kinds with contents always hold some. A value may be set from anything
/// that lies inside it, and what a vector or a dictionary stores is the value as it was before the store, so that no
/// container comes to hold itself.
class VarData {
public:
    class const_iterator;

    VarData() noexcept = default;
    VarData(const char* text);
    VarData(const wchar_t* text);
    VarData(const qz::kel::NarrowString& text);
    VarData(const qz::kel::WideString& text);
    /// Raw bytes.
    VarData(const std::uint8_t* bytes, std::uint32_t length);
    /// A cell.
    VarData(std::uint16_t first, std::uint16_t second, const VarData& value);
    explicit VarData(const qz::kel::AbsTime& time);
    explicit VarData(const qz::kel::RelTime& time);
    explicit VarData(const qz::kel::FlexData& flex);

    static VarData ansi(const char* text, std::uint32_t length);
    static VarData unicode(const wchar_t* text, std::uint32_t length);
    static VarData logical(bool flag) noexcept { return fromBits(kVarDataLogical, flag); }
    static VarData num(double number, std::uint16_t subtype = kVarDataDouble) noexcept;
    static VarData bitArray(std::uint32_t bits) noexcept { return num(bits, kVarDataBitArray); }
    static VarData pulse() noexcept { return fromBits(kVarDataPulse, 0); }
    static VarData brake() noexcept { return fromBits(kVarDataBreak, 0); }
    static VarData dict();
    /// A host variant; see GXVariant.h.
    static VarData gxvar(const std::uint16_t* descriptor, std::uint32_t words, const std::uint8_t* data,
                         std::uint32_t bytes);
    static VarData gxvar(const std::uint16_t* descriptor, const std::uint16_t* descriptorEnd, const std::uint8_t* data,
                         const std::uint8_t* dataEnd);
    /// Flex data from the packet at the cursor, which moves past it.
    static VarData deserializeFlexData(const std::uint8_t*& cursor, const std::uint8_t* end);

    VarData(const VarData& other) noexcept : m_kind(other.m_kind), m_payload(other.m_payload)
    {
        if (IVarDataGuts* held = contents())
            held->AddRef();
    }

    VarData(VarData&& other) noexcept { swap(other); }

    ~VarData()
    {
        if (IVarDataGuts* held = contents())
            held->Release();
    }

    VarData& operator=(VarData other) noexcept
    {
        swap(other);
        return *this;
    }

    void assign(const VarData& other) noexcept { *this = other; }

    void swap(VarData& other) noexcept
    {
        std::swap(m_kind, other.m_kind);
        std::swap(m_payload, other.m_payload);
    }

    std::uint32_t kindWord() const noexcept { return m_kind; }
    VarDataKind kind() const noexcept { return static_cast<VarDataKind>(m_kind & 0xFFFF); }
    VarDataSubtype subtype() const noexcept { return static_cast<VarDataSubtype>(m_kind >> kSubtypeShift & 0xF); }
    bool IsPulse() const noexcept { return kind() == kVarDataPulse; }

    /// Bytes, characters, elements or entries, as the kind has them; otherwise 0.
    std::uint32_t GetLength() const;

    /// Negative, 0 or positive. Values are ordered by kind code first. Subtypes do not count, and a NaN equals every
    /// number.
    int Compare(const VarData& other) const;

    // Setters. One that throws leaves the old value.

    void Clear() noexcept { dropTo(kVarDataEmpty); }
    void Pulse() noexcept { dropTo(kVarDataPulse); }
    void Break() noexcept { dropTo(kVarDataBreak); }
    VarData& operator=(bool flag) noexcept { return *this = logical(flag); }
    VarData& operator=(int number) noexcept { return *this = num(number); }
    VarData& operator=(double number) noexcept { return *this = num(number); }
    /// A Time64, not a number.
    VarData& operator=(long time) noexcept { return *this = fromBits(kVarDataTime, static_cast<Time64>(time)); }
    VarData& operator=(const char* text) { return *this = VarData(text); }
    VarData& operator=(const wchar_t* text) { return *this = VarData(text); }
    void SetRaw(const std::uint8_t* bytes, std::uint32_t length) { *this = VarData(bytes, length); }
    void setID64(std::uint64_t id) noexcept { *this = fromBits(kVarDataID64, id); }
    void setBitArray32(std::uint32_t bits) noexcept { *this = bitArray(bits); }
    void setVoidPointer(void* pointer) noexcept;
    void setAbsTime(const qz::kel::AbsTime& time) { *this = VarData(time); }
    void setRelTime(const qz::kel::RelTime& time) { *this = VarData(time); }
    /// `kindWord` is that of an absolute or a relative time.
    void setIYXTimeValue(std::uint32_t kindWord, const tYXTimeValue& time);
    /// Inverts a logical value and leaves any other alone.
    void Not() noexcept;

    // Readers that return false for the wrong kind, and then leave their arguments alone. Pointers that any reader
    // hands out live as long as the contents.

    bool GetLogical(bool& flag) const noexcept;
    bool GetNumeric(double& number) const noexcept;
    bool GetTime(long& time) const noexcept;
    /// The Time64 as it is held, not converted to ticks.
    bool GetFILETIME(std::uint64_t& time) const noexcept;
    bool getID64(std::uint64_t& id) const noexcept;
    bool getBitArray32(std::uint32_t& bits) const noexcept;
    bool GetAnsi(const char*& text) const;
    bool GetUni(const wchar_t*& text) const;
    bool GetRaw(const std::uint8_t*& bytes, std::uint32_t& length) const;
    bool GetCell(std::uint16_t& first, std::uint16_t& second, VarData& value) const;
    bool getAbsTime(qz::kel::AbsTime& time) const;
    bool getRelTime(qz::kel::RelTime& time) const;

    // Readers that throw TypeErrorException for the wrong kind.

    qz::kel::NarrowString getAnsiString() const;
    qz::kel::WideString getString() const;
    const std::uint8_t* GetRaw() const;
    void* getVoidPointer() const;
    const qz::kel::FlexData& getFlexData() const;
    void getGXVariant(const std::uint16_t*& descriptor, std::uint32_t& words, const std::uint8_t*& data,
                      std::uint32_t& bytes) const;
    std::uint32_t throwIfWrongType(std::uint32_t code) const;

    // Readers for a caller that knows the kind. They test nothing and add no reference.

    /// The number, limited to 32 unsigned bits and rounded down. A NaN has every bit set.
    std::uint32_t getBitArray32Fast() const noexcept;
    const IVarDataAnsi* getIAnsi() const noexcept { return contentsAs<IVarDataAnsi>(); }
    const IVarDataUnicode* getIUnicode() const noexcept { return contentsAs<IVarDataUnicode>(); }
    const IVarDataDict* getIDict() const noexcept { return contentsAs<IVarDataDict>(); }
    IVarDataDict* getIDict() noexcept { return contentsAs<IVarDataDict>(); }
    const IVarDataYXTimeValue* getIYXTimeValue() const noexcept { return contentsAs<IVarDataYXTimeValue>(); }
    IVarDataYXTimeValue* getIYXTimeValue() noexcept { return contentsAs<IVarDataYXTimeValue>(); }
    const IVarDataGXVariant* getIGXVariant() const noexcept { return contentsAs<IVarDataGXVariant>(); }
    IVarDataGXVariant* getIGXVariant() noexcept { return contentsAs<IVarDataGXVariant>(); }
    const IVarDataFlexData* getIFlexData() const noexcept { return contentsAs<IVarDataFlexData>(); }

    // Vectors.

    /// The empty value if there is no such element, or no vector.
    VarData GetElement(std::uint32_t index) const;
    VarData GetElement(std::uint32_t row, std::uint32_t column) const { return GetElement(row).GetElement(column); }
    /// A value that is no vector with elements first becomes element 0 of one.
    void SetElement(std::uint32_t index, VarData value);
    /// Does nothing if the element already compares equal to `value`.
    void SetElement(std::uint32_t row, std::uint32_t column, VarData value);

    /// Gives a vector or a dictionary contents of its own, if it shares them.
    void unshare();
    /// The same, for a value known to hold contents.
    void copyIfShared();

    // Dictionaries. Each of these throws TypeErrorException for any other kind.

    /// Adds a missing key. The reference must not be written through once the dictionary has been copied, nor be
    /// assigned a value that holds this dictionary: a plain assignment cannot tell that it writes into a container,
    /// whereas setValue stores a copy of what would lead back.
    VarData& operator[](const VarData& key);
    const VarData& operator[](const VarData& key) const { return getValue(key); }
    const VarData& getValue(const VarData& key) const;
    void setValue(VarData key, VarData value);
    void erase(VarData key);
    /// Takes the entry from every value that shares the contents.
    void eraseWithoutCopyOnWrite(const VarData& key);
    bool hasKey(const VarData& key) const;
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator find(const VarData& key) const;

    // Conversions. Every kind has a truth and a number; integers are cut from the number as TruncateTo does.

    explicit operator bool() const;
    explicit operator double() const;
    explicit operator int() const;
    explicit operator unsigned int() const;
    explicit operator unsigned long() const;
    explicit operator char() const;

    /// Makes this a value of the kind `target`, or the empty form of that kind where no conversion has a meaning. A
    /// value that has the kind already stays as it is.
    void Convert_(std::uint16_t target);
    /// Turns a host variant or flex data into the ordinary value that it stands for. False, with nothing changed, for
    /// other kinds and where there is no such value.
    bool convertSelfToNativeType();
    /// The same as a result. Throws TypeErrorException for other kinds.
    VarData convertToNativeType() const;
    /// For flex data only; see IVarDataFlexData.
    VarData convertToNativeTypeOrDictionary(bool wideKeys) const;
    qz::kel::WideString coerceToString() const;

    /// The number of any value as a bit set. The bit operators work on this, and give bit arrays.
    std::uint32_t getBitArrayUint32WithCoercion() const;
    VarData operator|(const VarData& other) const;
    VarData operator&(const VarData& other) const;
    VarData operator^(const VarData& other) const;
    VarData operator~() const;
    VarData& operator|=(const VarData& other) { return *this = *this | other; }
    VarData& operator&=(const VarData& other) { return *this = *this & other; }
    VarData& operator^=(const VarData& other) { return *this = *this ^ other; }

    // The serialised form. A record is the kind word and the payload of that kind, little-endian and unpadded. The
    // compact form leaves out the payload of kinds that carry nothing, and half of an address. A kind that the form
    // does not know is written as the empty value.

    /// Appends the record, or nothing if it would pass 32 bits.
    void SerializeWithoutSize(qz::kel::AutoBuffer& buffer, bool compact) const;
    /// The same for the compact record with its length in front.
    void SerializeWithSize(qz::kel::AutoBuffer& buffer) const;
    /// Throws DeserializationErrorException for a damaged record.
    static VarData DeserializeWithoutSize(const std::uint8_t* data, std::uint32_t size, std::uint32_t& consumed,
                                          bool compact);
    /// Gives the empty value for a damaged record and skips it, though never past the `size` bytes.
    static VarData DeserializeWithSize(const std::uint8_t*& cursor, std::uint32_t size);

    /// The size of the payload. Throws OutOfRange beyond 32 bits.
    std::uint32_t valueSerializationSizeImpl(bool compact) const;
    /// The size of the compact payload; 0 beyond 32 bits.
    std::uint32_t valueSerializationSize() const;
    /// The size of the record with its length in front; 0 beyond 32 bits.
    std::uint32_t serializationSizeImpl(bool compact) const;
    /// Both throw BufferOverflow unless `size` bytes, and all that they write, fit.
    void serializeImpl(std::uint8_t*& cursor, const std::uint8_t* end, std::uint32_t size, bool compact) const;
    void serializeWithSizeImpl(std::uint8_t*& cursor, const std::uint8_t* end, std::uint32_t size, bool compact) const;
    /// Both throw DeserializationError for a damaged record, and then leave the value and the cursor alone.
    void deserializeImpl(const std::uint8_t*& cursor, const std::uint8_t* end, bool compact);
    void deserializeWithSizeImpl(const std::uint8_t*& cursor, const std::uint8_t* end, bool compact);

private:
    class PathCopier;
    class RecordReader;
    template <class Output>
    class RecordWriter;

    static constexpr int kSubtypeShift = 16;

    static VarData fromBits(std::uint32_t kindWord, std::uint64_t payload) noexcept
    {
        VarData value;
        value.m_kind = kindWord;
        value.m_payload = payload;
        return value;
    }

    /// Takes over the reference.
    static VarData adopt(std::uint32_t kindWord, IVarDataGuts* contents) noexcept
    {
        return fromBits(kindWord, std::bit_cast<std::uint64_t>(contents));
    }

    template <class Interface>
    Interface* contentsAs() const noexcept
    {
        return static_cast<Interface*>(std::bit_cast<IVarDataGuts*>(m_payload));
    }

    /// Null for a scalar kind too.
    IVarDataGuts* contents() const noexcept
    {
        return m_kind & kVarDataContentsFlag ? contentsAs<IVarDataGuts>() : nullptr;
    }

    bool payloadFlag() const noexcept { return static_cast<std::uint8_t>(m_payload) != 0; }
    double payloadNumber() const noexcept { return std::bit_cast<double>(m_payload); }

    /// Becomes a kind that carries nothing. A scalar's bits stay behind, and show in the full serialised form.
    void dropTo(VarDataKind code) noexcept { *this = fromBits(code, contents() ? 0 : m_payload); }

    /// Both throw TypeErrorException for any other kind. The second unshares the contents.
    IVarDataDict& dictionary() const;
    IVarDataDict& ownDictionary();

    /// Whether the value is a vector, a dictionary or a cell that holds contents: one that may hold other values.
    bool holdsValues() const noexcept;
    /// New contents of a vector or a dictionary, equal to its own.
    VarData cloned() const;
    /// Stores an element into the value's own vector, which `value` is known not to lead back to.
    void putElement(std::uint32_t index, const VarData& value);

    std::uint32_t m_kind = kVarDataEmpty;
    std::uint64_t m_payload = 0;
};

static_assert(sizeof(VarData) == 16, "values pass to and from the stack as they lie");

/// A position in a dictionary, valid while the entry and the contents that it was taken from are there.
class VarData::const_iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = VarDataEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const VarDataEntry*;
    using reference = const VarDataEntry&;

    const_iterator() noexcept = default;
    /// Takes the iterator over.
    explicit const_iterator(IVarDataIterator* iterator) noexcept : m_iterator(iterator) {}
    const_iterator(const const_iterator& other) : m_iterator(other.m_iterator ? other.m_iterator->Clone() : nullptr) {}
    const_iterator(const_iterator&&) noexcept = default;
    const_iterator& operator=(const const_iterator& other);
    const_iterator& operator=(const_iterator&&) noexcept = default;

    const VarData& key() const { return m_iterator->Key(); }
    const VarData& value() const { return m_iterator->Value(); }
    reference operator*() const { return m_iterator->Dereference(); }
    pointer operator->() const { return &m_iterator->Dereference(); }

    const_iterator& operator++();
    const_iterator& operator--();
    const_iterator operator++(int);
    const_iterator operator--(int);
    bool operator==(const const_iterator& other) const;

private:
    struct Destroyer {
        void operator()(IVarDataIterator* iterator) const noexcept { iterator->Destroy(); }
    };

    std::unique_ptr<IVarDataIterator, Destroyer> m_iterator;
};

namespace qz::kel {

/// Writes the 16 bytes of a time, fraction first. Throws BufferOverflow.
void SerializeYXTimeValue(const tYXTimeValue& time, std::uint8_t*& cursor, const std::uint8_t* end);
/// Throws DeserializationError.
tYXTimeValue DeserializeYXTimeValue(const std::uint8_t*& cursor, const std::uint8_t* end);

} // namespace qz::kel
