/*
 * Implements a string that is both a value type and a reference-counted buffer, once for char and
 * once for wchar_t. Null pointers, counted ranges and foreign buffers first become a view through
 * ViewOf, so the operations themselves deal with one form of text. The result ends up in m_text,
 * whose length must fit a std::int32_t because GetSize reports it as one. Case mapping follows the
 * classic locale whatever the process has set, while formatting and number parsing go through the
 * C library.
 */
#include "qzcom/qzcore/qzstr.h"

#include "common/ScopeExit.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/Interlocked.h"
#include "qzcom/qzcore/qzcom.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

template <class T>
int Order(T a, T b)
{
    // Subtracting the operands instead would wrap for unsigned sizes. 2 against 5 gives 0 - 1 =
    // -1.
    return (a > b) - (a < b);
}

template <class C>
const std::ctype<C>& CharClasses()
{
    // Looked up once per character type. The reference stays good because the classic locale,
    // which holds the facet, lasts as long as the program.
    static const auto& facet = std::use_facet<std::ctype<C>>(GetGlobalSystemLocale());
    return facet;
}

template <class C>
int CompareFolded(std::basic_string_view<C> a, std::basic_string_view<C> b)
{
    // Length decides before any character is looked at, so "b" sorts before "AA". Past this point
    // one index serves both views.
    if (a.size() != b.size())
        return Order(a.size(), b.size());
    const auto& classes = CharClasses<C>();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (const int order = Order(classes.tolower(a[i]), classes.tolower(b[i])))
            return order;
    }
    return 0;
}

int PrintTo(std::string& text, const char* pszFormat, std::va_list args)
{
    return std::vsnprintf(text.data(), text.size(), pszFormat, args);
}

int PrintTo(std::wstring& text, const wchar_t* pszFormat, std::va_list args)
{
    return std::vswprintf(text.data(), text.size(), pszFormat, args);
}

template <class C>
std::basic_string<C> Formatted(const C* pszFormat, std::va_list args)
{
    constexpr std::size_t kFirstSize = 256;
    constexpr std::size_t kLastSize = std::size_t{1} << 30;

    std::basic_string<C> text(kFirstSize, C());
    for (;;) {
        std::va_list attempt;
        // An attempt uses up its va_list, so a retry needs a fresh copy of args.
        va_copy(attempt, args);
        // Library functions do not clear errno on success, and a stale EINVAL would pass for a
        // format error and stop the growth.
        errno = 0;
        const int result = PrintTo(text, pszFormat, attempt);
        va_end(attempt);

        // The narrow function tells how much room it needs. The wide one only fails, and leaves errno alone when
        // more room would help.
        const auto length = static_cast<std::size_t>(result);
        // A length equal to the size does not fit, since the terminating zero needs a unit too. A
        // narrow result of 300 in the first 256 units leads to a buffer of 301 and a second pass;
        // a wide failure doubles 256 to 512 and so on, until kLastSize is reached.
        if (result >= 0 && length < text.size()) {
            text.resize(length);
            return text;
        }
        if (result >= 0)
            text.resize(length + 1);
        else if (errno != EILSEQ && errno != EINVAL && errno != EOVERFLOW && text.size() < kLastSize)
            text.resize(text.size() * 2);
        else
            return {};
    }
}

} // namespace

const std::locale& GetGlobalSystemLocale()
{
    return std::locale::classic();
}

template <class C, class Traits>
HRESULT CQZStrBase<C, Traits>::QueryInterface(const _GUID& iid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!QzIsUnknownIID(iid) && iid != Interface::kIID)
        return E_NOINTERFACE;
    // This reference belongs to the caller, who must balance it with Release.
    AddRef();
    *ppv = static_cast<Interface*>(this);
    return S_OK;
}

template <class C, class Traits>
std::uint32_t CQZStrBase<C, Traits>::AddRef()
{
    return static_cast<std::uint32_t>(QZInterlockedInc(&m_lRefCount));
}

template <class C, class Traits>
std::uint32_t CQZStrBase<C, Traits>::Release()
{
    // Work with the returned count and not with m_lRefCount: once this reference is given up,
    // another thread may delete the object.
    const std::int32_t count = QZInterlockedDec(&m_lRefCount);
    if (count == 0)
        delete this;
    return static_cast<std::uint32_t>(count);
}

template <class C, class Traits>
HRESULT CQZStrBase<C, Traits>::SetSize(std::int32_t count, bool /*keepContents*/)
{
    if (count < 0)
        return E_OUTOFMEMORY;
    return QZGuarded([&] {
        m_text.resize(static_cast<std::size_t>(count));
        return S_OK;
    });
}

template <class C, class Traits>
auto CQZStrBase<C, Traits>::ViewOf(const Interface* pBuffer) -> StdView
{
    const std::int32_t count = pBuffer ? pBuffer->GetSize() : 0;
    QZ_CHECK(count >= 0);
    // A buffer of size 0 is not asked for its pointer. The view borrows the buffer's memory, so it
    // holds only until the buffer changes or goes away.
    return ViewOf(count > 0 ? pBuffer->GetReadPtr() : nullptr, count);
}

template <class C, class Traits>
HRESULT CQZStrBase<C, Traits>::Assign(const Interface* pSource)
{
    if (!pSource)
        return E_INVALIDARG;
    return QZGuarded([&] {
        Set(ViewOf(pSource));
        return S_OK;
    });
}

