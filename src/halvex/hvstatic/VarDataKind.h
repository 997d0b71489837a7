#pragma once

#include <cstdint>

/// In a kind code: the payload is a counted pointer to a contents object, null for empty contents.
inline constexpr std::uint16_t kVarDataContentsFlag = 0x1000;
/// In a kind code: the contents are a sequence of values.
inline constexpr std::uint16_t kVarDataSequenceFlag = 0x2000;

/// What a VarData holds: the low half of its kind word. Serialised values carry these codes.
enum VarDataKind : std::uint16_t {
    kVarDataNone = 0,
    kVarDataEmpty = 1,
    kVarDataLogical = 2,
    kVarDataNumeric = 3, ///< A double, with a VarDataSubtype.
    kVarDataTime = 4,    ///< A Time64.
    kVarDataBreak = 8,
    kVarDataPulse = 11,
    kVarDataVoidPointer = 13, ///< An address that is never followed.
    kVarDataID64 = 17,
    kVarDataAnsi = 0x1005, ///< Text in the process code set.
    kVarDataUnicode = 0x1006,
    kVarDataRaw = 0x1009,
    kVarDataCell = 0x100A, ///< Two 16-bit numbers and a value.
    kVarDataDict = 0x100C,
    kVarDataLegacyArray = 0x100E, ///< Met only in old records, where it reads as the empty value.
    kVarDataAbsTime = 0x100F,
    kVarDataRelTime = 0x1010,
    kVarDataGXVariant = 0x1012, ///< A flattened variant of the Gravix host.
    kVarDataFlexData = 0x1013,
    kVarDataVector = 0x3007,
};

/// The type that a numeric value stands for: bits 16 to 19 of its kind word. The number is always held as a double.
enum VarDataSubtype : std::uint16_t {
    kVarDataDouble = 0,
    kVarDataInt8 = 1,
    kVarDataInt16 = 2,
    kVarDataInt32 = 3,
    kVarDataUInt8 = 4,
    kVarDataUInt16 = 5,
    kVarDataUInt32 = 6,
    kVarDataFloat = 7,
    kVarDataBitArray = 8, ///< A set of 32 bits.
};
