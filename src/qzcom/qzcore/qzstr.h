#pragma once

#include "common/Check.h"
#include "marvane/Buffer.h"

#include <compare>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <string_view>

/// The "C" locale, by which value strings map and ignore case.
const std::locale& GetGlobalSystemLocale();

template <class C>
struct CharTraits;

template <>
struct CharTraits<char> {
    using Interface = IQZStr;
    using Other = wchar_t;
    static constexpr const char* kEmptyStr = "";

    /// Into the character set of the process's locale; what that lacks becomes '?'.
    static std::string Convert(std::wstring_view text);
};

template <>
struct CharTraits<wchar_t> {
    using Interface = IQZWStr;
    using Other = char;
    static constexpr const wchar_t* kEmptyStr = L"";

    /// From the character set of the process's locale; each byte that is invalid there becomes '?'.
    static std::wstring Convert(std::string_view text);
};

/// The string of the framework and the engine, which also passes through interfaces as IQZStr or IQZWStr.
///
/// It may hold zero units and always ends in one more. A null pointer counts as the empty string everywhere. Its
/// reference count starts at 1, so one that lives on the stack or in another object survives any balanced use; only
/// one made with new may be released to 0. The count is safe on any thread; the characters are for one at a time.
template <class C, class Traits = CharTraits<C>>
class CQZStrBase : public Traits::Interface {
public:
    using Interface = typename Traits::Interface;
    using StdString = std::basic_string<C>;
    using StdView = std::basic_string_view<C>;
    using OtherChar = typename Traits::Other;

    /// What a search gives when it finds nothing.
    static constexpr std::int32_t kNotFound = -1;
    /// As a count: everything there is.
    static constexpr std::int32_t kAll = -1;

    CQZStrBase() = default;
    CQZStrBase(const C* psz) : CQZStrBase(ViewOf(psz)) {}
    CQZStrBase(const C* pch, std::int32_t count) : CQZStrBase(ViewOf(pch, count)) {}
    CQZStrBase(StdString text) : m_text(std::move(text)) { CheckInvariants(); }
    explicit CQZStrBase(StdView text) : CQZStrBase(StdString(text)) {}
    explicit CQZStrBase(C ch) : m_text(1, ch) {}
    explicit CQZStrBase(const Interface* pSource) : CQZStrBase(ViewOf(pSource)) {}

    explicit CQZStrBase(const CQZStrBase<OtherChar>& other) : CQZStrBase(Traits::Convert(other.View())) {}
    explicit CQZStrBase(const OtherChar* psz) : CQZStrBase(CQZStrBase<OtherChar>(psz)) {}
    CQZStrBase(const OtherChar* pch, std::int32_t count) : CQZStrBase(CQZStrBase<OtherChar>(pch, count)) {}

    // The count belongs to the object and does not travel with the characters.
    CQZStrBase(const CQZStrBase& other) : Interface(), m_text(other.m_text) {}
    CQZStrBase(CQZStrBase&& other) noexcept : Interface(), m_text(std::move(other.m_text)) {}
    CQZStrBase& operator=(const CQZStrBase& other) { return Set(other.View()); }
    CQZStrBase& operator=(CQZStrBase&& other) noexcept
    {
        m_text = std::move(other.m_text);
        return *this;
    }
    CQZStrBase& operator=(const C* psz) { return Set(ViewOf(psz)); }
    CQZStrBase& operator=(C ch) { return Set({&ch, 1}); }

    HRESULT QueryInterface(const _GUID& iid, void** ppv) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    const C* GetReadPtr() const final { return m_text.c_str(); }
    std::int32_t GetSize() const final { return static_cast<std::int32_t>(m_text.size()); }
    C* GetWritePtr() final { return m_text.data(); }
    /// New units are zero. E_OUTOFMEMORY leaves the string as it was.
    HRESULT SetSize(std::int32_t count, bool keepContents) final;
    virtual ~CQZStrBase() = default;

    operator Interface*() noexcept { return this; }
    operator const Interface*() const noexcept { return this; }

    /// Copy from and to a buffer of any implementation. They give a failure to resize, or E_INVALIDARG for null.
    HRESULT Assign(const Interface* pSource);
    HRESULT AssignTo(Interface* pTarget) const;
    void Assign(const C* psz) { *this = psz; }

    const C* CStr() const noexcept { return m_text.c_str(); }
    StdView View() const noexcept { return m_text; }
    std::int32_t GetLength() const noexcept { return GetSize(); }
    bool IsEmpty() const noexcept { return m_text.empty(); }
    void Empty() noexcept { m_text.clear(); }

    const C* begin() const noexcept { return m_text.data(); }
    const C* end() const noexcept { return m_text.data() + m_text.size(); }
    C* begin() noexcept { return m_text.data(); }
    C* end() noexcept { return m_text.data() + m_text.size(); }

    /// Unchecked.
    C& operator[](std::int32_t index) noexcept { return begin()[index]; }
    const C& operator[](std::int32_t index) const noexcept { return begin()[index]; }
    /// Throws std::out_of_range.
    C GetAt(std::int32_t index) const { return m_text.at(static_cast<std::size_t>(index)); }

    /// Resizes the string for the caller to write into. ReleaseBuffer then sets the final length, or with kAll takes
    /// it from the first zero unit.
    C* GetBuffer(std::int32_t count);
    void ReleaseBuffer(std::int32_t count = kAll);

