#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace qz::kel {

template <class C, class D, class E>
class StringBase;

/// Bytes in the character set of the current locale. Converts to and from WideString implicitly.
using NarrowString = StringBase<char, wchar_t, wchar_t>;
/// UTF-32.
using WideString = StringBase<wchar_t, char, wchar_t>;
/// US-ASCII and UTF-8. Their bytes are examined only when they are converted.
using AsciiString = StringBase<char, wchar_t, char>;
using Utf8String = StringBase<unsigned char, wchar_t, wchar_t>;

/// What becomes of the buffer when a string gets shorter.
enum class BufferStrategy {
    kKeep = 0,
    kFit = 1, ///< Shrinks it to the content once it is more than twice as large.
};

namespace detail {

template <class T, class... Choices>
constexpr bool kIsOneOf = (std::is_same_v<T, Choices> || ...);

// The conversions between instances, each written as Target(Source).
template <class Source, class Target>
concept ImplicitSourceOf = kIsOneOf<Target(Source), WideString(NarrowString), NarrowString(WideString)>;

template <class Source, class Target>
concept TaggedSourceOf = kIsOneOf<Target(Source), WideString(AsciiString), WideString(Utf8String),
                                  AsciiString(WideString), Utf8String(AsciiString), Utf8String(WideString)>;

void ConvertString(const AsciiString& source, WideString& target);
void ConvertString(const Utf8String& source, WideString& target);
void ConvertString(const WideString& source, AsciiString& target);
void ConvertString(const AsciiString& source, Utf8String& target);
void ConvertString(const WideString& source, Utf8String& target);

} // namespace detail

/// The base library's string of units `C`; use it through the four aliases above. Members that take units `D` convert
/// them, in the way that `E` selects; what a code set cannot express becomes '?'.
///
/// It differs from std::basic_string where it matters to callers:
/// - `compare` and the relational operators IGNORE CASE. `exactCompare` and all searches are exact.
/// - Lengths are 32 bits. A size that does not fit throws OutOfRange, a position past the end OutOfRange2.
/// - A null text pointer is the empty text.
///
/// A member that throws leaves the content as it was, and any source may lie inside the string itself. Copies share
/// nothing, so distinct strings may be used by distinct threads.
template <class C, class D, class E>
class StringBase {
public:
    using value_type = C;
    using size_type = std::uint32_t;
    using iterator = C*;
    using const_iterator = const C*;
    using Partner = StringBase<D, C, E>;
    using View = std::basic_string_view<std::conditional_t<sizeof(C) == 1, char, C>>;

    /// As a result, "not found"; as a count, "the rest".
    static constexpr size_type npos = 0xFFFFFFFF;

    // These allocate exactly what the content needs.
    StringBase() noexcept = default;
    StringBase(const C* text);
    StringBase(const C* first, const C* last);
    StringBase(const C* units, size_type count);
    StringBase(size_type count, C unit);
    StringBase(const StringBase& other);
    StringBase(const StringBase& other, size_type pos, size_type count);
    StringBase(const StringBase& front, const StringBase& back);
    explicit StringBase(View text);
    StringBase(StringBase&& other) noexcept { swap(other); }

    // These allocate for the longest result that the conversion could have.
    StringBase(const D* text);
    StringBase(const D* first, const D* last);
    StringBase(const D* units, size_type count);

    template <detail::ImplicitSourceOf<StringBase> Source>
    StringBase(const Source& source) : StringBase(source.c_str(), source.size())
    {
    }

    /// Converts between the wide, ASCII and UTF-8 strings. The first argument only keeps that from being implicit.
    template <detail::TaggedSourceOf<StringBase> Source>
    StringBase(const void*, const Source& source) : StringBase()
    {
        detail::ConvertString(source, *this);
    }

    ~StringBase() { freeString(); }

    /// Releases the buffer. Only destruction may follow.
    void freeString() noexcept;
    void checkInvariants() const noexcept {}

    // Assignment reuses the buffer if that is between once and twice the new length; a conversion never does.
    StringBase& operator=(const StringBase& other) { return assign(other.m_start, other.size()); }
    StringBase& operator=(StringBase&& other) noexcept;
    StringBase& operator=(const C* text);
    StringBase& operator=(const D* text) { return *this = StringBase(text); }
    StringBase& assign(const C* units, size_type count);
    StringBase& assign(const D* units, size_type count) { return *this = StringBase(units, count); }

    // Appending grows the buffer to twice the length it needs.
    StringBase& append(const StringBase& other) { return append(other.m_start, other.size()); }
    StringBase& append(const StringBase& other, size_type pos, size_type count);
    StringBase& append(const C* text);
    StringBase& append(const C* units, size_type count);
    StringBase& append(size_type count, C unit);
    StringBase& append(const Partner& other) { return append(other.c_str(), other.size()); }
    StringBase& append(const Partner& other, size_type pos, size_type count);
    StringBase& append(const D* text);
    StringBase& append(const D* units, size_type count);

    StringBase& operator+=(const StringBase& other) { return append(other); }
    StringBase& operator+=(const C* text) { return append(text); }
    StringBase& operator+=(C unit) { return append(1, unit); }
    StringBase& operator+=(const Partner& other) { return append(other); }
    StringBase& operator+=(const D* text) { return append(text); }