template <class C, class Traits>
HRESULT CQZStrBase<C, Traits>::AssignTo(Interface* pTarget) const
{
    if (!pTarget)
        return E_INVALIDARG;
    if (const HRESULT hr = pTarget->SetSize(GetLength(), true); FAILED(hr))
        return hr;
    if (!IsEmpty()) {
        C* pch = pTarget->GetWritePtr();
        QZ_CHECK(pch);
        // The target may be this very string, and then source and destination are the same memory,
        // which move allows and copy does not.
        std::char_traits<C>::move(pch, m_text.data(), m_text.size());
    }
    return S_OK;
}

template <class C, class Traits>
auto CQZStrBase<C, Traits>::Set(StdView text) -> CQZStrBase&
{
    m_text.assign(text);
    CheckInvariants();
    return *this;
}

template <class C, class Traits>
auto CQZStrBase<C, Traits>::Append(StdView text) -> CQZStrBase&
{
    m_text.append(text);
    CheckInvariants();
    return *this;
}

template <class C, class Traits>
C* CQZStrBase<C, Traits>::GetBuffer(std::int32_t count)
{
    // Old text up to count stays and added units are zero. GetBuffer(10) on an empty string, three
    // characters written and ReleaseBuffer() thus give length 3.
    m_text.resize(static_cast<std::size_t>(std::max(count, 0)));
    return m_text.data();
}

template <class C, class Traits>
void CQZStrBase<C, Traits>::ReleaseBuffer(std::int32_t count)
{
    QZ_CHECK(count >= kAll);
    m_text.resize(count == kAll ? ViewOf(CStr()).size() : static_cast<std::size_t>(count));
}

template <class C, class Traits>
int CQZStrBase<C, Traits>::Compare(StdView other) const noexcept
{
    // The standard compare promises no more than a sign, so its result is brought down to -1, 0 or
    // 1.
    return Order(View().compare(other), 0);
}

template <class C, class Traits>
int CQZStrBase<C, Traits>::CompareNoCase(StdView other) const
{
    return CompareFolded(View(), other);
}

template <class C, class Traits>
int CQZStrBase<C, Traits>::CompareNoCase(const C* pch, std::int32_t count) const
{
    if (count < 0)
        throw std::exception();
    // "abcdef" against "ABC" with count 3 compares "abc" and gives 0.
    return CompareFolded(View().substr(0, static_cast<std::size_t>(count)), ViewOf(pch, count));
}

template <class C, class Traits>
std::int32_t CQZStrBase<C, Traits>::Clamp(std::int32_t count) const noexcept
{
    // For "hello", kAll gives 5, 9 gives 5 and -5 gives 0.
    return count == kAll ? GetLength() : std::clamp(count, 0, GetLength());
}

template <class C, class Traits>
auto CQZStrBase<C, Traits>::Mid(std::int32_t start, std::int32_t count) const -> CQZStrBase
{
    if (start < 0 || start > GetLength())
        return {};
    // Clamp measures against the whole length, not what follows start; substr cuts off the rest.
    // "hello" with start 3 and count 4 gives "lo". The check above keeps substr from throwing, and
    // a start equal to the length gives an empty string.
    return m_text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(Clamp(count)));
}

template <class C, class Traits>
void CQZStrBase<C, Traits>::TrimLeft(std::int32_t count)
{
    m_text.erase(m_text.begin(), m_text.begin() + Clamp(count));
}

template <class C, class Traits>
void CQZStrBase<C, Traits>::TrimRight(std::int32_t count)
{
    m_text.erase(m_text.end() - Clamp(count), m_text.end());
}

template <class C, class Traits>
void CQZStrBase<C, Traits>::TrimLeftWhiteSpace()
{
    static constexpr C kBlanks[] = {' ', '\t', 0};
    // When there is nothing but blanks the search gives npos, and erase then removes everything.
    m_text.erase(0, m_text.find_first_not_of(kBlanks));
}

template <class C, class Traits>
void CQZStrBase<C, Traits>::MakeLower()
{
    CharClasses<C>().tolower(begin(), end());
}

template <class C, class Traits>
void CQZStrBase<C, Traits>::MakeUpper()
{
    CharClasses<C>().toupper(begin(), end());
}

template <class C, class Traits>
void CQZStrBase<C, Traits>::Format(const C* pszFormat, ...)
{
    std::va_list args;
    va_start(args, pszFormat);
    qz::ScopeExit endArgs([&] { va_end(args); });
    // The old text is replaced only after formatting is done, which is why arguments may point
    // into it. If an allocation throws, endArgs still runs va_end and the string keeps its
    // contents.
    m_text = Formatted(ViewOf(pszFormat).data(), args);
}

template <class C, class Traits>
std::int32_t CQZStrBase<C, Traits>::ParseLong() const
{
    // The temporary gives strtol narrow text for either character type and lives until the call
    // returns. "12ab" gives 12, and text without a leading number gives 0.
    return static_cast<std::int32_t>(std::strtol(CQZStr(*this).CStr(), nullptr, 10));
}

template <class C, class Traits>
double CQZStrBase<C, Traits>::ParseFloat() const
{
    // Unlike case mapping, strtod takes its decimal point from the process's C locale.
    return std::strtod(CQZStr(*this).CStr(), nullptr);
}

// The header declares these two instantiations extern, so the member bodies above are generated
// here for the whole program.
template class CQZStrBase<char>;
template class CQZStrBase<wchar_t>;
