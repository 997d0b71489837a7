#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qzini {

/// What a byte is to the current locale's character classes: the lowest byte that has its upper case, and whether it
/// is white space. Each distinct set lives as long as the process.
struct CharClasses {
    std::array<unsigned char, 256> sameCase;
    std::array<bool, 256> space;

    bool operator==(const CharClasses&) const = default;
};

/// How the lookups of a document see names: byte for byte, or without regard to case and surrounding white space as
/// the locale of the calling thread has them. Two names are equal under a rule exactly when the comparator that the
/// rule stands for gives 0, so a hash of names under the rule can stand in for a search with that comparator.
class CompareRule {
public:
    /// The rule in effect for a document with that option, which must be taken again after the locale may have
    /// changed.
    static CompareRule Current(bool caseAndWhitespaceSensitive);

    /// False only when memory ran out before the locale's classes were known. Names then compare as the comparator
    /// does, one byte after the other, and cannot be hashed.
    bool Hashable() const { return !m_folded || m_classes; }
    std::size_t Hash(std::string_view name) const;
    bool Equal(std::string_view a, std::string_view b) const;

    bool operator==(const CompareRule&) const = default;

private:
    CompareRule(bool folded, const CharClasses* classes) : m_folded(folded), m_classes(classes) {}

    std::string_view Compared(std::string_view name) const;

    bool m_folded;
    const CharClasses* m_classes; ///< Null when names compare byte for byte, or for want of memory.
};

} // namespace qzini