    StringBase operator+(const StringBase& other) const { return StringBase(*this, other); }
    StringBase operator+(const C* text) const { return followedBy(text); }
    StringBase operator+(C unit) const { return followedBy(unit); }
    StringBase operator+(const Partner& other) const { return followedBy(other); }
    StringBase operator+(const D* text) const { return followedBy(text); }

    C* begin() noexcept { return m_start; }
    C* end() noexcept { return m_end; }
    const C* begin() const noexcept { return m_start; }
    const C* end() const noexcept { return m_end; }
    const C* c_str() const noexcept { return m_start; }
    View view() const noexcept { return {reinterpret_cast<const typename View::value_type*>(m_start), size()}; }
    C& operator[](size_type index) noexcept { return m_start[index]; }
    const C& operator[](size_type index) const noexcept { return m_start[index]; }

    size_type size() const noexcept { return static_cast<size_type>(m_end - m_start); }
    size_type length() const noexcept { return size(); }
    size_type capacity() const noexcept { return static_cast<size_type>(m_capacityEnd - m_start); }
    bool empty() const noexcept { return m_start == m_end; }
    bool hasEmbeddedNull() const noexcept { return find(C()) != npos; }

    /// Unlike the substring constructor, throws OutOfRange if `pos + count` overflows, unless `count` is npos.
    StringBase substr(size_type pos, size_type count = npos) const;
    /// Returns the number of units copied. Writes no terminator.
    size_type copy(C* target, size_type count, size_type pos = 0) const;

    StringBase& erase(size_type pos, size_type count = npos, BufferStrategy strategy = BufferStrategy::kFit);
    /// Returns the position after the erased range, in the buffer as it then is.
    C* erase(C* first, C* last, BufferStrategy strategy = BufferStrategy::kFit);
    StringBase& replace(size_type pos, size_type count, const StringBase& source, size_type sourcePos = 0,
                        size_type sourceCount = npos);
    void clear(BufferStrategy strategy = BufferStrategy::kFit) { erase(0, npos, strategy); }
    void resize(size_type newLength, C fill = C(), BufferStrategy strategy = BufferStrategy::kFit);
    void reserve(size_type minimum);
    void swap(StringBase& other) noexcept;

    // A forward search from the end of the string finds nothing, not even the empty text.
    size_type find(C unit, size_type pos = 0) const noexcept;
    size_type find(const StringBase& text, size_type pos = 0) const noexcept;
    size_type rfind(C unit, size_type pos = npos) const noexcept;
    size_type rfind(const StringBase& text, size_type pos = npos) const noexcept;
    size_type find_first_of(const StringBase& set, size_type pos = 0) const noexcept;
    size_type find_first_not_of(const StringBase& set, size_type pos = 0) const noexcept;
    size_type find_last_of(const StringBase& set, size_type pos = npos) const noexcept;
    size_type find_last_of(C unit, size_type pos = npos) const noexcept { return rfind(unit, pos); }
    size_type find_last_not_of(const StringBase& set, size_type pos = npos) const noexcept;
    size_type find_last_not_of(C unit, size_type pos = npos) const noexcept;

    // A comparison with a C text reads this string only up to its first zero unit. Comparing malformed UTF-8 throws
    // InvalidSequence.
    int compare(const StringBase& other) const;
    int compare(const C* text) const;
    /// Compares a substring with `textLength` units of `text`; npos stands for its terminated length.
    int compare(size_type pos, size_type count, const C* text, size_type textLength = npos) const;
    int exactCompare(const StringBase& other) const;
    int exactCompare(const C* text) const;

    bool operator==(const StringBase& other) const { return compare(other) == 0; }
    bool operator==(const C* text) const { return compare(text) == 0; }
    bool operator<(const StringBase& other) const { return compare(other) < 0; }
    bool operator<(const C* text) const { return compare(text) < 0; }
    bool operator>(const StringBase& other) const { return compare(other) > 0; }
    bool operator>(const C* text) const { return compare(text) > 0; }

    /// The serialised form is a little-endian 32-bit byte count and the bytes: UTF-8 for the wide and the UTF-8 string,
    /// the content and its terminator for the other two.
    size_type serializationSize() const;
    /// Advances `cursor`. Throws BufferOverflow, having written nothing, if the form does not fit.
    void serialize(unsigned char*& cursor, const unsigned char* limit) const;
    /// Advances `cursor`. Throws DeserializationError or InvalidSequence, having changed nothing, on a bad form.
    void deserialize(const unsigned char*& cursor, const unsigned char* limit);

private:
    template <class Tail>
    StringBase followedBy(const Tail& tail) const
    {
        StringBase result(*this);
        result += tail;
        return result;
    }

    bool contains(const C* position) const noexcept;
    void setLength(size_type newLength) noexcept;
    void setLengthAndFit(size_type newLength);
    bool tryReallocate(size_type newCapacity);
    void makeRoomToAppend(size_type count);

    /// The terminator of every string of capacity 0, which so needs no allocation. It is never written to.
    static inline C gm_empty = 0;

    // The buffer holds one unit beyond the capacity, and the unit at m_end is 0.
    C* m_start = &gm_empty;
    C* m_end = &gm_empty;
    C* m_capacityEnd = &gm_empty;
};

} // namespace qz::kel
