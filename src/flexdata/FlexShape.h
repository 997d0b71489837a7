#pragma once

#include "flexdata/FlexPacket.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What the walk of an array's data needs to know of its element's type, found once for the whole array. Without it,
// each element would cost as much as the parts of its type, which may be thousands that hold no byte; with it, an
// element costs as much as the parts whose size its data give, and each of those takes bytes.

/// The size of data that the base element alone decides.
std::int64_t FTSFixedDataSize(const std::uint8_t* pBase) noexcept;

/// The element of an array, reduced to the parts whose size lies in the data: counted strings, nested packets, paths
/// and arrays that have dimensions. Between them lie bytes that the type fixes; clusters and arrays of no dimension are
/// seen through. An array among the parts has its element's shape in the same object. It points into a descriptor that
/// has passed the checks, and lives no longer than the walk that made it.
class CEltShapes {
public:
    struct Part {
        std::int64_t fixedBefore; ///< The bytes since the previous part, or since the start of the element.
        const std::uint8_t* pBase;
        std::int32_t level;       ///< The level of the part's base element.
        std::size_t eltShape = 0; ///< Of an array: the shape of its element.
    };

    /// Of the element with that base element, at that level, as shape 0. False when memory ran out.
    bool Make(const std::uint8_t* pEltBase, std::int32_t level) noexcept;

    std::span<const Part> PartsOf(std::size_t shape) const noexcept
    {
        const Shape& whole = m_shapes[shape];
        return std::span(m_parts).subspan(whole.firstPart, whole.endPart - whole.firstPart);
    }

    /// The bytes after the last part; of a shape without parts, the element's whole size.
    std::int64_t FixedAfter(std::size_t shape) const noexcept { return m_shapes[shape].fixedAfter; }

private:
    struct Shape {
        std::size_t firstPart = 0;
        std::size_t endPart = 0;
        std::int64_t fixedAfter = 0;
    };

    void Build(std::size_t shape, const std::uint8_t* pEltBase, std::int32_t level);
    void Flatten(const std::uint8_t* pBase, std::int32_t level, bool bInCluster, std::int64_t& fixed);

    std::vector<Part> m_parts;
    std::vector<Shape> m_shapes;
};
