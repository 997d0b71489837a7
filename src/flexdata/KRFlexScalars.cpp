// A flex value's type, and the values of a fixed size: numbers, Booleans, colours, times and fixed-point numbers.

#include "flexdata/Buffers.h"
#include "flexdata/KRFlex.h"
#include "flexdata/Numbers.h"

#include <algorithm>
#include <bit>

namespace {

/// The byte string without a name, which SetTopType accepts like the named ones.
constexpr auto kFD_OtherString = static_cast<FLEXTYPE>(0x904);

/// The words of a time stamp, the least significant first.
using TimeWords = std::array<std::uint32_t, 4>;

// Any nonzero value becomes 0xFF, so the stored byte has only two states.
constexpr std::uint8_t Flag(std::int32_t value) noexcept
{
    return value ? 0xFF : 0;
}

/// What every getter asks first.
template <class... Results>
HRESULT CheckGetter(const CKRFlex& value, const Results*... pResults) noexcept
{
    // Activity is tested before the pointers: an inactive value gives E_FAIL even if a result
    // pointer is null.
    if (!value.IsActive())
        return E_FAIL;
    return (pResults && ...) ? S_OK : E_INVALIDARG;
}

template <class... Results>
HRESULT CheckGetterOf(FLEXTYPE type, const CKRFlex& value, const Results*... pResults) noexcept
{
    const HRESULT hr = CheckGetter(value, pResults...);
    // A mismatch is reported only when the first checks have passed, so an earlier error is kept.
    return SUCCEEDED(hr) && value.GetTopType() != type ? DISP_E_TYPEMISMATCH : hr;
}

} // namespace

// Gives the value a type and default content: zeros for fixed sizes, a string of zero bytes, or a
// nested packet. A size of 0 asks for the type's default size.
HRESULT CKRFlex::SetTopType(FLEXTYPE type, std::int32_t size)
{
    const bool bNested = type == kFD_Flex || type == kFD_TypeSpec;
    const bool bString = type == kFD_ASting || type == kFD_Blob || type == kFD_OtherString || type == kFD_UString;
    // Codes above the mask get a default size of 0 and never reach the size lookup.
    const std::int32_t defaultSize = type <= kFTSCodeMask ? FTSGetDataSize(type, nullptr) : 0;
    if (!FTSIsFixedSize(type) && !bNested && !bString)
        return E_FAIL;
    if (size == 0)
        size = defaultSize;
    // Only strings may be larger than their default; every other type has to match it exactly.
    QZ_CHECK(bString ? size >= defaultSize : size == defaultSize);
    // Wide strings consist of two-byte units, so an odd size gives up its last byte: 11 becomes
    // 10.
    if (type == kFD_UString)
        size -= size % 2;

    if (const HRESULT hr = Reshape(type, size, bNested ? 2 : 1); FAILED(hr))
        return hr;
    // Clearing comes before the header fields are written, as it would wipe them afterwards. It
    // also supplies the zero content of strings and numbers.
    _MemClear(m_pData, m_nDataSize);
    CPacketCursor data(m_pData);
    if (bNested) {
        // The nested packet begins with its own size and then its type, here a 16-bit integer;
        // what follows stays zero.
        data.Put(size);
        data.Put(kFD_I2);
    } else if (bString) {
        // The count is in units, not bytes. With 6 bytes after the length field, a wide string
        // gets 3 and a narrow one 6.
        data.Put((size - kFDLengthSize) / (type == kFD_UString ? 2 : 1));
    }
    Commit();
    return S_OK;
}

// Stores a value of fixed size. If the type is already right, the packet keeps its shape and only
// the data bytes change; otherwise the packet is rebuilt and committed.
template <class T>
HRESULT CKRFlex::SetScalar(FLEXTYPE type, T value)
{
    if (GetTopType() == type) {
        // MakeOwn has to succeed before m_pData is used for writing, and a failure leaves the old
        // value in place.
        if (FAILED(MakeOwn()))
            return E_OUTOFMEMORY;
        qz::StoreLE(m_pData, value);
        return S_OK;
    }
    if (const HRESULT hr = Reshape(type, sizeof value); FAILED(hr))
        return hr;
    // A rebuilt packet needs its padding written too, which the plain store above can leave alone.
    CPacketCursor(m_pData).PutPadded(&value, sizeof value);
    Commit();
    return S_OK;
}

