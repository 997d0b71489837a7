// Sizing and checking packets, which are one walk with more or less trust.

#include "flexdata/FlexPacket.h"
#include "flexdata/FlexShape.h"
#include "qzcom/qzcore/Trace.h"

namespace {

/// Sizes are wide while they are computed, so that comparing them with the room available is the only test needed.
using Size = std::int64_t;
constexpr Size kRefused = -1;

constexpr Size kPathHeadSize = 4;
constexpr Size kPathCountOffset = 2;
constexpr Size kDefaultFlexSize = kFDSimpleTypeSize + sizeof(std::int16_t);

/// Sets the flag if the size depends on the data.
Size DefaultDataSize(const std::uint8_t* pBase, bool& bVariable) noexcept
{
    const FLEXTYPE type = FTSGetType(pBase);
    if (type == kFD_Cluster) {
        Size size = 0;
        const PFLEXDATA_t* pElt = FTSGetFirstEltFD(pBase);
        for (std::int32_t i = FTSGetCount(pBase); i > 0; --i, pElt += FDGetLength(pElt))
            size += FDPadded(DefaultDataSize(FDGetBaseFTS(pElt), bVariable));
        return size;
    }
    if (type != kFD_Array && FTSGetStringUnit(type) == 0)
        return FTSFixedDataSize(pBase);

    bVariable = true;
    switch (type) {
    case kFD_Array:
        return Size{kFDLengthSize} * FTSGetCount(pBase);
    case kFD_Flex:
        return kDefaultFlexSize;
    case kFD_TypeSpec:
        return kFDSimpleTypeSize;
    case kFD_Path:
        return 0;
    default:
        return kFDLengthSize;
    }
}

/// One walk. Each step gives the size of what it walked, which is within the room it was given, or kRefused.
class CWalker {
public:
    enum class Mode {
        kCheck,   ///< Nothing is trusted.
        kRewrite, ///< Lengths are stored rather than compared; the bytes are writable.
        kMeasure, ///< Packets nested in the data are as long as they say.
    };

    explicit CWalker(Mode mode) noexcept : m_mode(mode) {}

    static CWalker For(std::int32_t flags) noexcept
    {
        return CWalker(flags & kFDRewriteLengths ? Mode::kRewrite : Mode::kCheck);
    }

    /// Whether a size that was walked depended on the data.
    bool SawVariableSize() const noexcept { return m_bVariable; }

    Size Packet(const PFLEXDATA_t* pPacket, Size room, bool bWithData, std::int32_t level) noexcept
    {
        if (room < kFDLengthSize || level > kFlexMaxLevels)
            return kRefused;
        const std::uint8_t* pBase = nullptr;
        const Size descriptorSize = Descriptor(FDGetFTS(pPacket), room - kFDLengthSize, level, pBase);
        if (descriptorSize < 0)
            return kRefused;

        Size length = kFDLengthSize + descriptorSize;
        if (bWithData && !Add(length, Padded(Data(pBase, pPacket + length, room - length, level)), room))
            return kRefused;

        if (m_mode == Mode::kRewrite)
            qz::StoreLE(const_cast<PFLEXDATA_t*>(pPacket), static_cast<std::int32_t>(length));
        return FDGetLength(pPacket) == length ? length : kRefused;
    }

    Size Descriptor(const std::uint8_t* pDescriptor, Size room, std::int32_t level, const std::uint8_t*& pBase) noexcept
    {
        for (Size size = 0; room - size >= kFTSWordSize;) {
            const std::uint8_t* pElement = pDescriptor + size;
            switch (FTSGetClass(pElement)) {
            case kFTSBaseClass:
                pBase = pElement;
                return Add(size, BaseElt(pBase, room - size, level), room) ? size : kRefused;
            case kFTSFlagClass:
                size += kFTSWordSize;
                break;
            case kFTSAttributeClass:
                size += kFTSWordSize;
                if (!Add(size, Packet(pDescriptor + size, room - size, true, level + 1), room))
                    return kRefused;
                break;
            default:
                return kRefused;
            }
        }
        return kRefused;
    }

    /// The base element has been checked.
    Size Data(const std::uint8_t* pBase, const std::uint8_t* pData, Size room, std::int32_t level) noexcept
    {
        const FLEXTYPE type = FTSGetType(pBase);
        if (FTSIsFixedSize(type))
            return Within(FTSGetSwapSize(type), room);
        if (type == kFD_Cluster)
            return ClusterData(pBase, pData, room, level);
        if (type != kFD_Array && FTSGetStringUnit(type) == 0)
            return Within(FTSFixedDataSize(pBase), room);

        const Size size = type == kFD_Array ? ArrayData(pBase, pData, room, level) : OwnSize(type, pData, room, level);
        m_bVariable = true;
        return Within(size, room);
    }

private:
    static Size Within(Size size, Size room) noexcept { return size >= 0 && size <= room ? size : kRefused; }

    static Size Padded(Size size) noexcept { return size < 0 ? kRefused : FDPadded(size); }
    static Size Slot(Size size) noexcept { return size < 0 ? kRefused : FDArraySlot(size); }

