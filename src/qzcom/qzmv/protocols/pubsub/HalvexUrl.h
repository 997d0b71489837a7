#pragma once

#include "halvex/HalvexStack.h"
#include "halvex/hvstatic/VarDataKind.h"
#include "marvane/Buffer.h"
#include "qz/kel/StringBase.h"

#include <cstdint>
#include <optional>

/// The item that a publish-subscribe URL names, and the options of its query.
struct HalvexUrl {
    /// \\host\folder\item
    qz::kel::WideString itemPath;
    /// "updaterate" and "deadband": whole numbers, for the stack to interpret.
    float updateRate = 0;
    float deadband = 0;
    /// "reportChangesIn", "valueOnly" or "valueAndQuality": the changes that cause a delivery.
    std::uint32_t reportChangesIn = kChangeValue | kChangeQuality | kChangeTime;
    /// "blockAndFlushOnWrite=true": a write has left when its call returns.
    bool bBlockAndFlushOnWrite = false;
    /// "sync=true": each write is reported and confirmed, as SyncWrite needs it to be.
    bool bSync = false;
    /// "halvexCallbacks": true for "subscribingThread", false for "halvexThread".
    std::optional<bool> callBackOnSubscribingThread;
};

/// Takes the host and the path of a CQZUrl. Names and values match exactly, and a later option overrides an earlier
/// one. An option that is unknown or incomplete, or whose number does not fit 32 bits, is ignored.
HalvexUrl ParseHalvexUrl(const IQZStr* pHost, const IQZStr* pPath);

/// kVarDataAnsi for a device's configuration items, which take only narrow text. kVarDataNone for every other path.
VarDataKind InferCanonicalTypeFromUrl(const wchar_t* pszItemPath);
