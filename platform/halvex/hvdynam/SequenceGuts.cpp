// Cells and vectors. The truth and the number of a cell are those of its value; of a vector, those of its first
// element, which is where a value goes when it grows into a vector.

#include "halvex/hvdynam/Guts.h"
#include "qz/kel/SafeInteger.h"

#include <vector>

namespace hvdynam {
namespace {

class CellGuts final : public Guts<CellGuts, IVarDataCell> {
public:
    CellGuts(std::uint16_t first, std::uint16_t second, const VarData& value) noexcept
        : m_numbers(first, second), m_value(value)
    {
    }

    bool GetBool() const override { return static_cast<bool>(m_value); }
    double GetDouble() const override { return static_cast<double>(m_value); }

    std::weak_ordering CompareTo(const IVarDataCell& other) const
    {
        Numbers numbers;
        VarData value;
        other.GetCell(numbers.first, numbers.second, value);
        if (m_numbers != numbers)
            return m_numbers <=> numbers;
        return CompareValues(m_value, value);
    }

    void GetCell(std::uint16_t& first, std::uint16_t& second, VarData& value) const override
    {
        first = m_numbers.first;
        second = m_numbers.second;
        value = m_value;
    }

private:
    using Numbers = std::pair<std::uint16_t, std::uint16_t>;

    const Numbers m_numbers;
    const VarData m_value;
};

class VectorGuts final : public Guts<VectorGuts, IVarDataSequence> {
public:
    bool GetBool() const override { return static_cast<bool>(GetElement(0)); }
    double GetDouble() const override { return static_cast<double>(GetElement(0)); }

    std::weak_ordering CompareTo(const IVarDataSequence& other) const
    {
        const std::uint32_t common = std::min(GetCount(), other.GetCount());
        for (std::uint32_t i = 0; i < common; ++i) {
            if (const auto order = CompareValues(m_elements[i], other.GetElement(i)); std::is_neq(order))
                return order;
        }
        return GetCount() <=> other.GetCount();
    }

    VarData GetElement(std::uint32_t index) const override
    {
        return index < m_elements.size() ? m_elements[index] : VarData();
    }

    void SetElement(std::uint32_t index, const VarData& value) override
    {
        if (index >= m_elements.size())
            m_elements.resize(qz::kel::SafeUInt32(index) + 1);
        m_elements[index] = value;
    }

    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(m_elements.size()); }
    IVarDataSequence* Clone() const override { return new VectorGuts(*this); }

private:
    std::vector<VarData> m_elements;
};

} // namespace
} // namespace hvdynam

IVarDataCell* NewCellGuts(std::uint16_t first, std::uint16_t second, const VarData& value)
{
    return new hvdynam::CellGuts(first, second, value);
}

IVarDataSequence* NewVectorGuts()
{
    return new hvdynam::VectorGuts;
}