    /// False when the part was refused or does not fit.
    static bool Add(Size& total, Size part, Size room) noexcept
    {
        total += part;
        return part >= 0 && total <= room;
    }

    Size BaseElt(const std::uint8_t* pBase, Size room, std::int32_t level) noexcept
    {
        const FLEXTYPE type = FTSGetType(pBase);
        if (FTSIsFixedPoint(type))
            return FixedPointElt(pBase, room);
        if (type != kFD_Array && type != kFD_Cluster)
            return kFTSWordSize;

        if (room < kFTSCompoundHeadSize)
            return kRefused;
        const std::int32_t count = FTSGetCount(pBase);
        if (type == kFD_Array && (count < 0 || count > kFlexMaxDims))
            return kRefused;
        Size size = kFTSCompoundHeadSize;
        for (std::int32_t i = type == kFD_Array ? 1 : count; i > 0; --i) {
            if (!Add(size, Packet(pBase + size, room - size, false, level + 1), room))
                return kRefused;
        }
        return size;
    }

    static Size FixedPointElt(const std::uint8_t* pBase, Size room) noexcept
    {
        Size size = sizeof(FTSFixedPoint);
        if (room < size || qz::LoadLE<FTSFixedPoint>(pBase).wordLength > kMaxFixedPointWordLength)
            return kRefused;
        for (std::int32_t i = FTSGetType(pBase) == kFD_FixedPointEx ? kFixedPointExBlocks : 0; i > 0; --i) {
            if (room - size < kFixedPointBlockWordLengthOffset + kFTSWordSize)
                return kRefused;
            const std::uint16_t wordLength = FTSGetWord(pBase + size + kFixedPointBlockWordLengthOffset);
            if (wordLength > kMaxFixedPointWordLength || !Add(size, GetFixedPointBlockSize(wordLength), room))
                return kRefused;
        }
        return size;
    }

    Size ClusterData(const std::uint8_t* pBase, const std::uint8_t* pData, Size room, std::int32_t level) noexcept
    {
        Size size = 0;
        const PFLEXDATA_t* pElt = FTSGetFirstEltFD(pBase);
        for (std::int32_t i = FTSGetCount(pBase); i > 0; --i, pElt += FDGetLength(pElt)) {
            if (!Add(size, Padded(Data(FDGetBaseFTS(pElt), pData + size, room - size, level + 1)), room))
                return kRefused;
        }
        return size;
    }

    /// The shape of the element comes with an array that is part of another's element.
    Size ArrayData(const std::uint8_t* pBase, const std::uint8_t* pData, Size room, std::int32_t level,
                   const CEltShapes* pShapes = nullptr, std::size_t shape = 0) noexcept
    {
        Size size = Size{kFDLengthSize} * FTSGetCount(pBase);
        const auto count = size <= room ? FDGetEltCount(pData, FTSGetCount(pBase)) : std::nullopt;
        if (!count)
            return kRefused;
        if (*count < 1)
            return size;

        // An element of more than one part would be walked part by part for each element, however few its bytes.
        const std::uint8_t* pEltBase = FDGetBaseFTS(FTSGetFirstEltFD(pBase));
        CEltShapes shapes;
        if (!pShapes && *count > 1 && IsCompound(FTSGetType(pEltBase)) && shapes.Make(pEltBase, level + 1))
            pShapes = &shapes;
        if (pShapes)
            return ShapedElements(*pShapes, shape, pData, room, size, *count);

        for (Size left = *count; left > 0; --left) {
            m_bVariable = false;
            const Size eltSize = Data(pEltBase, pData + size, room - size, level + 1);
            if (eltSize < 0)
                return kRefused;
            // An element without any data has nothing that could make the next one differ.
            if (!m_bVariable || eltSize == 0)
                return size + left * FDArraySlot(eltSize);
            if (!Add(size, FDArraySlot(eltSize), room))
                return kRefused;
        }
        return size;
    }

    static bool IsCompound(FLEXTYPE type) noexcept { return type == kFD_Array || type == kFD_Cluster; }

    /// The elements of an array of that shape, after the size of its dimensions.
    Size ShapedElements(const CEltShapes& shapes, std::size_t shape, const std::uint8_t* pData, Size room, Size size,
                        Size count) noexcept
    {
        if (shapes.PartsOf(shape).empty()) {
            const Size slot = FDArraySlot(shapes.FixedAfter(shape));
            return slot <= room ? size + count * slot : kRefused;
        }
        for (; count > 0; --count) {
            if (!Add(size, Slot(ShapedElement(shapes, shape, pData + size, room - size)), room))
                return kRefused;
        }
        return size;
    }

