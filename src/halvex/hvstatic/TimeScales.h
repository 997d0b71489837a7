#pragma once

#include "qz/kel/AbsTime.h"
#include "qz/kel/RelTime.h"

#include <cstdint>

// The time scales of the publish-subscribe stack. A day count, like a Time64, starts at 1899-12-30 00:00. None of
// these functions checks its range: a moment that the target scale lacks wraps around.

/// Nanoseconds since 1899-12-30 00:00.
using Time64 = std::uint64_t;

/// The stack's time stamp: ticks of 100 ns since 1601-01-01 00:00.
using HVTIME = std::int64_t;

/// An HVTIME in two halves.
struct _FILETIME {
    std::uint32_t dwLowDateTime;
    std::uint32_t dwHighDateTime;
};
using FILETIME = _FILETIME;

double NanosecsToDays(Time64 time) noexcept;
Time64 DaysToNanosecs(double days) noexcept;

HVTIME Time64ToHVTIME(Time64 time) noexcept;
Time64 HVTIMEToTime64(HVTIME ticks) noexcept;

HVTIME Time64ToFILETIME(Time64 time) noexcept;
Time64 FILETIMEToTime64(_FILETIME ticks) noexcept;

HVTIME DaysToHVTIME(double days) noexcept;
double HVTIMEToDays(HVTIME ticks) noexcept;

/// The same moment on the base library's scale.
qz::kel::AbsTime Time64ToAbsTime(Time64 time) noexcept;
/// A span of that many nanoseconds.
qz::kel::RelTime Time64ToRelTime(Time64 time) noexcept;
