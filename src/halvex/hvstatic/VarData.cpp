#include "halvex/hvstatic/VarData.h"

#include "common/Saturate.h"
#include "marvane/ComPtr.h"
#include "qz/kel/NumericCast.h"

#include <limits>

using qz::kel::AbsTime;
using qz::kel::NarrowString;
using qz::kel::NumericCast;
using qz::kel::RelTime;
using qz::kel::WideString;

namespace {

/// Null if there are no contents, or if they refuse.
template <class Interface>
CQZComPtr<Interface> Query(IVarDataGuts* contents)
{
    return CQZComPtr<IVarDataGuts>(contents).As<Interface>();
}

template <class Interface, class Char>
bool ReadText(IVarDataGuts* contents, const Char*& text)
{
    static constexpr Char kNoText[1] = {};
    const auto source = Query<Interface>(contents);
    if (contents && !source)
        return false;
    text = source ? source->GetText() : kNoText;
    return true;
}

template <class String, class Char>
String CopyText(const IVarDataText<Char>* contents)
{
    return contents ? String(contents->GetText(), contents->GetLength()) : String();
}

template <class Target, class Source>
bool StoreIf(bool matches, Target& target, Source source) noexcept
{
    if (matches)
        target = static_cast<Target>(source);
    return matches;
}

template <class T>
int Order(T left, T right) noexcept
{
    return (left > right) - (left < right);
}

} // namespace

VarData::VarData(const char* text) : VarData(adopt(kVarDataAnsi, text && *text ? NewAnsiGuts(text) : nullptr)) {}

VarData::VarData(const wchar_t* text) : VarData(adopt(kVarDataUnicode, text && *text ? NewUnicodeGuts(text) : nullptr))
{
}

VarData::VarData(const NarrowString& text) : VarData(ansi(text.c_str(), text.length())) {}

VarData::VarData(const WideString& text) : VarData(unicode(text.c_str(), text.length())) {}

VarData::VarData(const std::uint8_t* bytes, std::uint32_t length)
    : VarData(adopt(kVarDataRaw, bytes && length ? NewRawGuts(bytes, length) : nullptr))
{
}

VarData::VarData(std::uint16_t first, std::uint16_t second, const VarData& value)
    : VarData(adopt(kVarDataCell,
                    first || second || value.kind() != kVarDataEmpty ? NewCellGuts(first, second, value) : nullptr))
{
}

VarData::VarData(const AbsTime& time)
{
    setIYXTimeValue(kVarDataAbsTime, time);
}

VarData::VarData(const RelTime& time)
{
    setIYXTimeValue(kVarDataRelTime, time);
}

VarData::VarData(const qz::kel::FlexData& flex) : VarData(adopt(kVarDataFlexData, NewVarDataFlexData(flex))) {}

VarData VarData::ansi(const char* text, std::uint32_t length)
{
    return adopt(kVarDataAnsi, text && length ? NewAnsiGutsLen(text, length) : nullptr);
}

VarData VarData::unicode(const wchar_t* text, std::uint32_t length)
{
    return adopt(kVarDataUnicode, text && length ? NewUnicodeGutsLen(text, length) : nullptr);
}

VarData VarData::num(double number, std::uint16_t subtype) noexcept
{
    return fromBits(std::uint32_t{subtype} << kSubtypeShift | kVarDataNumeric, std::bit_cast<std::uint64_t>(number));
}

VarData VarData::dict()
{
    return adopt(kVarDataDict, NewVarDataDictionary());
}

VarData VarData::gxvar(const std::uint16_t* descriptor, std::uint32_t words, const std::uint8_t* data,
                       std::uint32_t bytes)
{
    return adopt(kVarDataGXVariant, NewVarDataGXVariant(descriptor, words, data, bytes));
}

VarData VarData::gxvar(const std::uint16_t* descriptor, const std::uint16_t* descriptorEnd, const std::uint8_t* data,
                       const std::uint8_t* dataEnd)
{
    return gxvar(descriptor, NumericCast<std::uint32_t>(descriptorEnd - descriptor), data,
                 NumericCast<std::uint32_t>(dataEnd - data));
}

VarData VarData::deserializeFlexData(const std::uint8_t*& cursor, const std::uint8_t* end)
{
    return adopt(kVarDataFlexData, DeserializeVarDataFlexData(cursor, end));
}

std::uint32_t VarData::GetLength() const
{
    if (!contents())
        return 0;
    switch (kind()) {
    case kVarDataAnsi:
        return getIAnsi()->GetLength();
    case kVarDataUnicode:
        return getIUnicode()->GetLength();
    case kVarDataRaw: {
        const std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
        return GetRaw(bytes, length) ? length : 0;
    }
    case kVarDataDict:
        return getIDict()->GetCount();
    case kVarDataVector:
        return contentsAs<IVarDataSequence>()->GetCount();
    default:
        return 0;
    }
}