    Size ShapedElement(const CEltShapes& shapes, std::size_t shape, const std::uint8_t* pData, Size room) noexcept
    {
        Size size = 0;
        for (const CEltShapes::Part& part : shapes.PartsOf(shape)) {
            size += part.fixedBefore;
            if (size > room)
                return kRefused;
            const FLEXTYPE type = FTSGetType(part.pBase);
            const Size partSize =
                type == kFD_Array ? ArrayData(part.pBase, pData + size, room - size, part.level, &shapes, part.eltShape)
                                  : OwnSize(type, pData + size, room - size, part.level);
            if (!Add(size, Padded(Within(partSize, room - size)), room))
                return kRefused;
        }
        return Within(size + shapes.FixedAfter(shape), room);
    }

    /// The size of data that tell it themselves.
    Size OwnSize(FLEXTYPE type, const std::uint8_t* pData, Size room, std::int32_t level) noexcept
    {
        if (room < kFDLengthSize)
            return kRefused;
        switch (type) {
        case kFD_Flex:
        case kFD_TypeSpec:
            return m_mode == Mode::kMeasure ? FDGetLength(pData) : Packet(pData, room, type == kFD_Flex, level + 1);
        case kFD_Path:
            return PathData(pData, room);
        default:
            return kFDLengthSize + Size{FTSGetStringUnit(type)} * qz::LoadLE<std::uint32_t>(pData);
        }
    }

    static Size PathData(const std::uint8_t* pData, Size room) noexcept
    {
        Size size = kPathHeadSize;
        for (std::int32_t i = qz::LoadLE<std::uint16_t>(pData + kPathCountOffset); i > 0; --i) {
            if (size >= room)
                return kRefused;
            size += 1 + pData[size];
        }
        return size;
    }

    const Mode m_mode;
    bool m_bVariable = false;
};

std::int32_t Narrow(Size size) noexcept
{
    return static_cast<std::int32_t>(size <= kFDMaxSize ? size : kRefused);
}

} // namespace

std::int32_t FTSGetDataSize(const std::uint8_t* pBase, const void* pData, std::int32_t* pIsVariable) noexcept
{
    bool bVariable = false;
    Size size = 0;
    if (pData) {
        CWalker walker(CWalker::Mode::kMeasure);
        size = walker.Data(pBase, static_cast<const std::uint8_t*>(pData), kFDMaxSize, 1);
        bVariable = walker.SawVariableSize();
    } else {
        size = DefaultDataSize(pBase, bVariable);
    }
    if (pIsVariable)
        *pIsVariable = bVariable;
    return Narrow(size);
}

std::int32_t FTSGetDataSize(FLEXTYPE type, std::int32_t* pIsVariable) noexcept
{
    if (FTSNeedsDescriptor(type)) {
        QZTrace("Why are you asking for size of cluster, array or path, or fixed-point?\n");
        return 0;
    }
    // Nothing reads past the word of such a type; the room is for compilers that cannot see that.
    const FTSFixedPoint base{type, 0, 0, 0, 0};
    return FTSGetDataSize(reinterpret_cast<const std::uint8_t*>(&base), nullptr, pIsVariable);
}

std::int32_t FDGetDataSize(const PFLEXDATA_t* pPacket, const void* pData) noexcept
{
    return FTSGetDataSize(FDGetBaseFTS(pPacket), pData, nullptr);
}

std::int32_t FDCheckSize(PFLEXDATA_t* pPacket, std::int32_t available, std::int32_t flags) noexcept
{
    const Size length = CWalker::For(flags).Packet(pPacket, available, flags & kFDWithData, 1);
    return Narrow((flags & kFDExactFit) && length != available ? kRefused : length);
}

std::int32_t FTSCheckSize(std::uint8_t* pDescriptor, std::int32_t available, std::int32_t flags,
                          std::uint8_t** ppBase) noexcept
{
    const std::uint8_t* pBase = nullptr;
    const Size size = CWalker::For(flags).Descriptor(pDescriptor, available, 1, pBase);
    if (pBase && ppBase)
        *ppBase = pDescriptor + (pBase - pDescriptor);
    return Narrow(size);
}

std::int32_t FTSCheckDataSize(std::uint8_t* pBase, std::uint8_t* pData, std::int32_t available,
                              std::int32_t flags) noexcept
{
    return Narrow(CWalker::For(flags).Data(pBase, pData, available, 1));
}

bool FDIsSound(std::span<const std::uint8_t> bytes) noexcept
{
    const Size room = std::ssize(bytes);
    return room <= kFDMaxSize && CWalker::For(0).Packet(bytes.data(), room, true, 1) == room;
}

bool FTSFitsAtLevel(std::span<const std::uint8_t> descriptor, std::span<const std::uint8_t> data,
                    std::int32_t level) noexcept
{
    // Each further level takes at least the smallest packet, so a small value needs no walk.
    if (level + (std::ssize(descriptor) + std::ssize(data)) / kFDSimpleTypeSize <= kFlexMaxLevels)
        return true;
    CWalker walker(CWalker::Mode::kCheck);
    const std::uint8_t* pBase = nullptr;
    return level <= kFlexMaxLevels && walker.Descriptor(descriptor.data(), std::ssize(descriptor), level, pBase) >= 0 &&
           walker.Data(pBase, data.data(), std::ssize(data), level) >= 0;
}
