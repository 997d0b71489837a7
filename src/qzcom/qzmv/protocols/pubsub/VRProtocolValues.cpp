// Between the stack's values and the engine's. Simple types map one to one; all others travel as a whole flex packet.

#include "halvex/hvstatic/Narrowing.h"
#include "qz/kel/FlexData.h"
#include "qzcom/qzmv/protocols/pubsub/StatusTexts.h"
#include "qzcom/qzmv/protocols/pubsub/VRProtocol.h"

#include <algorithm>
#include <optional>

namespace {

struct NumericType {
    FLEXTYPE type;
    VarDataSubtype subtype;
};

// Used in both directions of a write: it decides whether a type travels as a plain number, and it
// names the subtype. A type added here also needs an overload in NumberSetter if the stack can
// send it back.
constexpr NumericType kNumericTypes[] = {
    {kFD_R8, kVarDataDouble}, {kFD_I1, kVarDataInt8},    {kFD_I2, kVarDataInt16},   {kFD_I4, kVarDataInt32},
    {kFD_UI1, kVarDataUInt8}, {kFD_UI2, kVarDataUInt16}, {kFD_UI4, kVarDataUInt32}, {kFD_R4, kVarDataFloat},
};

// Gives nullopt for a type outside the table, such as kFD_Bool, and FlexToVarData takes that to
// mean "not a number".
std::optional<VarDataSubtype> SubtypeOf(FLEXTYPE type)
{
    const auto it = std::ranges::find(kNumericTypes, type, &NumericType::type);
    return it == std::end(kNumericTypes) ? std::nullopt : std::optional(it->subtype);
}

/// Chooses the setter by the type of the number.
struct NumberSetter {
    HRESULT operator()(std::int8_t number) const { return flex.SetI8(static_cast<char>(number)); }
    HRESULT operator()(std::int16_t number) const { return flex.SetI16(number); }
    HRESULT operator()(std::int32_t number) const { return flex.SetI32(number); }
    HRESULT operator()(std::uint8_t number) const { return flex.SetUI8(number); }
    HRESULT operator()(std::uint16_t number) const { return flex.SetUI16(number); }
    HRESULT operator()(std::uint32_t number) const { return flex.SetUI32(number); }
    HRESULT operator()(float number) const { return flex.SetF32(number); }
    HRESULT operator()(double number) const { return flex.SetF64(number); }

    CKRFlex& flex;
};

HRESULT SetFromFlexData(CKRFlex& flex, const qz::kel::FlexData& source)
{
    // Flex data without bytes has no packet to copy, so the target is reset, its attributes
    // included.
    if (!source.begin())
        return flex.InitValueAndAttributes();
    return flex.SetPacket({source.begin(), source.getPacketSize()});
}

VarData WholePacket(const CKRFlex& flex)
{
    const CKRFlex::Bytes packet = flex.GetPacketBytes();
    // The packet must be longer than one 32-bit word, so an empty one must not get this far.
    QZ_CHECK(packet.size() > sizeof(std::uint32_t));
    const std::uint8_t* pCursor = packet.data();
    return VarData::deserializeFlexData(pCursor, packet.data() + packet.size());
}

VarData RawBytes(const qz::kel::NarrowString& bytes)
{
    // The size goes along, so a zero byte inside the data does not end it.
    return VarData(reinterpret_cast<const std::uint8_t*>(bytes.c_str()), bytes.size());
}

} // namespace

// The kinds listed are set one by one. Any other is first converted to flex data and replaces
// m_pValue as a whole packet, with whatever attributes that brings.
HRESULT CMV_VRProtocol::VarDataToFlex(const VarData& value)
{
    switch (value.kind()) {
    case kVarDataAnsi:
    case kVarDataUnicode:
    case kVarDataRaw:
    case kVarDataAbsTime:
    case kVarDataLogical:
    case kVarDataNumeric:
    case kVarDataBreak:
    case kVarDataPulse: {
        const HRESULT hr = SimpleVarDataToFlex(value);
        // The value before may have left attributes that do not belong to this one. OnDataUpdate
        // puts the item's own back through SetItemAttributes.
        if (SUCCEEDED(hr))
            m_pValue->DeleteAttributes();
        return hr;
    }
    default:
        // The conversion works on a copy, because the argument is const, and it is done before
        // m_pValue is touched, so an exception from it leaves the old value whole.
        VarData converted = value;
        converted.Convert_(kVarDataFlexData);
        return SetFromFlexData(*m_pValue, converted.getFlexData());
    }
}