    /// By the units' values, bytes counting as unsigned and a prefix sorting first: -1, 0 or 1.
    int Compare(StdView other) const noexcept;
    int Compare(const CQZStrBase& other) const noexcept { return Compare(other.View()); }
    int Compare(const StdString& other) const noexcept { return Compare(StdView(other)); }
    int Compare(const C* psz) const noexcept { return Compare(ViewOf(psz)); }
    int Compare(const C* pch, std::int32_t count) const noexcept { return Compare(ViewOf(pch, count)); }
    int Compare(const Interface* pOther) const { return Compare(ViewOf(pOther)); }

    /// Without regard to case, the shorter string sorting first whatever it holds: -1, 0 or 1.
    int CompareNoCase(StdView other) const;
    int CompareNoCase(const C* psz) const { return CompareNoCase(ViewOf(psz)); }
    int CompareNoCase(const Interface* pOther) const { return CompareNoCase(ViewOf(pOther)); }
    /// A prefix test: 0 when this string begins with the first count characters of the argument.
    int CompareNoCase(const C* pch, std::int32_t count) const;

    std::int32_t Find(C ch) const noexcept { return Position(m_text.find(ch)); }
    std::int32_t Find(const CQZStrBase& text) const noexcept { return Position(m_text.find(text.View())); }
    std::int32_t Find(const C* psz) const noexcept { return Position(m_text.find(ViewOf(psz))); }
    std::int32_t ReverseFind(C ch) const noexcept { return Position(m_text.rfind(ch)); }
    std::int32_t FindOneOf(const C* pszSet) const noexcept { return Position(m_text.find_first_of(ViewOf(pszSet))); }
    std::int32_t FindLastOneOf(const C* pszSet) const noexcept { return Position(m_text.find_last_of(ViewOf(pszSet))); }

    /// A count that is kAll, or more than there is, means all there is.
    CQZStrBase Left(std::int32_t count) const { return Mid(0, count); }
    CQZStrBase Right(std::int32_t count) const { return Mid(GetLength() - Clamp(count)); }
    CQZStrBase Mid(std::int32_t start, std::int32_t count = kAll) const;
    void TrimLeft(std::int32_t count);
    void TrimRight(std::int32_t count);

    /// Removes leading blanks and tabs.
    void TrimLeftWhiteSpace();
    void MakeLower();
    void MakeUpper();

    CQZStrBase& operator+=(const CQZStrBase& text) { return Append(text.View()); }
    CQZStrBase& operator+=(const C* psz) { return Append(ViewOf(psz)); }
    CQZStrBase& operator+=(C ch) { return Append({&ch, 1}); }

    /// Replaces the contents as printf would write them; empties the string if that fails. The arguments may point
    /// into the string itself.
    void Format(const C* pszFormat, ...);
    /// The low 32 bits of what atol reads.
    std::int32_t ParseLong() const;
    double ParseFloat() const;

    void CheckInvariants() const noexcept { QZ_CHECK(m_text.size() <= kMaxLength); }

    friend bool operator==(const CQZStrBase& a, const CQZStrBase& b) noexcept { return a.View() == b.View(); }
    friend bool operator==(const CQZStrBase& a, const C* b) noexcept { return a.View() == ViewOf(b); }
    friend auto operator<=>(const CQZStrBase& a, const CQZStrBase& b) noexcept { return a.Compare(b) <=> 0; }
    friend auto operator<=>(const CQZStrBase& a, const C* b) noexcept { return a.Compare(b) <=> 0; }

    friend CQZStrBase operator+(CQZStrBase a, const CQZStrBase& b) { return std::move(a += b); }
    friend CQZStrBase operator+(CQZStrBase a, const C* b) { return std::move(a += b); }
    friend CQZStrBase operator+(CQZStrBase a, C b) { return std::move(a += b); }
    friend CQZStrBase operator+(const C* a, const CQZStrBase& b) { return CQZStrBase(a) + b; }
    friend CQZStrBase operator+(C a, const CQZStrBase& b) { return CQZStrBase(a) + b; }

    /// The characters of a buffer of any implementation, without a copy.
    static StdView ViewOf(const Interface* pBuffer);

private:
    static constexpr std::size_t kMaxLength = std::numeric_limits<std::int32_t>::max();

    static StdView ViewOf(const C* psz) noexcept { return psz ? psz : Traits::kEmptyStr; }
    static StdView ViewOf(const C* pch, std::int32_t count) noexcept
    {
        return pch ? StdView(pch, static_cast<std::size_t>(count)) : StdView(Traits::kEmptyStr);
    }

    static std::int32_t Position(std::size_t found) noexcept
    {
        return found == StdString::npos ? kNotFound : static_cast<std::int32_t>(found);
    }

    std::int32_t Clamp(std::int32_t count) const noexcept;
    CQZStrBase& Set(StdView text);
    CQZStrBase& Append(StdView text);

    std::int32_t m_lRefCount = 1;
    StdString m_text;
};

extern template class CQZStrBase<char>;
extern template class CQZStrBase<wchar_t>;

using CQZStr = CQZStrBase<char, CharTraits<char>>;
using CQZWStr = CQZStrBase<wchar_t, CharTraits<wchar_t>>;