HRESULT CKRFlex::SetBool(std::int32_t value)
{
    return SetScalar(kFD_Bool, static_cast<std::uint8_t>(value));
}
HRESULT CKRFlex::SetI8(char value)
{
    return SetScalar(kFD_I1, value);
}
HRESULT CKRFlex::SetUI8(std::uint8_t value)
{
    return SetScalar(kFD_UI1, value);
}
HRESULT CKRFlex::SetI16(std::int16_t value)
{
    return SetScalar(kFD_I2, value);
}
HRESULT CKRFlex::SetUI16(std::uint16_t value)
{
    return SetScalar(kFD_UI2, value);
}
HRESULT CKRFlex::SetI32(std::int32_t value)
{
    return SetScalar(kFD_I4, value);
}
HRESULT CKRFlex::SetUI32(std::uint32_t value)
{
    return SetScalar(kFD_UI4, value);
}
HRESULT CKRFlex::SetI64(std::int64_t value)
{
    return SetScalar(kFD_I8, value);
}
HRESULT CKRFlex::SetUI64(std::uint64_t value)
{
    return SetScalar(kFD_UI8, value);
}
HRESULT CKRFlex::SetF32(float value)
{
    return SetScalar(kFD_R4, value);
}
HRESULT CKRFlex::SetF64(double value)
{
    return SetScalar(kFD_R8, value);
}
HRESULT CKRFlex::SetColor(std::uint32_t value)
{
    return SetScalar(kFD_Color, value);
}
HRESULT CKRFlex::SetC32(float real, float imaginary)
{
    // The real part lies first in the data, and GetComplex relies on that order.
    return SetScalar(kFD_C4, std::array{real, imaginary});
}
HRESULT CKRFlex::SetC64(double real, double imaginary)
{
    return SetScalar(kFD_C8, std::array{real, imaginary});
}

HRESULT CKRFlex::SetQZTime(std::uint32_t secondsHigh, std::uint32_t secondsLow, std::uint32_t fractionHigh,
                           std::uint32_t fractionLow)
{
    // The words go in reversed, least significant first: the arguments 0, 5, 7, 9 are stored as 9,
    // 7, 5, 0. GetQZTime undoes this.
    return SetScalar(kFD_Time, TimeWords{fractionLow, fractionHigh, secondsLow, secondsHigh});
}

// Reads any number type as T. The visitor passes the lambda an object only for its type, which
// says how the bytes are to be loaded; a conversion that does not succeed is reported as an
// overflow.
template <class T>
HRESULT CKRFlex::GetNumber(T* pValue) const
{
    if (const HRESULT hr = CheckGetter(*this, pValue); FAILED(hr))
        return hr;
    return VisitNumberType(GetTopType(), [&]<class Stored>(Stored) {
        return ConvertNumber(qz::LoadLE<Stored>(m_pData), *pValue) ? S_OK : DISP_E_OVERFLOW;
    });
}

HRESULT CKRFlex::GetI32(std::int32_t* pValue) const
{
    return GetNumber(pValue);
}
HRESULT CKRFlex::GetUI32(std::uint32_t* pValue) const
{
    return GetNumber(pValue);
}
HRESULT CKRFlex::GetI64(std::int64_t* pValue) const
{
    return GetNumber(pValue);
}
HRESULT CKRFlex::GetUI64(std::uint64_t* pValue) const
{
    return GetNumber(pValue);
}
HRESULT CKRFlex::GetF64(double* pValue) const
{
    return GetNumber(pValue);
}

// Reads a complex number of either precision, and also a plain number, whose imaginary part is
// then 0.
template <class T>
HRESULT CKRFlex::GetComplex(T* pReal, T* pImaginary) const
{
    if (const HRESULT hr = CheckGetter(*this, pReal, pImaginary); FAILED(hr))
        return hr;
    const auto store = [&](auto parts) {
        *pReal = static_cast<T>(parts[0]);
        *pImaginary = static_cast<T>(parts[1]);
        return S_OK;
    };
    if (GetTopType() == kFD_C4)
        return store(qz::LoadLE<std::array<float, 2>>(m_pData));
    if (GetTopType() == kFD_C8)
        return store(qz::LoadLE<std::array<double, 2>>(m_pData));
    // An integer 7 comes out as 7 and 0. If GetF64 fails, its error is passed on and neither
    // result is written.
    double real = 0;
    const HRESULT hr = GetF64(&real);
    return FAILED(hr) ? hr : store(std::array{real, 0.0});
}

HRESULT CKRFlex::GetC32(float* pReal, float* pImaginary) const
{
    return GetComplex(pReal, pImaginary);
}
HRESULT CKRFlex::GetC64(double* pReal, double* pImaginary) const
{
    return GetComplex(pReal, pImaginary);
}

HRESULT CKRFlex::GetBool(std::int32_t* pValue) const
{
    if (const HRESULT hr = CheckGetter(*this, pValue); FAILED(hr))
        return hr;
    const FLEXTYPE type = GetTopType();
    // All bytes of the stored value count, not just the lowest: the 32-bit integer 256 reads as
    // true although its first byte is 0. For a type that cannot be read, the result is set to 0
    // along with the error.
    const bool bReadable = type == kFD_Bool || type == kFD_Bool16 || type == kFD_I4;
    *pValue = bReadable && std::any_of(m_pData, m_pData + FTSGetSwapSize(type), [](std::uint8_t b) { return b != 0; });
    return bReadable ? S_OK : DISP_E_TYPEMISMATCH;
}

