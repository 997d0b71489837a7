/*
 * Splits text into rows in place and turns a row's tabbed fields into an array of numbers. A
 * caller can run ParserCountRows once to count and again to store the row starts and terminate the
 * rows, then size its array with ParserCountColumns and convert row by row. The conversion needs
 * terminated rows, since it reads up to the zero byte.
 */
#include "qzcom/qzmv/parsers/TabbedRows.h"

#include "common/Check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

template <class T>
T ParseField(const std::string& field)
{
    // Parsing stops at the first character that does not fit, so "3.7" gives 3 for an integer
    // type.
    if constexpr (std::is_integral_v<T>)
        return static_cast<T>(std::strtol(field.c_str(), nullptr, 10));
    else
        return static_cast<T>(std::strtod(field.c_str(), nullptr));
}

template <class T>
void ConvertRow(std::string_view row, std::int32_t columnCount, const std::int32_t* pMask, void* pElements)
{
    const std::span elements(static_cast<T*>(pElements), static_cast<std::size_t>(columnCount));
    // Elements that the loop does not reach, because the row is short or the mask ends it, keep
    // this zero.
    std::fill(elements.begin(), elements.end(), T());

    // Each field is read from a copy, or an empty one would take its number from behind the tab.
    std::string field;
    for (std::size_t i = 0; i < elements.size() && !row.empty() && (!pMask || pMask[i]); ++i) {
        field = row.substr(0, row.find('\t'));
        elements[i] = ParseField<T>(field);
        // The last field has no tab behind it, hence the minimum: "5\t7" loses two characters,
        // then one.
        row.remove_prefix(std::min(field.size() + 1, row.size()));
    }
}

} // namespace

std::int32_t ParserCountRows(char* pszText, char** ppRowStarts, std::int32_t maxRows, bool bTerminate)
{
    QZ_CHECK(!ppRowStarts || maxRows >= 1);
    std::int32_t rows = 0;
    for (char* pRow = pszText; pRow && (maxRows <= 0 || rows < maxRows); ++rows) {
        char* pEnd = std::strpbrk(pRow, "\r\n");
        // Text after the last line end is not counted: "1\n2" is one row.
        if (!pEnd)
            break;
        if (pEnd - pRow > kMaxRowLength)
            return -1;
        if (ppRowStarts)
            ppRowStarts[rows] = pRow;

        // The end character is read here before it is overwritten below. "\r\n" is one end, while
        // "\n\n" is two and makes an empty row.
        const char partner = *pEnd == '\r' ? '\n' : '\r';
        pRow = pEnd + (pEnd[1] == partner ? 2 : 1);
        if (bTerminate)
            *pEnd = '\0';
    }
    return rows;
}

std::int32_t ParserCountColumns(const char* pszRow)
{
    const std::string_view row = pszRow;
    return static_cast<std::int32_t>(std::count(row.begin(), row.end(), '\t')) + 1;
}

void ParserConvertTabbedRow(const char* pszRow, std::int32_t columnCount, const std::int32_t* pMask, FLEXTYPE type,
                            void* pElements)
{
    switch (type) {
    case kFD_I2:
        return ConvertRow<std::int16_t>(pszRow, columnCount, pMask, pElements);
    case kFD_I4:
        return ConvertRow<std::int32_t>(pszRow, columnCount, pMask, pElements);
    case kFD_R4:
        return ConvertRow<float>(pszRow, columnCount, pMask, pElements);
    case kFD_R8:
        return ConvertRow<double>(pszRow, columnCount, pMask, pElements);
    default:
        return;
    }
}
