#include "qzcom/qzmv/parsers/DataParser.h"
#include "qzcom/qzmv/parsers/StreamIO.h"
#include "qzcom/qzmv/parsers/TabbedRows.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

/// Leaves room in the largest packet for the array's length, descriptor and dimensions.
constexpr std::size_t kMaxCells = (std::numeric_limits<std::int32_t>::max() - 32) / sizeof(double);

HRESULT SetTable(CKRFlex& value, CQZStr& text)
{
    // A zero byte would end the text early and take every later row with it.
    std::replace(text.begin(), text.end(), '\0', '?');
    const std::int32_t rowCount = ParserCountRows(text.begin(), nullptr, 0, false);
    if (rowCount <= 0)
        return kErrInvalidFileFormat;

    const std::int32_t columnCount = ParserCountColumns(text.Left(text.FindOneOf("\r\n")).CStr());
    const auto rowSize = static_cast<std::size_t>(columnCount);
    if (static_cast<std::size_t>(rowCount) > kMaxCells / rowSize)
        return kErrInvalidFileFormat;

    std::vector<char*> rows(static_cast<std::size_t>(rowCount));
    ParserCountRows(text.begin(), rows.data(), rowCount, true);
    std::vector<double> cells(rows.size() * rowSize);
    for (std::size_t i = 0; i < rows.size(); ++i)
        ParserConvertTabbedRow(rows[i], columnCount, nullptr, kFD_R8, &cells[i * rowSize]);

    // Columns come first although the cells lie row after row; hosts rely on that.
    const std::int32_t dims[] = {columnCount, rowCount};
    const auto byteCount = static_cast<std::int32_t>(cells.size() * sizeof(double));
    return value.SetScalarArray(kFD_R8, 2, dims, byteCount, cells.data(), 0, 0);
}

} // namespace

/// Lines of numbers with tabs between them, as a two-dimensional array that is as wide as the first line. Read only.
class CMV_TabTextParser : public CMV_DataParserCommon {
public:
    HRESULT Read(ISequentialStream* pStream) override;
};

CQZComClassFactory g_CMV_TabTextParserClassFactory(CQZComCreator<CQZComObject<CMV_TabTextParser>>::_CreateInstance,
                                                   kClassTabTextParser);

HRESULT CMV_TabTextParser::Read(ISequentialStream* pStream)
{
    CQZStr text;
    const HRESULT hrRead = ReadIntoString(pStream, &text);
    if (IsStreamError(hrRead))
        return hrRead;

    HRESULT hr = SetTable(Target(), text);
    if (SUCCEEDED(hr))
        hr = Deliver();
    return FAILED(hr) ? hr : hrRead;
}
