// Reading a value as another kind than it has.

#include "halvex/hvstatic/GXVariant.h"
#include "halvex/hvstatic/GXVariantFormat.h"
#include "halvex/hvstatic/Narrowing.h"
#include "halvex/hvstatic/TextFormat.h"
#include "halvex/hvstatic/VarData.h"
#include "marvane/ComPtr.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/AbsTimeToString.h"
#include "qz/kel/osdep/IntegerToString.h"

#include <cstdlib>
#include <vector>

namespace exception = qz::kel::exception;
namespace osdep = qz::kel::osdep;
using qz::kel::NarrowString;
using qz::kel::WideString;

namespace {

// NumberToText0 writes narrow characters into a local buffer, and the return builds the requested
// string type from it, so one formatting path serves both widths.
template <class String>
String NumberText(double number)
{
    constexpr unsigned kGeneralFormat = 0;
    char text[32];
    NumberToText0(number, kGeneralFormat, text, sizeof text);
    return text;
}

/// With as many digits as the type can need.
template <std::unsigned_integral T>
WideString HexText(T bits)
{
    // Two hex digits a byte: 8 for a 32-bit set, 16 for an ID64. The unsigned subtraction below
    // cannot wrap, since a T has no more digits than that. The 32-bit value 16 gives the digits
    // 10, gets six zeros in front and reads 0x00000010.
    constexpr std::uint32_t kDigits = 2 * sizeof(T);
    const WideString digits = osdep::IntegerToString(bits, 16);
    return WideString(L"0x").append(kDigits - digits.length(), L'0').append(digits);
}

// Local time with three fraction digits, in the expanded system time format. A library exception
// on the way becomes a fixed sentence, so converting a time to text still yields something to
// show.
template <class String>
String TimeText(const VarData& value)
{
    constexpr std::uint32_t kFractionDigits = 3;
    try {
        const WideString timeFormat = osdep::GetExpandedSystemTimeFormat();
        return osdep::AbsTimeToString(value.getIYXTimeValue()->GetAbsTime(), nullptr, timeFormat.c_str(),
                                      kFractionDigits, osdep::kTimeStringLocal, false, nullptr,
                                      osdep::kDecimalSeparatorLocale);
    } catch (const exception::Exception&) {
        return "Unable to display time value";
    }
}

// ToText hands over a buffer that must go back through std::free. The unique_ptr does that after
// the copy is made, and also if making the copy throws.
WideString DictionaryText(const VarData& value)
{
    const std::unique_ptr<wchar_t, void (*)(void*)> text(value.getIDict()->ToText(), std::free);
    return text.get();
}

/// The text of any value as a narrow or a wide string. The two convert into each other through the process code set.
template <class String>
String TextOf(const VarData& value)
{
    switch (value.kind()) {
    case kVarDataLogical:
        return value ? "on" : "off";
    case kVarDataNumeric:
        // A bit array reads as a fixed-width hex pattern. The other numeric subtypes fall through
        // and print as the double that holds them, as a relative time does.
        if (value.subtype() == kVarDataBitArray)
            return HexText(value.getBitArray32Fast());
        [[fallthrough]];
    case kVarDataRelTime:
        return NumberText<String>(static_cast<double>(value));
    case kVarDataID64: {
        std::uint64_t id = 0;
        value.getID64(id);
        return HexText(id);
    }
    case kVarDataAnsi:
        return value.getAnsiString();
    case kVarDataUnicode:
        return value.getString();
    case kVarDataRaw:
        // The explicit length keeps zero bytes inside the raw data, where a terminated read would
        // stop at the first one.
        return NarrowString(reinterpret_cast<const char*>(value.GetRaw()), value.GetLength());
    case kVarDataDict:
        return DictionaryText(value);
    case kVarDataAbsTime:
        return TimeText<String>(value);
    // Kinds without a text form, such as cells, vectors and Time64 values, give an empty string
    // and no error.
    default:
        return {};
    }
}

// The bytes are those of the narrow text without its terminator, so "abc" gives three. Wide text
// is first narrowed through the process code set. Any other kind yields zero bytes, not an image
// of its payload.
VarData RawOf(const VarData& value)
{
    const bool isText = value.kind() == kVarDataAnsi || value.kind() == kVarDataUnicode;
    const NarrowString text = isText ? TextOf<NarrowString>(value) : NarrowString();
    return VarData(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.length());
}

/// A number counts as seconds. That of a Time64 is in days, and from another epoch, so it is carried across instead.
template <class Time>
VarData TimeOf(const VarData& value, Time (*fromTime64)(Time64))
{
    Time64 time = 0;
    return VarData(value.GetFILETIME(time) ? fromTime64(time) : Time(static_cast<double>(value)));
}

/// The void variant for a value that the host has no type for.
VarData HostVariantOf(const VarData& value)
{
    // Two passes over the same value: the first measures the descriptor in words and the data in
    // bytes, the second fills buffers of exactly those sizes. Both calls must get the same
    // options, or the sizes no longer fit what is written.
    try {
        std::uint32_t words = 0;
        std::uint32_t bytes = 0;
        zep::VarDataToGXVariantLength(value, {}, zep::kNoDictionaries, words, bytes);
        std::vector<std::uint16_t> descriptor(words);
        std::vector<std::uint8_t> data(bytes);
        zep::VarDataToGXVariant(value, {}, zep::kNoDictionaries, descriptor.data(), descriptor.data() + words,
                                data.data(), data.data() + bytes);
        return VarData::gxvar(descriptor.data(), words, data.data(), bytes);
    } catch (const exception::UnableToConvert&) {
        // The descriptor starts with its own size in bytes, that word included: two 16-bit words
        // make 4. A void variant has no data, hence the null range.
        constexpr std::uint16_t kVoid[] = {2 * sizeof(std::uint16_t), zep::kGXVoid};
        return VarData::gxvar(std::begin(kVoid), std::end(kVoid), nullptr, nullptr);
    }
}

} // namespace