int VarData::Compare(const VarData& other) const
{
    if (kind() != other.kind())
        return kind() - other.kind();
    switch (kind()) {
    case kVarDataNone:
    case kVarDataEmpty:
    case kVarDataBreak:
    case kVarDataPulse:
        return 0;
    case kVarDataLogical:
        return payloadFlag() - other.payloadFlag();
    case kVarDataNumeric:
        return Order(payloadNumber(), other.payloadNumber());
    default:
        if (contents() && other.contents() && contents() != other.contents())
            return contents()->Compare(other.contents());
        return Order(m_payload, other.m_payload);
    }
}

void VarData::setVoidPointer(void* pointer) noexcept
{
    *this = fromBits(kVarDataVoidPointer, std::bit_cast<std::uint64_t>(pointer));
}

void VarData::setIYXTimeValue(std::uint32_t kindWord, const tYXTimeValue& time)
{
    *this = adopt(kindWord, NewVarDataYXTimeValue(time));
}

void VarData::Not() noexcept
{
    if (kind() == kVarDataLogical)
        m_payload = !payloadFlag();
}

bool VarData::GetLogical(bool& flag) const noexcept
{
    return StoreIf(kind() == kVarDataLogical, flag, payloadFlag());
}

bool VarData::GetNumeric(double& number) const noexcept
{
    return StoreIf(kind() == kVarDataNumeric, number, payloadNumber());
}

bool VarData::GetTime(long& time) const noexcept
{
    return StoreIf(kind() == kVarDataTime, time, m_payload);
}

bool VarData::GetFILETIME(std::uint64_t& time) const noexcept
{
    return StoreIf(kind() == kVarDataTime, time, m_payload);
}

bool VarData::getID64(std::uint64_t& id) const noexcept
{
    return StoreIf(kind() == kVarDataID64, id, m_payload);
}

bool VarData::getBitArray32(std::uint32_t& bits) const noexcept
{
    return StoreIf(kind() == kVarDataNumeric && subtype() == kVarDataBitArray, bits, getBitArray32Fast());
}

std::uint32_t VarData::getBitArray32Fast() const noexcept
{
    constexpr std::uint32_t kAllBits = std::numeric_limits<std::uint32_t>::max();
    return payloadNumber() < kAllBits ? qz::SaturatingCast<std::uint32_t>(payloadNumber()) : kAllBits;
}

bool VarData::GetAnsi(const char*& text) const
{
    return kind() == kVarDataAnsi && ReadText<IVarDataAnsi>(contents(), text);
}

bool VarData::GetUni(const wchar_t*& text) const
{
    return kind() == kVarDataUnicode && ReadText<IVarDataUnicode>(contents(), text);
}

bool VarData::GetRaw(const std::uint8_t*& bytes, std::uint32_t& length) const
{
    if (kind() != kVarDataRaw)
        return false;
    if (!contents()) {
        bytes = nullptr;
        length = 0;
        return true;
    }
    const auto raw = Query<IVarDataRaw>(contents());
    return raw && raw->GetRaw(bytes, length);
}

bool VarData::GetCell(std::uint16_t& first, std::uint16_t& second, VarData& value) const
{
    if (kind() != kVarDataCell)
        return false;
    if (!contents()) {
        first = second = 0;
        value.Clear();
        return true;
    }
    // This reference also keeps the cell alive when `value` is the one that holds it.
    const auto cell = Query<IVarDataCell>(contents());
    if (!cell)
        return false;
    cell->GetCell(first, second, value);
    return true;
}

bool VarData::getAbsTime(AbsTime& time) const
{
    if (kind() != kVarDataAbsTime)
        return false;
    time = getIYXTimeValue()->GetAbsTime();
    return true;
}

bool VarData::getRelTime(RelTime& time) const
{
    if (kind() != kVarDataRelTime)
        return false;
    time = getIYXTimeValue()->GetRelTime();
    return true;
}

NarrowString VarData::getAnsiString() const
{
    throwIfWrongType(kVarDataAnsi);
    return CopyText<NarrowString>(getIAnsi());
}

WideString VarData::getString() const
{
    throwIfWrongType(kVarDataUnicode);
    return CopyText<WideString>(getIUnicode());
}

const std::uint8_t* VarData::GetRaw() const
{
    throwIfWrongType(kVarDataRaw);
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    return GetRaw(bytes, length) ? bytes : nullptr;
}

void* VarData::getVoidPointer() const
{
    throwIfWrongType(kVarDataVoidPointer);
    return std::bit_cast<void*>(m_payload);
}

const qz::kel::FlexData& VarData::getFlexData() const
{
    throwIfWrongType(kVarDataFlexData);
    return getIFlexData()->GetFlexData();
}

void VarData::getGXVariant(const std::uint16_t*& descriptor, std::uint32_t& words, const std::uint8_t*& data,
                           std::uint32_t& bytes) const
{
    throwIfWrongType(kVarDataGXVariant);
    getIGXVariant()->GetVariant(descriptor, words, data, bytes);
}

std::uint32_t VarData::throwIfWrongType(std::uint32_t code) const
{
    if (kind() != code)
        throw TypeErrorException();
    return code;
}
