// The least data that show a type.

#include "flexdata/KRFlex.h"
#include "qzcom/qzcore/Guarded.h"

#include <algorithm>
#include <vector>

namespace {

/// Collects the data of a template. Each part is padded.
class CTemplateData {
public:
    const std::vector<std::uint8_t>& Get() const noexcept { return m_bytes; }

    /// After the model of a value, or with default data if pData is null.
    void Add(const std::uint8_t* pBase, const std::uint8_t* pData)
    {
        // Strings become empty even if the model has text, and arrays, clusters and nested values
        // are rebuilt from their parts. The rest is copied, or zero without a model.
        switch (FTSGetType(pBase)) {
        case kFD_Array:
            return AddArray(pBase, pData);
        case kFD_Cluster:
            return AddCluster(pBase, pData);
        case kFD_ASting:
        case kFD_Path:
        case kFD_UString:
            return Put(std::uint32_t{0});
        case kFD_Flex:
            return pData ? AddNested(pData) : AddDefaultNested(true);
        case kFD_TypeSpec:
            return pData ? AddAsItIs(pBase, pData) : AddDefaultNested(false);
        default:
            return AddAsItIs(pBase, pData);
        }
    }

private:
    // Appends zeroed bytes and returns where they start. The pointer holds only until the next
    // call, because the vector may reallocate.
    std::uint8_t* Grow(std::size_t size)
    {
        m_bytes.resize(m_bytes.size() + FDPadded(size));
        return m_bytes.data() + m_bytes.size() - FDPadded(size);
    }

    template <class T>
    void Put(T value)
    {
        qz::StoreLE(Grow(sizeof value), value);
    }

    void AddAsItIs(const std::uint8_t* pBase, const std::uint8_t* pData)
    {
        const auto size = static_cast<std::size_t>(FDCheckedSize(FTSGetDataSize(pBase, pData, nullptr)));
        // Without a model nothing is copied, and the zeros from Grow serve as the default data.
        std::copy_n(pData, pData ? size : 0, Grow(size));
    }

    void AddArray(const std::uint8_t* pBase, const std::uint8_t* pData)
    {
        // Every dimension becomes 1, so a 3 by 4 array turns into a 1 by 1 array with a single
        // element.
        for (std::int32_t i = FTSGetCount(pBase); i > 0; --i)
            Put(std::uint32_t{1});
        const std::uint8_t* pEltBase = FDGetBaseFTS(FTSGetFirstEltFD(pBase));
        // An empty model array has no first element to copy, so the element gets default data
        // instead.
        if (pData && FDGetEltCount(pData, FTSGetCount(pBase)) > 0)
            AddAsItIs(pEltBase, FTSGetFirstEltData(pBase, pData));
        else
            Add(pEltBase, nullptr);
    }

    void AddCluster(const std::uint8_t* pBase, const std::uint8_t* pData)
    {
        const PFLEXDATA_t* pElt = FTSGetFirstEltFD(pBase);
        for (std::int32_t i = FTSGetCount(pBase); i > 0; --i, pElt += FDGetLength(pElt)) {
            Add(FDGetBaseFTS(pElt), pData);
            // The model advances by the size of its own data, which can exceed what the template
            // received for the same element. A null model stays null.
            if (pData)
                pData += FDPadded(FDGetDataSize(pElt, pData));
        }
    }

    void AddNested(const PFLEXDATA_t* pPacket)
    {
        // An offset is kept rather than a pointer, since the vector may move while the nested data
        // are added.
        const std::size_t start = m_bytes.size();
        const std::uint8_t* pData = FDGetDataPtr(pPacket);
        std::copy(pPacket, pData, Grow(static_cast<std::size_t>(pData - pPacket)));
        Add(FDGetBaseFTS(pPacket), pData);
        // The copied header still has the model's size. If a nested string lost its text, the
        // packet is now shorter, so the size is set from the bytes actually added.
        qz::StoreLE(m_bytes.data() + start, static_cast<std::uint32_t>(m_bytes.size() - start));
    }

    /// The 32-bit integer 0, or its type alone.
    void AddDefaultNested(bool bWithData)
    {
        const std::int32_t dataSize = bWithData ? FTSGetSwapSize(kFD_I4) : 0;
        // The packet's size counts the type and, if wanted, the integer, whose zero bytes come
        // from Grow.
        Put(kFDSimpleTypeSize + dataSize);
        Put(kFD_I4);
        Grow(static_cast<std::size_t>(dataSize));
    }

    std::vector<std::uint8_t> m_bytes;
};

} // namespace

HRESULT CKRFlex::GetTemplate(CKRFlex* pTarget) const
{
    if (!m_bActive || !pTarget)
        return E_FAIL;
    return QZGuarded([&] {
        CTemplateData data;
        data.Add(m_pBaseType, m_pData);
        // Null would ask for this value's own data.
        return pTarget->Init(m_pPkt, data.Get().empty() ? m_pData : data.Get().data());
    });
}

// Builds default data for a type code or a descriptor. The result is null if the type needs a
// descriptor that was not given, with kFD_Path as the exception, or if building fails.
std::unique_ptr<std::uint8_t[]> CKRFlex::GetDummyData(FLEXTYPE type, std::int32_t* pSize,
                                                      const std::uint8_t* pDescriptor)
{
    std::unique_ptr<std::uint8_t[]> pBytes;
    if (!pDescriptor && (type > kFTSCodeMask || (FTSNeedsDescriptor(type) && type != kFD_Path)))
        return pBytes;
    QZGuarded([&] {
        // A type code alone is laid out like the start of a descriptor, so that Add can read it
        // the same way.
        const FTSFixedPoint bareType{type, 0, 0, 0, 0};
        CTemplateData data;
        data.Add(pDescriptor ? FTSGetBaseFTS(pDescriptor) : reinterpret_cast<const std::uint8_t*>(&bareType), nullptr);
        *pSize = FDCheckedSize(std::ssize(data.Get()));
        // The pointer is set only here, so an exception thrown before this leaves it null.
        pBytes = std::make_unique<std::uint8_t[]>(data.Get().size());
        std::ranges::copy(data.Get(), pBytes.get());
        return S_OK;
    });
    return pBytes;
}
