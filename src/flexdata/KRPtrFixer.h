#pragma once

#include <cstdint>

/// Whether an address, which may belong to any object, is one of the block's.
inline bool LiesIn(const void* p, const void* pBlock, std::int64_t size) noexcept
{
    return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(pBlock) <
           static_cast<std::uintptr_t>(size);
}

/// Relocates pointers into a buffer that has moved, and has had bytes inserted or removed at one point. It works on
/// addresses as numbers, since the block they pointed into may be gone.
class CKRPtrFixer {
public:
    /// The point is an address from before the move. A negative delta removed bytes from there on.
    CKRPtrFixer(std::uintptr_t moved, std::uintptr_t point, std::int32_t delta) noexcept
        : m_point(point), m_cut(delta < 0 ? point - static_cast<std::uintptr_t>(delta) : point), m_moveBefore(moved),
          m_moveAfter(moved + static_cast<std::uintptr_t>(delta))
    {
    }

    static std::uintptr_t Address(const void* p) noexcept { return reinterpret_cast<std::uintptr_t>(p); }

    /// A pointer to a removed byte becomes null.
    void FixPtr(std::uint8_t** pp) const noexcept
    {
        const std::uintptr_t address = Address(*pp);
        if (address >= m_cut)
            *pp = Pointer(address + m_moveAfter);
        else
            *pp = address < m_point && *pp ? Pointer(address + m_moveBefore) : nullptr;
    }

    /// Data may be empty, and then share their address with whatever follows. They outlast its removal.
    void FixDataPtr(std::uint8_t** pp) const noexcept
    {
        if (Address(*pp) == m_point && m_point < m_cut)
            *pp = Pointer(m_point + m_moveBefore);
        else
            FixPtr(pp);
    }

    /// By how much a block changed its size, from its old address. Bytes inserted at its end belong to it.
    std::int32_t GrowthOf(const std::uint8_t* pBlock, std::int32_t size) const noexcept
    {
        const bool bInside = Address(pBlock) < m_point && m_cut <= Address(pBlock) + static_cast<std::uintptr_t>(size);
        return bInside ? static_cast<std::int32_t>(m_moveAfter - m_moveBefore) : 0;
    }

private:
    static std::uint8_t* Pointer(std::uintptr_t address) noexcept { return reinterpret_cast<std::uint8_t*>(address); }

    std::uintptr_t m_point;
    std::uintptr_t m_cut; ///< The end of the removed bytes.
    std::uintptr_t m_moveBefore;
    std::uintptr_t m_moveAfter;
};
