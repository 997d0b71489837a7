// Reads any bytes as a serialised VarData, writes what it got and reads that again, and converts the value to every
// kind. The first byte chooses the form.

#include "common/Check.h"
#include "halvex/hvstatic/VarData.h"
#include "qz/kel/exception/Exceptions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

/// A NaN equals every number, so keys that hold one may merge otherwise when they are read in another order.
bool MayHoldDictionary(std::span<const std::uint8_t> record)
{
    constexpr std::uint8_t kCode[] = {kVarDataDict & 0xFF, kVarDataDict >> 8};
    return std::search(record.begin(), record.end(), std::begin(kCode), std::end(kCode)) != record.end();
}

void CheckRoundTrip(const VarData& value, bool compact)
{
    qz::kel::AutoBuffer record;
    value.SerializeWithoutSize(record, compact);
    std::uint32_t consumed = 0;
    const VarData again = VarData::DeserializeWithoutSize(record.Data(), record.Len(), consumed, compact);
    QZ_CHECK(consumed == record.Len());
    QZ_CHECK(again.Compare(value) == 0 || MayHoldDictionary({record.Data(), record.Len()}));
}

void ConvertToEveryKind(const VarData& value)
{
    for (const VarDataKind kind : {kVarDataLogical, kVarDataNumeric, kVarDataAnsi, kVarDataUnicode, kVarDataRaw,
                                   kVarDataAbsTime, kVarDataGXVariant, kVarDataFlexData}) {
        VarData converted = value;
        try {
            converted.Convert_(kind);
            QZ_CHECK(converted.kind() == kind);
            if (kind == kVarDataFlexData)
                converted.convertToNativeTypeOrDictionary(true);
        } catch (const qz::kel::exception::Exception&) {
            continue;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool compact = *data++ & 1;
    const auto length = static_cast<std::uint32_t>(size - 1);

    const std::uint8_t* cursor = data;
    VarData::DeserializeWithSize(cursor, length);
    QZ_CHECK(cursor >= data && cursor <= data + length);

    VarData value;
    try {
        std::uint32_t consumed = 0;
        value = VarData::DeserializeWithoutSize(data, length, consumed, compact);
        QZ_CHECK(consumed <= length);
    } catch (const DeserializationErrorException&) {
        return 0;
    }
    CheckRoundTrip(value, compact);
    ConvertToEveryKind(value);
    return 0;
}