VarData::operator bool() const
{
    switch (kind()) {
    case kVarDataLogical:
        return payloadFlag();
    case kVarDataNumeric:
        return payloadNumber() != 0;
    case kVarDataTime:
    case kVarDataVoidPointer:
    case kVarDataID64:
        return m_payload != 0;
    // For kinds with contents the object decides. Null contents, which stand for an empty value,
    // are false here and 0 in the conversion to double.
    default:
        return contents() && contents()->GetBool();
    }
}

VarData::operator double() const
{
    switch (kind()) {
    case kVarDataLogical:
        return payloadFlag();
    case kVarDataNumeric:
        return payloadNumber();
    case kVarDataTime:
        return NanosecsToDays(m_payload);
    // A double holds integers exactly only up to 2^53, so a larger ID64 may be rounded. The
    // integer conversions below go through this operator and inherit that.
    case kVarDataID64:
        return static_cast<double>(m_payload);
    default:
        return contents() ? contents()->GetDouble() : 0;
    }
}

VarData::operator int() const
{
    return TruncateTo<int>(static_cast<double>(*this));
}

VarData::operator unsigned int() const
{
    return TruncateTo<unsigned int>(static_cast<double>(*this));
}

VarData::operator unsigned long() const
{
    return TruncateTo<unsigned long>(static_cast<double>(*this));
}

VarData::operator char() const
{
    return TruncateTo<char>(static_cast<double>(*this));
}

