// A flex value as an array: its shape, and all its elements at once.

#include "flexdata/Buffers.h"
#include "flexdata/KRFlex.h"
#include "flexdata/Numbers.h"
#include "flexdata/Utf16.h"

#include <algorithm>
#include <bit>

namespace {

using Dims = std::span<const std::int32_t>;

/// The base element of an array whose element type is one word.
struct [[gnu::packed]] SimpleArrayBase {
    FLEXTYPE array;
    std::int16_t numDims;
    std::int32_t eltTypeLength;
    FLEXTYPE eltType;
};

bool IsShape(std::int32_t numDims, const std::int32_t* pDims) noexcept
{
    return pDims && numDims >= 1 && numDims <= kFlexMaxDims &&
           std::all_of(pDims, pDims + numDims, [](std::int32_t size) { return size >= 0; });
}

template <class To>
HRESULT ConvertElts(std::int32_t count, FLEXTYPE fromType, const std::uint8_t* pFrom, void* pTo) noexcept
{
    return VisitNumberType(fromType, [&]<class From>(From) {
        CPacketCursor target(static_cast<std::uint8_t*>(pTo));
        for (std::int32_t i = 0; i < count; ++i, pFrom += sizeof(From)) {
            To element;
            ConvertNumber(qz::LoadLE<From>(pFrom), element);
            target.Put(element);
        }
        return S_OK;
    });
}

/// Visits the entries of a nested table in the order of the elements, up to the first failure. No dimension is empty.
template <class Visitor>
HRESULT ForEachEntry(Dims dims, const void* pTable, const Visitor& visit)
{
    if (!pTable)
        return E_INVALIDARG;
    if (dims.empty())
        return visit(pTable);
    for (const void* pEntry : std::span(static_cast<const void* const*>(pTable), static_cast<std::size_t>(dims[0]))) {
        if (const HRESULT hr = ForEachEntry(dims.subspan(1), pEntry, visit); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Each gives the size of the element that a table entry stands for, or -1 if it stands for none, and writes the
// element if there is a cursor.

std::int64_t CalculateAStringDataSize(const void* pEntry, CPacketCursor* pCursor) noexcept
{
    const std::string_view text = static_cast<const char*>(pEntry);
    if (pCursor)
        pCursor->PutCounted(text.data(), text.size());
    return kFDLengthSize + FDPadded(std::ssize(text));
}

std::int64_t CalculateWStringDataSize(const void* pEntry, CPacketCursor* pCursor) noexcept
{
    const std::wstring_view text = static_cast<const wchar_t*>(pEntry);
    const auto units = CountUTF16Units(text);
    if (!units)
        return -1;
    const std::size_t bytes = *units * sizeof(char16_t);
    if (pCursor) {
        pCursor->Put(static_cast<std::uint32_t>(*units));
        std::uint8_t* pUnits = pCursor->Skip(bytes);
        ConvertFromWCHAR_TToUTF16(text.data(), text.data() + text.size(), pUnits, pUnits + bytes);
    }
    return kFDLengthSize + static_cast<std::int64_t>(bytes);
}

const CKRFlex* ValueOf(const void* pEntry) noexcept
{
    return CKRFlex::FromInterface(static_cast<const IFlexData*>(pEntry));
}

std::int64_t CalculateFlexDataSize(const void* pEntry, CPacketCursor* pCursor) noexcept
{
    const CKRFlex::Bytes packet = ValueOf(pEntry) ? ValueOf(pEntry)->GetPacketBytes() : CKRFlex::Bytes();
    if (pCursor)
        pCursor->PutBytes(packet.data(), packet.size());
    return packet.empty() ? -1 : std::ssize(packet);
}

} // namespace

std::int32_t CKRFlex::GetNumDims() const
{
    if (GetTopType() == kFD_Array)
        return FTSGetCount(m_pBaseType);
    return GetTopType() == kFD_Cluster ? 1 : 0;
}

std::int32_t CKRFlex::GetDimSize(std::int32_t dim) const
{
    if (dim < 0 || dim >= GetNumDims())
        return 0;
    if (GetTopType() == kFD_Cluster)
        return std::max(FTSGetCount(m_pBaseType), 0);
    return qz::LoadLE<std::int32_t>(m_pData + kFDLengthSize * dim);
}

std::int32_t CKRFlex::GetTotalEltCount() const
{
    return GetTopType() == kFD_Cluster ? GetDimSize(0) : FDGetEltCount(m_pData, GetNumDims()).value_or(-1);
}

HRESULT CKRFlex::ReshapeAsArray(FLEXTYPE type, std::int32_t numDims, const std::int32_t* pDims, std::int32_t dataSize)
{
    const SimpleArrayBase base{kFD_Array, static_cast<std::int16_t>(numDims), kFDSimpleTypeSize, type};
    const HRESULT hr = Reshape(std::bit_cast<std::array<std::uint8_t, sizeof base>>(base), dataSize, 2);
    if (FAILED(hr))
        return hr;
    m_pData[m_nDataSize - 1] = 0; // It may be padding.
    FDCopyBlock(m_pData, pDims, static_cast<std::size_t>(numDims), kFD_I4);
    return S_OK;
}

HRESULT CKRFlex::SetScalarArray(FLEXTYPE type, std::int32_t numDims, const std::int32_t* pDims, std::int32_t,
                                const void* pElements, std::int32_t, std::int32_t)
try {
    if (!IsShape(numDims, pDims) || !FTSIsFixedSize(type))
        return E_INVALIDARG;
    const std::int64_t count = FDCheckedSize(FDGetEltCount(pDims, numDims).value_or(-1));
    const std::int32_t size = FDCheckedSize(kFDLengthSize * numDims + count * FTSGetSwapSize(type));
    if (count > 0 && !pElements)
        return E_INVALIDARG;
    if (Holds(pDims) || Holds(pElements))
        return SetIndirectly([&](CKRFlex& v) { return v.SetScalarArray(type, numDims, pDims, 0, pElements, 0, 0); });

    if (const HRESULT hr = ReshapeAsArray(type, numDims, pDims, size); FAILED(hr))
        return hr;
    FDCopyBlock(FTSGetFirstEltData(m_pBaseType, m_pData), pElements, static_cast<std::size_t>(count), type);
    Commit();
    return S_OK;
} catch (const CQZOverflowException&) {
    return E_FAIL;
}

HRESULT CKRFlex::GetScalarArray(FLEXTYPE type, std::int32_t bufferBytes, void* pBuffer, std::int32_t, std::int32_t)
{
    if (GetTopType() != kFD_Array)
        return E_FAIL;
    const std::int32_t count = GetTotalEltCount();
    if (count < 0)
        return DISP_E_OVERFLOW;
    const FLEXTYPE eltType = FDGetBaseType(FTSGetFirstEltFD(m_pBaseType));
    if (!FTSIsFixedSize(type) || (type != eltType && type != kFD_I4 && type != kFD_R4 && type != kFD_R8))
        return DISP_E_TYPEMISMATCH;
    if (std::int64_t{count} * FTSGetSwapSize(type) > bufferBytes)
        return E_FAIL;
    if (count > 0 && !pBuffer)
        return E_INVALIDARG;
    return _UnflattenFlexElts(count, eltType, FTSGetFirstEltData(m_pBaseType, m_pData), type, pBuffer);
}

HRESULT CKRFlex::_UnflattenFlexElts(std::int32_t count, FLEXTYPE fromType, const std::uint8_t* pFrom, FLEXTYPE toType,
                                    void* pTo)
{
    if (fromType == toType) {
        FDCopyBlock(pTo, pFrom, static_cast<std::size_t>(count), toType);
        return S_OK;
    }
    switch (toType) {
    case kFD_I4:
        return ConvertElts<std::int32_t>(count, fromType, pFrom, pTo);
    case kFD_R4:
        return ConvertElts<float>(count, fromType, pFrom, pTo);
    case kFD_R8:
        return ConvertElts<double>(count, fromType, pFrom, pTo);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT CKRFlex::SetStringArray(FLEXTYPE type, std::int32_t numDims, const std::int32_t* pDims, const void* pTable,
                                std::int32_t)
{
    return type == kFD_ASting || type == kFD_UString ? SetArrayFromTable(type, numDims, pDims, pTable) : E_INVALIDARG;
}

HRESULT CKRFlex::SetFlexDataArray(std::int32_t numDims, const std::int32_t* pDims, const void* pTable, std::int32_t)
{
    return SetArrayFromTable(kFD_Flex, numDims, pDims, pTable);
}

HRESULT CKRFlex::SetArrayFromTable(FLEXTYPE type, std::int32_t numDims, const std::int32_t* pDims, const void* pTable)
try {
    if (!IsShape(numDims, pDims))
        return E_INVALIDARG;
    const std::int32_t count = FDCheckedSize(FDGetEltCount(pDims, numDims).value_or(-1));
    const auto forEachEntry = [&](const auto& visit) {
        return count > 0 ? ForEachEntry(Dims(pDims, pDims + numDims), pTable, visit) : S_OK;
    };
    const auto calculate = type == kFD_Flex     ? CalculateFlexDataSize
                           : type == kFD_ASting ? CalculateAStringDataSize
                                                : CalculateWStringDataSize;

    std::int32_t size = kFDLengthSize * numDims;
    bool bFromOwnBytes = Holds(pDims);
    HRESULT hr = forEachEntry([&](const void* pEntry) {
        const std::int64_t eltSize = calculate(pEntry, nullptr);
        // A value lies two levels down: in the data of an element.
        if (eltSize < 0 || (type == kFD_Flex && !ValueOf(pEntry)->FitsAtLevel(m_nLevel + 2)))
            return E_FAIL;
        size = FDCheckedSize(size + eltSize);
        bFromOwnBytes |= Holds(type == kFD_Flex ? ValueOf(pEntry)->m_pPkt : pEntry);
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    if (bFromOwnBytes)
        return SetIndirectly([&](CKRFlex& value) { return value.SetArrayFromTable(type, numDims, pDims, pTable); });

    if (hr = ReshapeAsArray(type, numDims, pDims, size); FAILED(hr))
        return hr;
    CPacketCursor elements(FTSGetFirstEltData(m_pBaseType, m_pData));
    forEachEntry([&](const void* pEntry) {
        calculate(pEntry, &elements);
        return S_OK;
    });
    Commit();
    return S_OK;
} catch (const CQZOverflowException&) {
    return DISP_E_OVERFLOW;
}
