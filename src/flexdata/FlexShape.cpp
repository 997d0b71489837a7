#include "flexdata/FlexShape.h"

#include "qzcom/qzcore/Trace.h"

#include <new>

std::int64_t FTSFixedDataSize(const std::uint8_t* pBase) noexcept
{
    const FLEXTYPE type = FTSGetType(pBase);
    if (FTSIsFixedSize(type))
        return FTSGetSwapSize(type);
    if (FTSIsFixedPoint(type)) {
        const auto format = qz::LoadLE<FTSFixedPoint>(pBase);
        return FDPadded(GetFixedPointDataSizeInBytes(format.wordLength) + (format.hasOverflowStatus ? 1 : 0));
    }
    QZ_CHECK(type <= kFTSCodeMask);
    if (type >= kFD_I1)
        QZTrace("Unrecognized Type FlexType [%lx]\n", static_cast<unsigned long>(type));
    return 0;
}

bool CEltShapes::Make(const std::uint8_t* pEltBase, std::int32_t level) noexcept
{
    try {
        m_parts.clear();
        m_shapes.assign(1, {});
        Build(0, pEltBase, level);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void CEltShapes::Build(std::size_t shape, const std::uint8_t* pEltBase, std::int32_t level)
{
    const std::size_t first = m_parts.size();
    std::int64_t fixed = 0;
    Flatten(pEltBase, level, false, fixed);
    m_shapes[shape] = {first, m_parts.size(), fixed};

    // The parts of one shape lie together, so the shapes of nested arrays come after them.
    for (std::size_t i = first; i < m_shapes[shape].endPart; ++i) {
        if (FTSGetType(m_parts[i].pBase) != kFD_Array)
            continue;
        m_parts[i].eltShape = m_shapes.size();
        m_shapes.emplace_back();
        Build(m_parts[i].eltShape, FDGetBaseFTS(FTSGetFirstEltFD(m_parts[i].pBase)), m_parts[i].level + 1);
    }
}

void CEltShapes::Flatten(const std::uint8_t* pBase, std::int32_t level, bool bInCluster, std::int64_t& fixed)
{
    const FLEXTYPE type = FTSGetType(pBase);
    if (type == kFD_Cluster) {
        // Each element of a cluster is padded, so its parts are, and the cluster's size is their sum.
        const PFLEXDATA_t* pElt = FTSGetFirstEltFD(pBase);
        for (std::int32_t i = FTSGetCount(pBase); i > 0; --i, pElt += FDGetLength(pElt))
            Flatten(FDGetBaseFTS(pElt), level + 1, true, fixed);
    } else if (type == kFD_Array && FTSGetCount(pBase) == 0) {
        // An array of no dimension is its one element. The slot that it gives that element is given again by what
        // holds the array: a cluster pads it, and the array whose element this is gives it the same slot.
        Flatten(FDGetBaseFTS(FTSGetFirstEltFD(pBase)), level + 1, bInCluster, fixed);
    } else if (type == kFD_Array || (!FTSIsFixedSize(type) && FTSGetStringUnit(type) != 0)) {
        m_parts.push_back({fixed, pBase, level});
        fixed = 0;
    } else {
        const std::int64_t size = FTSFixedDataSize(pBase);
        fixed += bInCluster ? FDPadded(size) : size;
    }
}
