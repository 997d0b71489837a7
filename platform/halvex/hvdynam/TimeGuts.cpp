#include "halvex/hvdynam/Guts.h"

namespace hvdynam {
namespace {

/// Its number is the time in seconds.
class TimeGuts final : public Guts<TimeGuts, IVarDataYXTimeValue> {
public:
    explicit TimeGuts(const tYXTimeValue& time) noexcept : m_time(time) {}

    bool GetBool() const override { return m_time.bits() != 0; }

    double GetDouble() const override
    {
        const double seconds = static_cast<double>(m_time.magnitude()) * 0x1p-64;
        return m_time.isNegative() ? -seconds : seconds;
    }

    std::weak_ordering CompareTo(const IVarDataYXTimeValue& other) const { return m_time <=> other.GetTimeValue(); }

    qz::kel::AbsTime GetAbsTime() const override { return qz::kel::AbsTime(m_time); }
    qz::kel::RelTime GetRelTime() const override { return qz::kel::RelTime(m_time); }
    tYXTimeValue GetTimeValue() const override { return m_time; }

private:
    const tYXTimeValue m_time;
};

} // namespace
} // namespace hvdynam

IVarDataYXTimeValue* NewVarDataYXTimeValue(const tYXTimeValue& time)
{
    return new hvdynam::TimeGuts(time);
}
