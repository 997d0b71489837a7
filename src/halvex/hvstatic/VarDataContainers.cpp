// Vectors and dictionaries: the kinds whose contents change in place.
//
// Keys and values are taken by value, or copied, before the contents are unshared. A container that is stored into
// itself thus counts as shared and is cloned, and never comes to hold its own contents. A value can also lie inside
// what is stored into it, as an entry of a dictionary that was reached through a reference; the containers on the way
// to it are then copied, so that what is stored holds a copy of the entry as it was and not the entry itself.

#include "halvex/hvstatic/VarData.h"
#include "marvane/ComPtr.h"

#include <unordered_map>
#include <vector>

/// Replaces each container in a value from which a dictionary entry, the target, can be reached by a copy that leads
/// to a copy of the entry. Each container is looked at once, however often it is shared.
class VarData::PathCopier {
public:
    explicit PathCopier(const VarData* target) noexcept : m_target(target) {}

    /// Whether `value` led to the target, and so was replaced.
    bool copy(VarData& value)
    {
        if (!value.holdsValues())
            return false;
        const IVarDataGuts* held = value.contents();
        if (const auto seen = m_seen.find(held); seen != m_seen.end()) {
            if (seen->second.copied.holdsValues())
                value = seen->second.copied;
            return seen->second.copied.holdsValues();
        }

        // Marked first as leading nowhere, which also ends the walk should a cycle have come about by other means.
        m_seen.emplace(held, Seen{value, VarData()});
        VarData copied = copyParts(value);
        const bool isCopied = copied.holdsValues();
        if (isCopied)
            value = copied;
        m_seen[held].copied = std::move(copied);
        return isCopied;
    }

private:
    /// A copy of the container with its parts replaced, or the empty value if none was.
    VarData copyParts(const VarData& container)
    {
        switch (container.kind()) {
        case kVarDataDict:
            return copyEntries(container);
        case kVarDataCell: {
            std::uint16_t first = 0, second = 0;
            VarData value;
            container.contentsAs<IVarDataCell>()->GetCell(first, second, value);
            return copy(value) ? VarData(first, second, value) : VarData();
        }
        default:
            return copyElements(container);
        }
    }

    VarData copyEntries(const VarData& dict)
    {
        struct Replaced {
            VarData oldKey, key, value;
        };
        std::vector<Replaced> replaced;
        bool holdsTarget = false;
        for (auto entry = dict.begin(); entry != dict.end(); ++entry) {
            // The copy of the dictionary holds a copy of the target, which is all that it needs.
            if (&entry.value() == m_target) {
                holdsTarget = true;
                continue;
            }
            Replaced part{entry.key(), entry.key(), entry.value()};
            const bool isKeyCopied = copy(part.key);
            if (copy(part.value) || isKeyCopied)
                replaced.push_back(std::move(part));
        }
        if (replaced.empty() && !holdsTarget)
            return {};
        VarData copied = dict.cloned();
        for (const Replaced& part : replaced) {
            // A key that compares equal would otherwise stay in place.
            copied.getIDict()->Erase(part.oldKey);
            copied.getIDict()->SetValue(part.key, part.value);
        }
        return copied;
    }

    VarData copyElements(const VarData& vector)
    {
        VarData copied;
        const auto* elements = vector.contentsAs<IVarDataSequence>();
        for (std::uint32_t i = 0, count = elements->GetCount(); i < count; ++i) {
            VarData element = elements->GetElement(i);
            if (!copy(element))
                continue;
            if (!copied.holdsValues())
                copied = vector.cloned();
            copied.contentsAs<IVarDataSequence>()->SetElement(i, element);
        }
        return copied;
    }

    struct Seen {
        VarData original; ///< Keeps the contents, and so their address, for as long as the walk.
        VarData copied;   ///< The empty value if the original leads nowhere.
    };

    const VarData* m_target;
    std::unordered_map<const IVarDataGuts*, Seen> m_seen;
};

bool VarData::holdsValues() const noexcept
{
    return contents() && (m_kind == kVarDataDict || m_kind & kVarDataSequenceFlag || kind() == kVarDataCell);
}

VarData VarData::cloned() const
{
    if (m_kind & kVarDataSequenceFlag)
        return adopt(m_kind, contentsAs<IVarDataSequence>()->Clone());
    return adopt(m_kind, getIDict()->Clone());
}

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

    if (m_kind & kVarDataSequenceFlag || m_kind == kVarDataDict)
        *this = cloned();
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
    PathCopier(this).copy(value);
    if (!(m_kind & kVarDataSequenceFlag) || !contents()) {
        VarData vector = adopt(kVarDataVector, NewVectorGuts());
        vector.contentsAs<IVarDataSequence>()->SetElement(0, *this);
        swap(vector);
    }
    copyIfShared();
    contentsAs<IVarDataSequence>()->SetElement(index, value);
}

void VarData::putElement(std::uint32_t index, const VarData& value)
{
    copyIfShared();
    contentsAs<IVarDataSequence>()->SetElement(index, value);
}

void VarData::SetElement(std::uint32_t row, std::uint32_t column, VarData value)
{
    VarData cells = GetElement(row);
    if (cells.GetElement(column).Compare(value) == 0)
        return;
    PathCopier(this).copy(value);

    // Taken out of this vector, the row has one holder and changes without being cloned. Only the new element could
    // lead back to this vector, so the row goes back without another look.
    SetElement(row, VarData());
    try {
        cells.SetElement(column, std::move(value));
    } catch (...) {
        putElement(row, cells);
        throw;
    }
    putElement(row, cells);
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
    throwIfWrongType(kVarDataDict);
    VarData heldKey = key;
    PathCopier(this).copy(heldKey);
    return ownDictionary().GetEntry(heldKey);
}

const VarData& VarData::getValue(const VarData& key) const
{
    return dictionary().GetValue(key);
}

void VarData::setValue(VarData key, VarData value)
{
    throwIfWrongType(kVarDataDict);
    PathCopier copier(this);
    copier.copy(key);
    copier.copy(value);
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
