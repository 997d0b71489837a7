/*
 * Converts runs of numbers between types and normalizes booleans. TransformArray turns its two
 * runtime types into template parameters with nested visits, and ConvertRun then does the work for
 * that pair.
 */
#include "common/Saturate.h"
#include "qz/kel/FlexData.h"
#include "qz/kel/fdNumbers.h"

#include <algorithm>

namespace qz::kel {

using namespace fd;

namespace {

template <class To, class From>
To Convert(From value) noexcept
{
    // A plain cast of an out-of-range floating-point value to an integer is undefined, so it
    // saturates. Integers wrap instead: 300 becomes 44 in 8 unsigned bits.
    if constexpr (std::integral<To> && std::floating_point<From>)
        return SaturatingCast<To>(value);
    else
        return static_cast<To>(value);
}

template <class From, class To>
void ConvertRun(std::size_t count, const std::uint8_t* __restrict src, std::uint8_t* __restrict dst) noexcept
{
    // Equal types need only a byte copy. The two ranges must not overlap in either branch.
    if constexpr (std::same_as<From, To>) {
        std::copy_n(src, count * sizeof(From), dst);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            StoreLE(dst + i * sizeof(To), Convert<To>(LoadLE<From>(src + i * sizeof(From))));
    }
}

FlexType AsNumber(FlexType type)
{
    return type == kFD_Bool ? kFD_I1 : type;
}

bool IsKnown(TAEndian order)
{
    return order == kPacketOrder || order == kCallerOrder;
}

} // namespace

void FlexData::TransformArray(std::uint32_t count, FlexType srcType, TAEndian srcOrder, const void* src,
                              FlexType dstType, TAEndian dstOrder, void* dst)
{
    Numbers::visit(AsNumber(dstType), [&]<class To>(To) {
        Numbers::visit(AsNumber(srcType), [&]<class From>(From) {
            // For other pairs of orders nothing is written or thrown, and `dst` keeps its
            // contents.
            if (srcOrder == dstOrder || (IsKnown(srcOrder) && IsKnown(dstOrder)))
                ConvertRun<From, To>(count, static_cast<const std::uint8_t*>(src), static_cast<std::uint8_t*>(dst));
        });
    });
}

void FlexData::CopyBooleanArray(std::uint32_t count, const std::uint8_t* src, std::uint8_t* dst, bool toPacket)
{
    // Any nonzero byte is true and becomes the one form its destination uses.
    const std::uint8_t truth = toPacket ? PacketBool(true) : 1;
    std::transform(src, src + count, dst, [truth](std::uint8_t byte) { return byte != 0 ? truth : 0; });
}

} // namespace qz::kel