HRESULT CKRFlex::GetColor(std::uint32_t* pValue) const
{
    const HRESULT hr = CheckGetterOf(kFD_Color, *this, pValue);
    if (SUCCEEDED(hr))
        *pValue = qz::LoadLE<std::uint32_t>(m_pData);
    return hr;
}

HRESULT CKRFlex::GetQZTime(std::uint32_t* pSecondsHigh, std::uint32_t* pSecondsLow, std::uint32_t* pFractionHigh,
                           std::uint32_t* pFractionLow) const
{
    const HRESULT hr = CheckGetterOf(kFD_Time, *this, pSecondsHigh, pSecondsLow, pFractionHigh, pFractionLow);
    if (FAILED(hr))
        return hr;
    // The words are loaded together and then handed out from the most significant, at index 3,
    // down to index 0.
    const auto words = qz::LoadLE<TimeWords>(m_pData);
    *pSecondsHigh = words[3];
    *pSecondsLow = words[2];
    *pFractionHigh = words[1];
    *pFractionLow = words[0];
    return S_OK;
}

HRESULT CKRFlex::SetFixedPoint(std::int32_t isSigned, std::int32_t hasOverflowStatus, std::uint16_t wordLength,
                               std::int32_t integerWordLength, const void* pValue, std::uint32_t valueBytes,
                               std::int32_t overflow)
{
    // The source may be longer than the word length needs; only the needed bytes are copied.
    if (!pValue || wordLength > kMaxFixedPointWordLength || GetFixedPointDataSizeInBytes(wordLength) > valueBytes)
        return E_INVALIDARG;
    // A source inside this value's own memory would not survive the Reshape below, so the new
    // value is built in another object first.
    if (Holds(pValue)) {
        return SetIndirectly([&](CKRFlex& value) {
            return value.SetFixedPoint(isSigned, hasOverflowStatus, wordLength, integerWordLength, pValue, valueBytes,
                                       overflow);
        });
    }

    const FTSFixedPoint format{kFD_FixedPoint, Flag(isSigned), Flag(hasOverflowStatus), wordLength, integerWordLength};
    // The descriptor is needed as bytes, both to compute the data size, which depends on the
    // overflow flag, and to shape the packet.
    const auto base = std::bit_cast<std::array<std::uint8_t, sizeof format>>(format);
    if (const HRESULT hr = Reshape(base, FTSGetDataSize(base.data(), nullptr, nullptr)); FAILED(hr))
        return hr;
    _MemClear(m_pData, m_nDataSize);
    CPacketCursor data(m_pData);
    data.PutBytes(pValue, GetFixedPointDataSizeInBytes(wordLength));
    // The overflow byte directly follows the value bytes and exists only if the format asks for
    // it; GetFixedPoint looks for it there.
    if (hasOverflowStatus)
        data.Put(Flag(overflow));
    Commit();
    return S_OK;
}

// The size follows from the word length in the descriptor and does not include the overflow byte.
HRESULT CKRFlex::GetFixedPointDatasize(std::uint16_t* pBytes) const
{
    if (const HRESULT hr = CheckGetter(*this, pBytes); FAILED(hr))
        return hr;
    if (!FTSIsFixedPoint(GetTopType()))
        return E_INVALIDARG;
    *pBytes = GetFixedPointDataSizeInBytes(qz::LoadLE<FTSFixedPoint>(m_pBaseType).wordLength);
    return S_OK;
}

HRESULT CKRFlex::GetFixedPoint(std::int32_t* pIsSigned, std::int32_t* pHasOverflowStatus, std::uint16_t* pWordLength,
                               std::int32_t* pIntegerWordLength, void* pValue, std::uint32_t valueBytes,
                               std::int32_t* pOverflow) const
{
    std::uint16_t size = 0;
    // This call also establishes that the value is active and of a fixed-point type, without which
    // the descriptor could not be read as one below.
    if (const HRESULT hr = GetFixedPointDatasize(&size); FAILED(hr))
        return hr;
    const auto format = qz::LoadLE<FTSFixedPoint>(m_pBaseType);
    // Everything is checked before the first result is written, so a failed call changes none of
    // them. A null pOverflow is accepted when the format has no overflow status.
    if (FAILED(CheckGetter(*this, pIsSigned, pHasOverflowStatus, pWordLength, pIntegerWordLength, pValue)) ||
        size > valueBytes || (format.hasOverflowStatus && !pOverflow))
        return E_INVALIDARG;

    *pIsSigned = format.isSigned != 0;
    *pHasOverflowStatus = format.hasOverflowStatus != 0;
    *pWordLength = format.wordLength;
    *pIntegerWordLength = format.integerWordLength;
    std::memcpy(pValue, m_pData, size);
    // Without an overflow status *pOverflow is left untouched.
    if (format.hasOverflowStatus)
        *pOverflow = m_pData[size] != 0;
    return S_OK;
}
