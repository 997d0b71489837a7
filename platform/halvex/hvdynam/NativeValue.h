#pragma once

#include "halvex/hvstatic/VarData.h"
#include "qz/kel/FlexData.h"

#include <optional>

// The correspondence between the ordinary kinds of VarData and the two foreign forms that one can hold.
namespace hvdynam {

/// What becomes of a void flex value that has named attributes.
enum class VoidAttributes { kDropped, kNarrowKeys, kWideKeys };

/// Scalars, strings, blobs and times give their like, an unsigned 64-bit integer an ID, and arrays and clusters
/// vectors, one inside the other for each dimension. Nothing is given for a malformed packet, one that exceeds its
/// ReadBudget, a type without a counterpart, or a signed 64-bit integer that a double would round.
std::optional<VarData> NativeValueOf(const qz::kel::FlexData& flex, VoidAttributes attributes);

/// Clusters, or else variants, give dictionaries.
std::optional<VarData> NativeValueOf(const IVarDataGXVariant& variant);

/// The other way. A vector gives an array if its elements are alike, and if not a cluster or, beyond 65535 of them, an
/// array of kFD_Flex. A cell gives a cluster of three; a dictionary a void value with its entries as attributes; a
/// relative time its seconds; and a kind that carries nothing kFD_Empty.
///
/// Throws UnableToConvert for an address, a host variant without a native value, and keys of the same text.
qz::kel::FlexData FlexDataOf(const VarData& value);

/// A void value behind these prefix elements, which are its attributes as a descriptor holds them.
qz::kel::FlexData VoidWithPrefix(const qz::kel::BufferWrapper& prefix);

} // namespace hvdynam