// Replaces the value in place by its reading as the target kind. Each right-hand side is computed
// in full from the old value before the assignment, so an exception there leaves that value
// standing.
void VarData::Convert_(std::uint16_t target)
{
    // A value that already has the kind keeps its subtype. Host variants and flex data are first
    // turned into an ordinary kind, which may already be the target. Otherwise the switch goes on
    // from that ordinary value: flex data holding a number becomes numeric, then text.
    if (kind() == target || (convertSelfToNativeType() && kind() == target))
        return;

    switch (target) {
    case kVarDataLogical:
        *this = static_cast<bool>(*this);
        break;
    case kVarDataNumeric:
        *this = static_cast<double>(*this);
        break;
    case kVarDataAnsi:
        *this = TextOf<NarrowString>(*this);
        break;
    case kVarDataUnicode:
        *this = TextOf<WideString>(*this);
        break;
    case kVarDataRaw:
        *this = RawOf(*this);
        break;
    // Nothing is carried over: the old value gives way to a new dictionary.
    case kVarDataDict:
        *this = dict();
        break;
    case kVarDataAbsTime:
        *this = TimeOf(*this, Time64ToAbsTime);
        break;
    case kVarDataRelTime:
        *this = TimeOf(*this, Time64ToRelTime);
        break;
    case kVarDataGXVariant:
        *this = HostVariantOf(*this);
        break;
    case kVarDataFlexData:
        *this = adopt(kVarDataFlexData, NewVarDataFlexDataFromVarData(*this));
        break;
    // The remaining kinds get a zero payload and the old value is dropped. For a kind with
    // contents, such as a vector, zero is the null pointer of empty contents.
    default:
        *this = fromBits(target, 0);
    }
}

// Returns true only if the value was replaced. A failed conversion leaves it as it was, and
// Convert_ then works on the host variant or flex data itself.
bool VarData::convertSelfToNativeType()
{
    if (kind() == kVarDataGXVariant) {
        try {
            *this = convertToNativeType();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    if (kind() != kVarDataFlexData)
        return false;

    bool converted = false;
    // Only IVarDataFlexData2 can report failure through a flag, so it is asked for by its
    // identifier. Contents without it leave `converted` false.
    if (const auto flex = CQZComPtr<IVarDataGuts>(contents()).As<IVarDataFlexData2>()) {
        VarData native = flex->ConvertSelfToNativeType(converted);
        if (converted)
            swap(native);
    }
    return converted;
}

// Unlike convertSelfToNativeType, this leaves the value alone and lets conversion errors reach the
// caller.
VarData VarData::convertToNativeType() const
{
    if (kind() == kVarDataFlexData)
        return getIFlexData()->ConvertToNativeType();

    const std::uint16_t* descriptor = nullptr;
    const std::uint8_t* data = nullptr;
    std::uint32_t words = 0;
    std::uint32_t bytes = 0;
    getGXVariant(descriptor, words, data, bytes);
    // The call needs somewhere to put a label; it is dropped here.
    NarrowString label;
    return zep::GXVariantToVarData(descriptor, descriptor + words, data, data + bytes, zep::kNoDictionaries, label,
                                   false);
}

VarData VarData::convertToNativeTypeOrDictionary(bool wideKeys) const
{
    throwIfWrongType(kVarDataFlexData);
    return getIFlexData()->ConvertToNativeTypeOrDictionary(wideKeys);
}

WideString VarData::coerceToString() const
{
    // Convert_ changes its object, so it runs on a copy and this value keeps its kind.
    VarData text = *this;
    text.Convert_(kVarDataUnicode);
    return text.getString();
}

// A numeric value passes Convert_ untouched, with its subtype. Other kinds go through double
// first, so a logical true counts as bit 0.
std::uint32_t VarData::getBitArrayUint32WithCoercion() const
{
    VarData number = *this;
    number.Convert_(kVarDataNumeric);
    return number.getBitArray32Fast();
}

// Both sides are coerced, so the operands may be of different kinds, and the result is a bit
// array: 6 | 1 gives 7.
VarData VarData::operator|(const VarData& other) const
{
    return bitArray(getBitArrayUint32WithCoercion() | other.getBitArrayUint32WithCoercion());
}

VarData VarData::operator&(const VarData& other) const
{
    return bitArray(getBitArrayUint32WithCoercion() & other.getBitArrayUint32WithCoercion());
}

VarData VarData::operator^(const VarData& other) const
{
    return bitArray(getBitArrayUint32WithCoercion() ^ other.getBitArrayUint32WithCoercion());
}

VarData VarData::operator~() const
{
    // All 32 bits flip, so the complement of 0 is 0xFFFFFFFF.
    return bitArray(~getBitArrayUint32WithCoercion());
}
