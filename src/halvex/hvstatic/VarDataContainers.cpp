// Vectors and dictionaries: the kinds whose contents change in place.
//
// Keys and values are taken by value, or copied, before the contents are unshared. A container that is stored into
// itself thus counts as shared and is cloned, and never comes to hold its own contents.

#include "halvex/hvstatic/VarData.h"
#include "marvane/ComPtr.h"

void VarData::unshare()
{
    if (contents())
        copyIfShared();
}

void VarData::copyIfShared()
{
    // The contents tell their count only as the result of changing it.
    IVarDataGuts* const held = contentsAs<IVarDataGuts>();
    held->AddRef();
    if (held->Release() < 2)
        return;

    if (m_kind & kVarDataSequenceFlag)
        *this = adopt(m_kind, contentsAs<IVarDataSequence>()->Clone());
    else if (m_kind == kVarDataDict)
        *this = adopt(m_kind, getIDict()->Clone());
}

VarData VarData::GetElement(std::uint32_t index) const
{
    if (!(m_kind & kVarDataSequenceFlag))
        return {};
    const auto sequence = CQZComPtr<IVarDataGuts>(contents()).As<IVarDataSequence>();
    return sequence ? sequence->GetElement(index) : VarData();
}

void VarData::SetElement(std::uint32_t index, VarData value)
{
    if (!(m_kind & kVarDataSequenceFlag) || !contents()) {
        VarData vector = adopt(kVarDataVector, NewVectorGuts());
        vector.contentsAs<IVarDataSequence>()->SetElement(0, *this);
        swap(vector);
    }
    copyIfShared();
    contentsAs<IVarDataSequence>()->SetElement(index, value);
}

void VarData::SetElement(std::uint32_t row, std::uint32_t column, VarData value)
{
    VarData cells = GetElement(row);
    if (cells.GetElement(column).Compare(value) == 0)
        return;

    // Taken out of this vector, the row has one holder and changes without being cloned.
    SetElement(row, VarData());
    try {
        cells.SetElement(column, std::move(value));
    } catch (...) {
        SetElement(row, std::move(cells));
        throw;
    }
    SetElement(row, std::move(cells));
}

IVarDataDict& VarData::dictionary() const
{
    throwIfWrongType(kVarDataDict);
    return *contentsAs<IVarDataDict>();
}

IVarDataDict& VarData::ownDictionary()
{
    throwIfWrongType(kVarDataDict);
    copyIfShared();
    return *getIDict();
}

VarData& VarData::operator[](const VarData& key)
{
    const VarData heldKey = key;
    return ownDictionary().GetEntry(heldKey);
}

const VarData& VarData::getValue(const VarData& key) const
{
    return dictionary().GetValue(key);
}

void VarData::setValue(VarData key, VarData value)
{
    ownDictionary().SetValue(key, value);
}

void VarData::erase(VarData key)
{
    ownDictionary().Erase(key);
}

void VarData::eraseWithoutCopyOnWrite(const VarData& key)
{
    dictionary().Erase(key);
}

bool VarData::hasKey(const VarData& key) const
{
    return dictionary().HasKey(key);
}

VarData::const_iterator VarData::begin() const
{
    return const_iterator(dictionary().Begin());
}

VarData::const_iterator VarData::end() const
{
    return const_iterator(dictionary().End());
}

VarData::const_iterator VarData::find(const VarData& key) const
{
    return const_iterator(dictionary().Find(key, *this));
}

VarData::const_iterator& VarData::const_iterator::operator=(const const_iterator& other)
{
    if (m_iterator != other.m_iterator)
        *this = const_iterator(other);
    return *this;
}

VarData::const_iterator& VarData::const_iterator::operator++()
{
    m_iterator->Next();
    return *this;
}

VarData::const_iterator& VarData::const_iterator::operator--()
{
    m_iterator->Previous();
    return *this;
}

VarData::const_iterator VarData::const_iterator::operator++(int)
{
    const_iterator before = *this;
    ++*this;
    return before;
}

VarData::const_iterator VarData::const_iterator::operator--(int)
{
    const_iterator before = *this;
    --*this;
    return before;
}

bool VarData::const_iterator::operator==(const const_iterator& other) const
{
    if (!m_iterator || !other.m_iterator)
        return m_iterator == other.m_iterator;
    return m_iterator->Equal(other.m_iterator.get());
}
