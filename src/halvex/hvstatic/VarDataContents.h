#pragma once

#include "marvane/Unknown.h"
#include "qz/kel/AbsTime.h"
#include "qz/kel/RelTime.h"

#include <cstdint>
#include <utility>

// The interfaces of the objects that hold what does not fit into a VarData, and the entry points of the stack's value
// library (hvdynam) that make them. Unlike those of a component, these operations may throw.
//
// Any thread may count references and read. Only sequences and dictionaries can change, and a VarData changes them
// only while it is their one holder.

class VarData;

namespace qz::kel {
class FlexData;
}

/// What the contents of every kind can do.
struct IVarDataGuts : IUnknown {
    virtual bool GetBool() const = 0;
    virtual double GetDouble() const = 0;
    /// Negative, 0 or positive. `other` is of the same kind.
    virtual int Compare(const IVarDataGuts* other) const = 0;

protected:
    ~IVarDataGuts() = default;
};

template <class Char>
struct IVarDataText : IVarDataGuts {
    /// Terminated, though it may hold zeros itself.
    virtual const Char* GetText() const = 0;
    virtual std::uint32_t GetLength() const = 0;

protected:
    ~IVarDataText() = default;
};

struct IVarDataAnsi : IVarDataText<char> {
    static constexpr _GUID kIID{0xCC498482, 0x9CDC, 0x11D1, {0x9A, 0xA3, 0x00, 0x00, 0xC0, 0xFB, 0x83, 0xD0}};

protected:
    ~IVarDataAnsi() = default;
};

struct IVarDataUnicode : IVarDataText<wchar_t> {
    static constexpr _GUID kIID{0xCC498483, 0x9CDC, 0x11D1, {0x9A, 0xA3, 0x00, 0x00, 0xC0, 0xFB, 0x83, 0xD0}};

protected:
    ~IVarDataUnicode() = default;
};

struct IVarDataRaw : IVarDataGuts {
    static constexpr _GUID kIID{0xDFDA5DA0, 0xD895, 0x11D1, {0x86, 0xBF, 0x00, 0xA0, 0x24, 0x6D, 0xF4, 0x48}};

    virtual bool GetRaw(const std::uint8_t*& bytes, std::uint32_t& length) const = 0;

protected:
    ~IVarDataRaw() = default;
};

struct IVarDataCell : IVarDataGuts {
    static constexpr _GUID kIID{0xB30C0A71, 0x6919, 0x11D2, {0x8C, 0x75, 0x00, 0x60, 0x08, 0xC1, 0x63, 0x37}};

    virtual void GetCell(std::uint16_t& first, std::uint16_t& second, VarData& value) const = 0;

protected:
    ~IVarDataCell() = default;
};

struct IVarDataSequence : IVarDataGuts {
    static constexpr _GUID kIID{0xCC498481, 0x9CDC, 0x11D1, {0x9A, 0xA3, 0x00, 0x00, 0xC0, 0xFB, 0x83, 0xD0}};

    /// The empty value for an index past the end.
    virtual VarData GetElement(std::uint32_t index) const = 0;
    /// An index past the end lengthens the sequence, with empty values in the gap.
    virtual void SetElement(std::uint32_t index, const VarData& value) = 0;
    virtual std::uint32_t GetCount() const = 0;
    /// New contents with one reference.
    virtual IVarDataSequence* Clone() const = 0;

protected:
    ~IVarDataSequence() = default;
};

/// A key and its value.
using VarDataEntry = std::pair<const VarData, VarData>;

/// A position in a dictionary. It is not counted: its one holder ends it with Destroy. It does not keep the dictionary
/// alive.
struct IVarDataIterator {
    virtual void Destroy() = 0;

protected:
    /// Takes the second and third slot.
    virtual ~IVarDataIterator() = default;

public:
    virtual const VarData& Value() const = 0;
    virtual const VarData& Key() const = 0;
    virtual const VarDataEntry& Dereference() const = 0;
    virtual void Next() = 0;
    virtual void Previous() = 0;
    virtual bool Equal(const IVarDataIterator* other) const = 0;
    virtual IVarDataIterator* Clone() const = 0;
};

// The interfaces from here on, IVarDataFlexData2 apart, have no identifier to ask for: the kind code tells which of
// them the contents have.

