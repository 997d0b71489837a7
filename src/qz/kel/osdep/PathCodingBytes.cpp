#include "qz/kel/osdep/PathCoding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qz::kel::osdep::path_coding {

/// What the converters of a character set make of each byte alone and of each ASCII unit. In a set that is read and
/// written byte by byte, that is all that they do to a path.
struct ByteTable {
    /// The reading of each byte, escaped where the set cannot read it.
    std::array<wchar_t, UCHAR_MAX + 1> readings{};
    /// Whether that reading is written as the byte again.
    std::array<bool, UCHAR_MAX + 1> writtenBack{};
    /// The byte of each ASCII unit, which is its own unless the set has the unit elsewhere.
    std::array<char, kFirstEscaped> asciiBytes{};
    /// The byte of each reading above ASCII that is written back, by unit.
    std::vector<std::pair<wchar_t, char>> bytesByUnit;
};

namespace {

/// Whether a code set is read and written byte by byte, once a call has found that out. They are never destroyed,
/// since a thread may still use them while the process exits.
struct KnownSet {
    std::string codeSet;
    std::optional<ByteTable> table;
    const KnownSet* next = nullptr;
};

/// The sets that calls have found out, the latest first. Threads add to it without a lock, which a child that a fork
/// makes while another thread held it would wait for in vain. Two threads that find out one set at once both add it.
constinit std::atomic<const KnownSet*> g_knownSets = nullptr;

/// Every byte but the slash.
std::string NameBytes()
{
    std::string bytes;
    for (int byte = 0; byte <= UCHAR_MAX; ++byte) {
        if (byte != '/')
            bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

/// The text of a run of bytes as the table reads each of them.
std::wstring Readings(const ByteTable& table, std::string_view bytes)
{
    std::wstring text(bytes.size(), L'\0');
    std::transform(bytes.begin(), bytes.end(), text.begin(),
                   [&table](char byte) { return table.readings[static_cast<unsigned char>(byte)]; });
    return text;
}

/// A run of the bytes in which each ordered pair of them stands side by side, most of them once: each byte alone and
/// then with each that comes after it in turn.
std::string EveryPair(std::string_view bytes)
{
    std::string run;
    run.reserve(bytes.size() * bytes.size() + 1);
    for (std::size_t first = 0; first < bytes.size(); ++first) {
        run.push_back(bytes[first]);
        for (std::size_t second = first + 1; second < bytes.size(); ++second) {
            run.push_back(bytes[first]);
            run.push_back(bytes[second]);
        }
    }
    if (!bytes.empty())
        run.push_back(bytes.front());
    return run;
}

/// The table of the converters' code set if they read and write it byte by byte. A set whose converters read a byte
/// as no unit or as two, write a unit as two bytes, join a letter and a mark that follows it into one, or keep a
/// state from one byte to the next, reads some single byte or some pair of bytes otherwise than the table would.
std::optional<ByteTable> Probed(IconvCoding& iconv)
{
    ByteTable table;
    const std::string nameBytes = NameBytes();
    std::string writtenBack;
    for (const char byte : nameBytes) {
        const std::wstring reading = iconv.Read({&byte, 1});
        const auto written = iconv.Bytes(reading);
        if (reading.size() != 1 || (written && written->size() != 1))
            return std::nullopt;
        const auto index = static_cast<unsigned char>(byte);
        table.readings[index] = reading[0];
        table.writtenBack[index] = written == std::string_view(&byte, 1);
        if (table.writtenBack[index])
            writtenBack.push_back(byte);
        if (table.writtenBack[index] && !IsAscii(reading[0]) && !IsEscapedByte(reading[0]))
            table.bytesByUnit.emplace_back(reading[0], byte);
    }
    for (wchar_t unit = 0; IsAscii(unit); ++unit) {
        const auto written = iconv.Bytes({&unit, 1});
        if (!written || written->size() != 1)
            return std::nullopt;
        table.asciiBytes[static_cast<std::size_t>(unit)] = (*written)[0];
    }
    const std::string pairs = EveryPair(nameBytes);
    const std::string pairsWrittenBack = EveryPair(writtenBack);
    if (iconv.Read(pairs) != Readings(table, pairs) ||
        iconv.Bytes(Readings(table, pairsWrittenBack)) != pairsWrittenBack)
        return std::nullopt;
    std::sort(table.bytesByUnit.begin(), table.bytesByUnit.end());
    return table;
}

} // namespace

std::optional<const ByteTable*> ByteCoding::Known(const char* codeSet) noexcept
{
    for (const KnownSet* known = g_knownSets.load(std::memory_order_acquire); known; known = known->next) {
        if (known->codeSet == codeSet)
            return known->table ? &*known->table : nullptr;
    }
    return std::nullopt;
}

const ByteTable* ByteCoding::FindOut(const char* codeSet, IconvCoding& iconv)
{
    // Only a set of one byte a character can be one; the others need not be tried.
    auto* const known = new KnownSet{codeSet, MB_CUR_MAX == 1 ? Probed(iconv) : std::nullopt};
    const KnownSet* head = g_knownSets.load(std::memory_order_relaxed);
    do
        known->next = head;
    while (!g_knownSets.compare_exchange_weak(head, known, std::memory_order_release, std::memory_order_relaxed));
    return known->table ? &*known->table : nullptr;
}

wchar_t* ByteCoding::Text(std::string_view bytes, wchar_t* out) const noexcept
{
    return EachNameRead(bytes, out, [this](std::string_view name, wchar_t* at) {
        bool hasOthers = false;
        bool writtenBack = true;
        for (const char byte : name) {
            hasOthers |= !IsAscii(byte);
            writtenBack &= m_table.writtenBack[static_cast<unsigned char>(byte)];
        }
        if (!hasOthers)
            return std::copy(name.begin(), name.end(), at);
        if (!writtenBack)
            return EscapedName(name, at);
        return std::transform(name.begin(), name.end(), at,
                              [this](char byte) { return m_table.readings[static_cast<unsigned char>(byte)]; });
    });
}

std::optional<std::string> ByteCoding::Bytes(std::wstring_view text) const
{
    std::string bytes(text.size(), '\0');
    for (std::size_t n = 0; n < text.size(); ++n) {
        const wchar_t unit = text[n];
        if (IsAscii(unit)) {
            bytes[n] = m_table.asciiBytes[static_cast<std::size_t>(unit)];
        } else if (IsEscapedByte(unit)) {
            bytes[n] = static_cast<char>(unit - kEscapedByte);
        } else {
            const auto& byUnit = m_table.bytesByUnit;
            const auto found = std::lower_bound(byUnit.begin(), byUnit.end(), unit,
                                                [](const auto& entry, wchar_t wanted) { return entry.first < wanted; });
            if (found == byUnit.end() || found->first != unit)
                return std::nullopt;
            bytes[n] = found->second;
        }
    }
    return bytes;
}

} // namespace qz::kel::osdep::path_coding
