#pragma once

#include "qz/kel/AbsTime.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/Vector.h"
#include "qz/kel/fdAccess.h"
#include "qz/kel/fdWaveform.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The functions through which FlexData reads, sizes, searches and writes flex packets.
//
// A packet is a 32-bit length that counts itself, a descriptor (the MD), and the data, padded to an even length. The
// descriptor is any number of prefix elements, such as attributes, and then one type element.
//
// Nothing here trusts a packet. `end` is the first address that a function may not touch; a malformed packet throws
// SyntaxError, and a size that 32 bits cannot hold OutOfRange. The functions keep no state.
namespace qz::kel::fd {

// Descriptors.

/// The size that a descriptor element claims, which may reach past `end`.
std::uint32_t GetMDEltSize(const std::uint8_t* element, const std::uint8_t* end);

const std::uint8_t* GetNextElt(const std::uint8_t* element, const std::uint8_t* end);
const std::uint8_t* GetNextElt(const std::uint8_t* element, std::uint16_t& nextWord, const std::uint8_t* end);

/// The type element, which follows the prefix elements.
const std::uint8_t* GetTypeFromMD(const std::uint8_t* md, const std::uint8_t* end);
const std::uint8_t* GetTypeFromPacket(const std::uint8_t* packet, const std::uint8_t* end);

/// The bytes from `md` to the end of its type element.
std::uint32_t GetMDSize(const std::uint8_t* md, const std::uint8_t* typeElement, const std::uint8_t* end);

/// The packet that describes one element of a cluster. The caller has compared `index` with the count.
const std::uint8_t* GetClustElt(const std::uint8_t* typeElement, std::uint32_t index, const std::uint8_t* end);

// Attributes. Names are compared byte for byte, and null means that there is no such attribute.

const std::uint8_t* GetAttributeMD(const std::uint8_t* md, FlexAttr id, const std::uint8_t* end);
const std::uint8_t* GetAttributeMD(const std::uint8_t* md, const NarrowString& name, const std::uint8_t* end);

/// The packet nested in the element that GetAttributeMD finds.
const std::uint8_t* GetAttributePacket(const std::uint8_t* md, FlexAttr id, const std::uint8_t* end);
const std::uint8_t* GetAttributePacket(const std::uint8_t* md, const NarrowString& name, const std::uint8_t* end);

/// The name of a prefix element, in place; nothing if the element is no named attribute or lacks its name.
std::optional<std::string_view> GetAttributeName(const std::uint8_t* element, const std::uint8_t* end);

// Sizes of data.

/// The size that the data at `data` claim, without their padding; it may reach past `end`. It is the type's default
/// size if `data` is null, and 0 if `data` is `end`.
SafeUInt32 GetDataSize(const std::uint8_t* typeElement, const std::uint8_t* data, const std::uint8_t* end);

/// The default size of a bare code; 0 for those whose type element is more than the code.
SafeUInt32 GetDataSize(FlexType type);

/// The product of the `dimCount` sizes that open the data of an array.
std::uint32_t GetArrayCount(std::uint16_t dimCount, const std::uint8_t* data, const std::uint8_t* end);

/// Steps both cursors over one element of a cluster, which is copied to `out` unless that is null.
void CopyAndAdvanceClusterElement(const std::uint8_t*& descCursor, const std::uint8_t*& dataCursor,
                                  const std::uint8_t* end, FlexData* out);

// Nesting.

/// Whether a packet, as the outermost value, keeps within `levels` levels. Every packet that it nests lies one level
/// below the packet or the array or cluster element that holds it: the packet of an attribute, the element types of an
/// array or a cluster, and a packet in the data.
bool FitsInLevels(const std::uint8_t* packet, const std::uint8_t* end, std::uint32_t levels);

// Strings, times and dimensions. Writers return the bytes written, and may have written some when they throw.

SafeUInt32 StringSerializationSize(const NarrowString& text);
SafeUInt32 StringSerializationSize(const WideString& text);

std::uint32_t CopyStringToPacket(std::uint8_t* dst, const std::uint8_t* end, const char* chars, std::uint32_t count);
std::uint32_t CopyStringToPacket(std::uint8_t* dst, const std::uint8_t* end, const NarrowString& text);

/// Writes the text as UTF-16.
std::uint32_t CopyStringToPacket(std::uint8_t* dst, const std::uint8_t* end, const WideString& text);

/// Decodes `count` UTF-16 code units.
WideString GetUtf16(const std::uint8_t* bytes, const std::uint8_t* end, std::uint32_t count);

std::uint32_t SetTime(std::uint8_t* dst, const AbsTime& time, const std::uint8_t* end);
AbsTime GetTime(const std::uint8_t* src, const std::uint8_t* end, TAEndian order);

/// Derives the header of an array. An empty list stands for one dimension of size 0, here and below.
void ProcessArrayDimsVector(const Vector<std::uint32_t>& dims, std::uint16_t& dimCount, std::uint32_t& dimsBytes,
                            std::uint32_t& count);
std::uint32_t WriteArrayDimsVector(const Vector<std::uint32_t>& dims, std::uint8_t* dst, const std::uint8_t* end);

// Checked arithmetic.

/// `p + delta`, which must lie above `low` and not above `high`.
std::uint8_t* AdjustPointer(std::uint8_t* p, const std::uint8_t* low, const std::uint8_t* high, std::int64_t delta);
std::uint32_t AdjustSize(std::uint32_t size, std::int64_t delta);

} // namespace qz::kel::fd
