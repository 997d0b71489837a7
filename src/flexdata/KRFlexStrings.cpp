// A flex value as narrow text, wide text or bytes.

#include "flexdata/Buffers.h"
#include "flexdata/KRFlex.h"
#include "flexdata/Utf16.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/qzstr.h"

#include <string>

namespace {

/// The most bytes of a string for which a packet has room.
constexpr std::size_t kMaxStringBytes = kFDMaxSize - 1 - kFDSimpleTypeSize - kFDLengthSize;

/// The units of a kFD_UString.
CKRFlex::Bytes UnitsOf(const CKRFlex& value) noexcept
{
    return value.GetDataBytes().subspan(kFDLengthSize);
}

void Widen(CKRFlex::Bytes units, wchar_t* pText, std::size_t length) noexcept
{
    ConvertFromUTF16ToWCHAR_T(units.data(), units.data() + units.size(), pText, pText + length);
}

} // namespace

// Stores bytes behind their count, for narrow text and blobs alike. The count is exact while the
// data size is padded, so strings of different lengths can share one shape.
HRESULT CKRFlex::SetCountedBytes(FLEXTYPE type, const void* pBytes, std::size_t count)
{
    // This limit has to come before the count is narrowed to 32 bits below.
    if (count > kMaxStringBytes)
        return E_OUTOFMEMORY;
    // Reshape could destroy a source that lies in this value's own memory, so such a source takes
    // the detour over another object.
    if (Holds(pBytes))
        return SetIndirectly([&](CKRFlex& value) { return value.SetCountedBytes(type, pBytes, count); });

    // Nothing can point into a string, so one of the same size is simply overwritten.
    const std::int32_t size = kFDLengthSize + FDPadded(static_cast<std::int32_t>(count));
    const bool bSameShape = GetTopType() == type && m_nDataSize == size;
    if (const HRESULT hr = bSameShape ? MakeOwn() : Reshape(type, size); FAILED(hr))
        return hr;
    // The count is rewritten together with the bytes, which an overwrite in the same shape needs
    // as well.
    CPacketCursor(m_pData).PutCounted(pBytes, count);
    if (!bSameShape)
        Commit();
    return S_OK;
}

HRESULT CKRFlex::SetText(std::string_view text)
{
    return SetCountedBytes(kFD_ASting, text.data(), text.size());
}

HRESULT CKRFlex::SetBlob(Bytes bytes)
{
    return SetCountedBytes(kFD_Blob, bytes.data(), bytes.size());
}

HRESULT CKRFlex::SetQZStr(const IQZStr* pText)
{
    const auto text = ReadBuffer(pText);
    return text ? SetText({text->data(), text->size()}) : E_INVALIDARG;
}

HRESULT CKRFlex::SetQZBlob(const IQZBlob* pBytes)
{
    const auto bytes = ReadBuffer(pBytes);
    return bytes ? SetBlob(*bytes) : E_INVALIDARG;
}

HRESULT CKRFlex::SetQZWStr(const IQZWStr* pText)
{
    const auto text = ReadBuffer(pText);
    if (!text)
        return E_INVALIDARG;
    if (Holds(text->data()))
        return SetIndirectly([&](CKRFlex& value) { return value.SetQZWStr(pText); });
    constexpr std::size_t kMaxUnits = kMaxStringBytes / sizeof(char16_t);
    // Each wide character takes at least one UTF-16 unit, so text with more characters than the
    // limit is refused without being counted. The exact count matters because a character beyond
    // the 16-bit range takes two units.
    const auto units = text->size() > kMaxUnits ? text->size() : CountUTF16Units(*text);
    if (!units)
        return E_FAIL;
    if (*units > kMaxUnits)
        return E_OUTOFMEMORY;

    const auto size = static_cast<std::int32_t>(kFDLengthSize + *units * sizeof(char16_t));
    if (const HRESULT hr = Reshape(kFD_UString, size); FAILED(hr))
        return hr;
    // The stored count is in units: 3 units occupy 6 bytes after it.
    qz::StoreLE(m_pData, static_cast<std::uint32_t>(*units));
    ConvertFromWCHAR_TToUTF16(text->data(), text->data() + text->size(), m_pData + kFDLengthSize, m_pData + size);
    Commit();
    return S_OK;
}

// The result is a view into the packet, without a terminating null, and is good only until the
// value changes or its buffer moves. Types other than narrow text and blobs give an empty view.
std::string_view CKRFlex::GetText() const noexcept
{
    if (GetTopType() != kFD_ASting && GetTopType() != kFD_Blob)
        return {};
    return {reinterpret_cast<const char*>(m_pData + kFDLengthSize), qz::LoadLE<std::uint32_t>(m_pData)};
}

HRESULT CKRFlex::GetQZStr(IQZStr* pText) const
{
    if (GetTopType() == kFD_ASting)
        return CopyToBuffer(pText, GetText());
    if (GetTopType() != kFD_UString)
        return m_bActive ? DISP_E_TYPEMISMATCH : E_FAIL;

    // The number of wide characters can be smaller than the number of units, so it is counted
    // first; units that cannot be counted give E_FAIL.
    const auto length = CountWideCharacters(UnitsOf(*this));
    if (!length)
        return E_FAIL;
    // The text goes from UTF-16 to wide and then to narrow characters. The temporary strings
    // allocate and may throw, hence the guard.
    return QZGuarded([&] {
        std::wstring wide(*length, L'\0');
        Widen(UnitsOf(*this), wide.data(), wide.size());
        return CopyToBuffer(pText, CharTraits<char>::Convert(wide));
    });
}

HRESULT CKRFlex::GetQZWStr(IQZWStr* pText) const
{
    if (GetTopType() == kFD_ASting)
        return QZGuarded([&] { return CopyToBuffer(pText, CharTraits<wchar_t>::Convert(GetText())); });
    if (GetTopType() != kFD_UString)
        return m_bActive ? DISP_E_TYPEMISMATCH : E_FAIL;

    const auto length = CountWideCharacters(UnitsOf(*this));
    // The characters are written straight to the memory FillBuffer provides, without a temporary
    // string.
    return length ? FillBuffer(pText, *length, [&](wchar_t* p) { Widen(UnitsOf(*this), p, *length); }) : E_FAIL;
}

HRESULT CKRFlex::GetQZBlob(IQZBlob* pBytes) const
{
    if (GetTopType() != kFD_Blob)
        return m_bActive ? DISP_E_TYPEMISMATCH : E_FAIL;
    // GetText also serves blobs; its size is the stored count, which leaves the padding out.
    return CopyToBuffer(pBytes, GetDataBytes().subspan(kFDLengthSize, GetText().size()));
}