/// Entries in the order in which VarData::Compare puts their keys.
struct IVarDataDict : IVarDataGuts {
    virtual void SetValue(const VarData& key, const VarData& value) = 0;
    /// The empty value for a missing key.
    virtual const VarData& GetValue(const VarData& key) const = 0;
    /// Adds a missing key, with the empty value.
    virtual VarData& GetEntry(const VarData& key) = 0;
    virtual IVarDataIterator* Begin() const = 0;
    virtual IVarDataIterator* End() const = 0;
    /// `dictionary` is the value that holds these contents.
    virtual IVarDataIterator* Find(const VarData& key, const VarData& dictionary) const = 0;
    /// Tells whether the key was there.
    virtual bool Erase(const VarData& key) = 0;
    virtual bool HasKey(const VarData& key) const = 0;
    /// New contents with one reference.
    virtual IVarDataDict* Clone() const = 0;
    /// A text for people to read, or null. The caller frees it with std::free.
    virtual wchar_t* ToText() const = 0;
    virtual std::uint32_t GetCount() const = 0;

protected:
    ~IVarDataDict() = default;
};

struct IVarDataYXTimeValue : IVarDataGuts {
    virtual qz::kel::AbsTime GetAbsTime() const = 0;
    virtual qz::kel::RelTime GetRelTime() const = 0;
    virtual tYXTimeValue GetTimeValue() const = 0;

protected:
    ~IVarDataYXTimeValue() = default;
};

struct IVarDataGXVariant : IVarDataGuts {
    virtual void GetVariant(const std::uint16_t*& descriptor, std::uint32_t& words, const std::uint8_t*& data,
                            std::uint32_t& bytes) const = 0;
    virtual std::uint32_t SerializationSize(bool compact) const = 0;
    /// Writes SerializationSize bytes, or throws BufferOverflow.
    virtual void Serialize(std::uint8_t*& cursor, const std::uint8_t* end, bool compact) const = 0;

protected:
    ~IVarDataGXVariant() = default;
};

struct IVarDataFlexData : IVarDataGuts {
    virtual const qz::kel::FlexData& GetFlexData() const = 0;
    virtual std::uint32_t SerializationSize(bool compact) const = 0;
    /// Writes SerializationSize bytes, or throws BufferOverflow.
    virtual void Serialize(std::uint8_t*& cursor, const std::uint8_t* end, bool compact) const = 0;
    /// The value as one of the ordinary kinds, without its attributes. Throws UnableToConvert if none can hold it.
    virtual VarData ConvertToNativeType() const = 0;
    /// The same, except that a void value becomes the dictionary of its attributes.
    virtual VarData ConvertToNativeTypeOrDictionary(bool wideKeys) const = 0;

protected:
    ~IVarDataFlexData() = default;
};

struct IVarDataFlexData2 : IVarDataFlexData {
    static constexpr _GUID kIID{0xC1425DA3, 0x5C33, 0x4968, {0x9A, 0xD8, 0xFB, 0xE6, 0x51, 0x7C, 0xCA, 0xE3}};

    /// ConvertToNativeType, telling through `converted` whether there is such a value.
    virtual VarData ConvertSelfToNativeType(bool& converted) const = 0;

protected:
    ~IVarDataFlexData2() = default;
};

// The makers copy their input and return contents with one reference. Text and bytes must not be empty.
MARVANE_API IVarDataAnsi* NewAnsiGuts(const char* text);
MARVANE_API IVarDataAnsi* NewAnsiGutsLen(const char* text, std::uint32_t length);
MARVANE_API IVarDataUnicode* NewUnicodeGuts(const wchar_t* text);
MARVANE_API IVarDataUnicode* NewUnicodeGutsLen(const wchar_t* text, std::uint32_t length);
MARVANE_API IVarDataRaw* NewRawGuts(const std::uint8_t* bytes, std::uint32_t length);
MARVANE_API IVarDataCell* NewCellGuts(std::uint16_t first, std::uint16_t second, const VarData& value);
MARVANE_API IVarDataSequence* NewVectorGuts();
MARVANE_API IVarDataDict* NewVarDataDictionary();
MARVANE_API IVarDataYXTimeValue* NewVarDataYXTimeValue(const tYXTimeValue& time);
MARVANE_API IVarDataGXVariant* NewVarDataGXVariant(const std::uint16_t* descriptor, std::uint32_t words,
                                                   const std::uint8_t* data, std::uint32_t bytes);
MARVANE_API IVarDataFlexData* NewVarDataFlexData(const qz::kel::FlexData& flex);
/// Throws UnableToConvert for a value that has no flex form, such as an address.
MARVANE_API IVarDataFlexData* NewVarDataFlexDataFromVarData(const VarData& value);

// The readers take what Serialize wrote, which for flex data is the packet, and move the cursor past it. For damaged
// bytes they throw DeserializationError and leave the cursor alone.
MARVANE_API IVarDataFlexData* DeserializeVarDataFlexData(const std::uint8_t*& cursor, const std::uint8_t* end);
MARVANE_API IVarDataGXVariant* DeserializeVarDataGXVariant(const std::uint8_t*& cursor, const std::uint8_t* end);
