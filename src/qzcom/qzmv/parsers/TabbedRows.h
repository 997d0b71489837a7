#pragma once

#include "marvane/FlexData.h"

#include <cstdint>

// Lines of numbers with tabs between them. A line ends in a carriage return, a line feed, or one of each.

inline constexpr std::int32_t kMaxRowLength = 1024;

/// Counts the lines that have an end, at most maxRows if that is above 0; -1 if one is longer than kMaxRowLength. With
/// ppRowStarts it stores where each begins, and with bTerminate it writes a zero where each ends.
std::int32_t ParserCountRows(char* pszText, char** ppRowStarts, std::int32_t maxRows, bool bTerminate);

std::int32_t ParserCountColumns(const char* pszRow);

/// Reads a row into so many elements of kFD_I2, kFD_I4, kFD_R4 or kFD_R8; other types write nothing. A field that is
/// missing or not a number gives 0. A mask ends the row at the first element for which it holds 0.
void ParserConvertTabbedRow(const char* pszRow, std::int32_t columnCount, const std::int32_t* pMask, FLEXTYPE type,
                            void* pElements);
