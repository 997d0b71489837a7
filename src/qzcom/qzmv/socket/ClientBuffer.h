#pragma once

#include "marvane/ComPtr.h"
#include "marvane/FlexData.h"

#include <cstdint>
#include <list>
#include <optional>

/// A queue of values with a limit on their number and on their bytes. It has no lock of its own.
class MarvaneBuffer {
public:
    /// Drops all but the newest value; with bClear, that too is replaced by the integer 0.
    virtual void Reset(bool bClear) = 0;
    /// Sets the limits and drops all but the newest value.
    virtual void ResetConstraints(std::int32_t maxBytes, std::int32_t maxPackets, bool bDiags) = 0;
    /// Appends a copy, after dropping the oldest values as far as the limits ask. A failure changes nothing.
    virtual HRESULT Enqueue(const IFlexData* pValue) = 0;
    /// Takes the oldest value into the target, or the last one again if none is fresh. A failure changes nothing.
    virtual HRESULT Dequeue(IFlexData* pTarget) = 0;

    virtual bool FreshDataAvailable() const = 0;
    virtual std::int32_t GetMaxBytes() const = 0;
    virtual std::int32_t GetMaxSamples() const = 0;
    virtual bool GetDiagsRequested() const = 0;
    virtual double GetBytesUtil() const = 0;
    virtual double GetSamplesUtil() const = 0;
    virtual std::int32_t GetNumBytes() const = 0;
    virtual std::int32_t GetNumSamples() const = 0;
    virtual ~MarvaneBuffer() = default;
};

/// The client buffer of a socket. It is never empty: the value taken last stays, and counts, until another arrives.
class FlexMarvaneBuffer final : public MarvaneBuffer {
public:
    using Values = std::list<CQZComPtr<IFlexData>>;

    static constexpr std::int32_t kDefaultMaxBytes = 100 * 1024 * 1024;
    static constexpr std::int32_t kDefaultMaxPackets = 1;

    /// The low 32 bits of a limit that a host asks for; nothing if it is too large.
    static std::optional<std::int32_t> AsLimit(long limit) noexcept;

    FlexMarvaneBuffer();

    void Reset(bool bClear) override;
    void ResetConstraints(std::int32_t maxBytes, std::int32_t maxPackets, bool bDiags) override;
    HRESULT Enqueue(const IFlexData* pValue) override;
    HRESULT Dequeue(IFlexData* pTarget) override;

    bool FreshDataAvailable() const override { return m_bFreshData; }
    std::int32_t GetMaxBytes() const override { return m_lMaxBytes; }
    std::int32_t GetMaxSamples() const override { return m_lMaxPackets; }
    bool GetDiagsRequested() const override { return m_bDiagsRequested; }
    double GetBytesUtil() const override { return static_cast<double>(m_lNumBytes) / m_lMaxBytes; }
    double GetSamplesUtil() const override { return static_cast<double>(GetNumSamples()) / m_lMaxPackets; }
    std::int32_t GetNumBytes() const override { return static_cast<std::int32_t>(m_lNumBytes); }
    std::int32_t GetNumSamples() const override { return static_cast<std::int32_t>(m_values.size()); }

    /// Appends the value itself, whatever the limits, and gives its size.
    std::int32_t InsertAtBack(CQZComPtr<IFlexData> pValue);
    /// Whether the running count of bytes agrees with the values. The arguments are not used.
    bool SanityCheck(std::int32_t = 0, std::int32_t = 0, std::int32_t = 0) const;

private:
    /// Takes a value off the list. Without bDeleteValue its reference becomes the caller's.
    void DeallocateNode(Values::iterator node, bool bDeleteValue);
    void DropOldest() { DeallocateNode(m_values.begin(), true); }
    void MakeRoomForPacket();
    void AttachDiagnosticAttributes(IFlexData* pValue) const;

    std::int32_t m_lMaxBytes = kDefaultMaxBytes;
    std::int32_t m_lMaxPackets = kDefaultMaxPackets;
    std::int64_t m_lNumBytes = 0; // Wide, because a new value counts before room is made for it.
    Values m_values;              // Oldest first.
    bool m_bFreshData = false;    // If not, the one value held has been taken already.
    bool m_bDiagsRequested = false;
};
