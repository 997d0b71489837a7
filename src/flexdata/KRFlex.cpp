// A flex value's identity, its life, and its place in the chain of an owner and its views.

#include "flexdata/KRFlex.h"

#include "flexdata/KRFlexItr.h"
#include "flexdata/KRPtrFixer.h"
#include "qzcom/qzcore/Interlocked.h"
#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzcore/qzcom.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

/// An interface begins with the address of its table of slots.
const void* TableOf(const IUnknown* pInterface) noexcept
{
    return qz::LoadLE<const void*>(pInterface);
}

/// Tells our objects by their tables. A host's object has no type information to ask, and may answer a query in any
/// way it likes.
template <class Interface>
const CKRFlex* Recognise(const Interface* pInterface) noexcept
{
    static const auto kOwnTables = [] {
        const CKRFlex value;
        const CKRFlexItr elements;
        const CKRFlexAttrItr attributes;
        const auto tableOf = [](const Interface& object) { return TableOf(&object); };
        return std::array{tableOf(value), tableOf(elements), tableOf(attributes)};
    }();
    const bool bOurs = pInterface && std::ranges::find(kOwnTables, TableOf(pInterface)) != kOwnTables.end();
    return bOurs ? static_cast<const CKRFlex*>(pInterface) : nullptr;
}

} // namespace

// Strings, which most elements of variable size are, need no walk.
std::int32_t CKRFlex::VariableEltSize(const std::uint8_t* pBase, const std::uint8_t* pData) noexcept
{
    const FLEXTYPE type = FTSGetType(pBase);
    if (FTSIsCountedString(type)) {
        const std::int64_t units = qz::LoadLE<std::uint32_t>(pData);
        const std::int64_t size = kFDLengthSize + FTSGetStringUnit(type) * units;
        return size <= kFDMaxSize ? static_cast<std::int32_t>(size) : -1;
    }
    return FTSGetDataSize(pBase, pData, nullptr);
}

CKRFlex::CKRFlex(const CKRFlex& source) noexcept : CKRFlex()
{
    *this = source;
}

CKRFlex::~CKRFlex()
{
    // What the object itself holds goes with it.
    LeaveChain();
}

CKRFlex& CKRFlex::operator=(const CKRFlex& source) noexcept
{
    if (&source == this)
        return *this;
    if (source.GetRoot() == this) {
        // The bytes of a view are fewer than its owner's, so this needs no memory and cannot fail.
        TakeCopy(source);
        return *this;
    }

    Free();
    if (source.m_bActive) {
        source._InsertInList(this);
        m_nLevel = source.m_nLevel;
        m_pPkt = source.m_pPkt;
        m_pBaseType = source.m_pBaseType;
        m_pData = source.m_pData;
        m_nDataSize = source.m_nDataSize;
        m_bExternalData = source.m_bExternalData;
        m_bActive = true;
    }
    return *this;
}

CQZComPtr<CKRFlex> CKRFlex::Create() noexcept
{
    auto pValue = CQZComPtr<CKRFlex>::Adopt(new (std::nothrow) CKRFlex);
    if (pValue && FAILED(pValue->SetI32(0)))
        pValue.Reset();
    return pValue;
}

const CKRFlex* CKRFlex::FromInterface(const IFlexData* pValue) noexcept
{
    return Recognise(pValue);
}

CKRFlex* CKRFlex::FromInterface(IFlexData* pValue) noexcept
{
    return Recognise(pValue) ? static_cast<CKRFlex*>(pValue) : nullptr;
}

const CKRFlex* CKRFlex::FromInterface(const IQZBlob* pBlob) noexcept
{
    return Recognise(pBlob);
}

HRESULT CKRFlex::QueryInterface(const _GUID& iid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (iid == IID_IFlexData || QzIsUnknownIID(iid))
        *ppv = static_cast<IFlexData*>(this);
    else if (iid == IID_IFlexData2 || iid == IID_IFlexData3)
        *ppv = static_cast<IFlexData3*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

std::uint32_t CKRFlex::AddRef()
{
    return static_cast<std::uint32_t>(QZInterlockedInc(&m_nRefs));
}

std::uint32_t CKRFlex::Release()
{
    const std::int32_t count = QZInterlockedDec(&m_nRefs);
    if (count == 0)
        delete this;
    return static_cast<std::uint32_t>(count);
}

void CKRFlex::_CKRFlex() noexcept
{
    Free();
    m_nRefs = 1;
}

void CKRFlex::InsertSubCKRFlex(CKRFlex* pSub, PFLEXDATA_t* pPacket, std::uint8_t* pData) const noexcept
{
    QZ_CHECK(pSub && pPacket);
    _InsertInList(pSub);
    pSub->m_nLevel = m_nLevel + 1;
    if (pData)
        pSub->ShowElement(pPacket, pData, GetTopType() == kFD_Array);
    else
        pSub->ShowPacket(pPacket);
}

void CKRFlex::ShowPacket(PFLEXDATA_t* pPacket) noexcept
{
    m_pPkt = pPacket;
    m_pBaseType = FDGetBaseFTS(pPacket);
    m_pData = m_pBaseType + FTSGetFTSEltSize(m_pBaseType);
    m_nDataSize = static_cast<std::int32_t>(pPacket + FDGetLength(pPacket) - m_pData);
    m_bExternalData = false;
    m_bActive = true;
}

bool CKRFlex::NestedBy(const CKRFlex& other) const noexcept
{
    return m_bActive && other.m_bActive && LiesIn(m_pPkt, other.m_pPkt, FDGetLength(other.m_pPkt));
}

std::int32_t CKRFlex::GetWholeLength() const noexcept
{
    return FDGetLength(m_pPkt) + (m_bExternalData ? FDPadded(m_nDataSize) : 0);
}

bool CKRFlex::FitsAtLevelSlowly(std::int32_t level) const noexcept
{
    return FTSFitsAtLevel(GetDescriptor(), GetDataBytes(), level);
}

void CKRFlex::Dump() const
{
    const auto address = [](const void* p) { return static_cast<unsigned long>(CKRPtrFixer::Address(p)); };
    QZTrace(" <KRFlex(%lx) chain :", address(this));
    for (const CKRFlex* p = GetRoot(); p; p = p->m_pNext)
        QZTrace(p == this ? " [0x%lx]" : " 0x%lx", address(p));
    QZTrace(" >\n");
    QZTrace(" <KRFlex(%lx) stats : pPkt(0x%lx), pBaseType(0x%lx), pData(0x%lx)(%ld)>\n", address(this), address(m_pPkt),
            address(m_pBaseType), address(m_pData), static_cast<long>(m_nDataSize));
    if (m_bActive)
        FDDumpPacket(m_pPkt, m_pData, 0);
}
