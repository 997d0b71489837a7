#pragma once

#include "marvane/Marvane.h"
#include "qzcom/qzcore/qzstr.h"

#include <cstdint>
#include <string_view>

/// What a handler's message says about a write.
struct WriteProgress {
    enum Stage { None, Ack, End };

    Stage stage = None;
    std::int32_t number = 0;
};

WriteProgress ParseWriteProgress(std::string_view message) noexcept;

/// The state's prefix, the message, and the text of a failure that the message tables know.
CQZStr StatusText(KRMVStatus state, HRESULT hr, std::string_view message);