// Tries one getter after another until one accepts the value. Call it only for the kinds that
// VarDataToFlex lists: whatever no getter accepts is reported as a break or a pulse.
HRESULT CMV_VRProtocol::SimpleVarDataToFlex(const VarData& value)
{
    if (value.kind() == kVarDataNumeric)
        return NumericVarDataToFlex(value);
    if (bool bFlag = false; value.GetLogical(bFlag))
        return m_pValue->SetBool(bFlag);
    if (qz::kel::AbsTime time; value.getAbsTime(time))
        return FDSetQZTimeFromKELTime(m_pValue.Get(), time);

    std::uint32_t length = value.GetLength();
    if (const char* pText = nullptr; value.GetAnsi(pText)) {
        // The adapter copies exactly this many characters, so the text need not end in a zero.
        const CQZDynCStr text(pText, length);
        return m_pValue->SetQZStr(&text);
    }
    if (const wchar_t* pText = nullptr; value.GetUni(pText)) {
        const CQZDynWStr text(pText, length);
        return m_pValue->SetQZWStr(&text);
    }
    if (const std::uint8_t* pBytes = nullptr; value.GetRaw(pBytes, length)) {
        const CHvRaw bytes(pBytes, length);
        return m_pValue->SetQZBlob(&bytes);
    }

    // A break or a pulse is an event, and leaves the value as it is.
    Report(krmvActive, S_OK, value.IsPulse() ? kKRMVStat_HVPulse : kKRMVStat_HVBreak);
    // The report may have ended in Disconnect. OnDataUpdate can still go on, since
    // ProtocolSetValue delivers nothing once m_bSubscribed is false.
    return S_OK;
}

HRESULT CMV_VRProtocol::NumericVarDataToFlex(const VarData& value)
{
    HRESULT hr = S_OK;
    // The number comes as a double and is narrowed to its subtype, whose C++ type then picks the
    // setter: 12.0 with kVarDataInt16 ends in SetI16(12).
    if (double number = 0; value.GetNumeric(number))
        VisitAsSubtype(number, value.subtype(), [&](auto narrowed) { hr = NumberSetter{*m_pValue}(narrowed); });
    return hr;
}

HRESULT CMV_VRProtocol::FDSetQZTimeFromKELTime(CKRFlex* pValue, qz::kel::AbsTime time)
{
    QZ_CHECK(pValue);
    // Cuts the 128 bits into four words, 0 being the lowest. If only bit 64 is set, word(2) is 1
    // and the call below becomes SetQZTime(0, 1, 0, 0).
    const auto word = [bits = time.bits()](int index) { return static_cast<std::uint32_t>(bits >> (32 * index)); };
    return pValue->SetQZTime(word(3), word(2), word(1), word(0));
}

HRESULT CMV_VRProtocol::FlexToVarData(const CKRFlex* pFlex, VarData& value) const
{
    // Only the whole packet can carry attributes along.
    const FLEXTYPE type = FDHasAttribute(pFlex->GetPacket()) ? kFD_Flex : pFlex->GetTopType();
    // A number with attributes has become kFD_Flex above, which is not in the table, so it goes on
    // to the last branch and keeps them.
    if (SubtypeOf(type))
        return FlexToNumericVarData(pFlex, value);

    HRESULT hr = S_OK;
    if (type == kFD_Bool) {
        std::int32_t flag = 0;
        hr = pFlex->GetBool(&flag);
        value = flag == 1;
    } else if (type == kFD_ASting) {
        CQZDynCStr text;
        hr = pFlex->GetQZStr(&text);
        const qz::kel::NarrowString& chars = text.GetString();
        // The item's native kind decides: "AB" goes out as two raw bytes to a raw item, and as
        // ANSI text of length 2 to any other.
        value = m_details.nativeKind == kVarDataRaw ? RawBytes(chars) : VarData::ansi(chars.c_str(), chars.size());
    } else if (type == kFD_Blob) {
        CHvRaw bytes;
        hr = pFlex->GetQZBlob(&bytes);
        value = RawBytes(bytes.GetString());
    } else if (type == kFD_UString) {
        CQZDynWStr text;
        hr = pFlex->GetQZWStr(&text);
        value = VarData::unicode(text.GetString().c_str(), text.GetString().size());
        // The kind was inferred from the item's path in Subscribe; without that hint the text
        // stays Unicode.
        if (m_canonicalKind == kVarDataAnsi)
            value.Convert_(kVarDataAnsi);
    } else {
        value = WholePacket(*pFlex);
    }
    // The value is filled in even if a getter failed, so the caller must look at the result first,
    // as TriggerWrite does.
    return hr;
}

HRESULT CMV_VRProtocol::FlexToNumericVarData(const CKRFlex* pFlex, VarData& value)
{
    // A double holds every number of these types exactly.
    double number = 0;
    const HRESULT hr = pFlex->GetF64(&number);
    // The subtype restores what the double has lost: an int16 of 12 is read as 12.0 and marked
    // kVarDataInt16. The type must be in the table, or value() throws; FlexToVarData has checked
    // that.
    value = VarData::num(number, SubtypeOf(pFlex->GetTopType()).value());
    return hr;
}
