#pragma once

#include "qzcom/qzcore/Trace.h"

#include <mutex>
#include <string>

namespace support {

/// Collects what any thread traces for as long as it lives.
class TraceRecorder final : CQZDebugOutputStream {
public:
    TraceRecorder() { QZTraceAddOuputStream(this); }
    ~TraceRecorder() { QZTraceRemoveOuputStream(this); }

    std::string Text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    void Output(const char* pszText) override
    {
        std::lock_guard lock(m_mutex);
        m_text += pszText;
    }

    mutable std::mutex m_mutex;
    std::string m_text; // Guarded by m_mutex.
};

} // namespace support
