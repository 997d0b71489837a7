#pragma once

#include "marvane/Marvane.h"

#include <array>
#include <cstddef>
#include <cstdint>

/// The union of the access modes of an item's handlers, as the server needs to know it: read and write from any of
/// them, automatic update and buffering only from one that reads. It counts each bit, so that a handler can leave
/// without the others being asked again.
class CAggregateMode {
public:
    void Add(KRMVAccessModes mode) noexcept { Count(mode, +1); }
    void Remove(KRMVAccessModes mode) noexcept { Count(mode, -1); }

    std::int32_t Get() const noexcept
    {
        std::int32_t mode = 0;
        for (std::size_t i = 0; i < kBits.size(); ++i)
            mode |= m_counts[i] > 0 ? kBits[i] : 0;
        return mode;
    }

private:
    static constexpr std::array kBits{krmvAutoUpdate, krmvRead, krmvWrite, krmvBuffered};

    void Count(KRMVAccessModes mode, std::int32_t change) noexcept
    {
        const std::int32_t counted = mode & krmvRead ? mode : mode & krmvWrite;
        for (std::size_t i = 0; i < kBits.size(); ++i)
            m_counts[i] += counted & kBits[i] ? change : 0;
    }

    std::array<std::int32_t, kBits.size()> m_counts{};
};
