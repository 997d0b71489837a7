/*
 * Implements the host's side of a session on top of one shared CItemTable. Host calls bring their
 * path into the table's spelling through WithItemPath and then work on the table, while
 * NewRealTime gives the subscribing side an object on the same table. A published value passes
 * through CPacketSink, which rebuilds it as a VarData before the table is touched.
 */
#include "halvex/hvrealt/RealTime.h"
#include "halvex/hvrealt/RealTimeSource.h"
#include "marvane/HalvexSession.h"
#include "qzcom/qzcore/Guarded.h"

#include <algorithm>

namespace {

/// Takes the one write in which a flex value hands over its packet.
class CPacketSink final : public CHostObject<CPacketSink, ISequentialStream> {
public:
    // Keeps a reference, so the target must outlive the sink.
    explicit CPacketSink(VarData& value) noexcept : m_value(value) {}

    HRESULT Read(void*, std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }

    HRESULT Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten) override
    {
        return QZGuarded([&] {
            const auto* pCursor = static_cast<const std::uint8_t*>(pv);
            m_value = VarData::deserializeFlexData(pCursor, pCursor + cb);
            if (pcbWritten)
                *pcbWritten = cb;
            return S_OK;
        });
    }

private:
    VarData& m_value;
};

class CLocalSession final : public CHostObject<CLocalSession, IHalvexLocalSession, IHalvexRealTimeSource> {
public:
    HRESULT DefineItem(const wchar_t* pszPath, HalvexRights rights, HalvexNativeKind nativeKind) override
    {
        return WithItemPath(pszPath, [&](const std::wstring& path) {
            m_pItems->Define(path, {rights, nativeKind});
            return S_OK;
        });
    }

    HRESULT RemoveItem(const wchar_t* pszPath) override
    {
        return WithItemPath(pszPath, [&](const std::wstring& path) { return m_pItems->Remove(path); });
    }

    HRESULT Publish(const wchar_t* pszPath, const HalvexSample& sample) override
    {
        return WithItemPath(pszPath, [&](const std::wstring& path) {
            // Quality and status are part of every sample; value and time join the mask only if
            // present. A sample with no value and time 0 thus leaves the item's old time alone,
            // one with a value and time 0 gets the present time, and one with only a time changes
            // that.
            CItemTable::Data change{kChangeQuality | kChangeStatus, {}, sample.quality, sample.status, sample.time};
            if (sample.pValue) {
                // This counted object lives on the stack. Its initial reference is not released
                // here, so balanced AddRef and Release calls do not bring the count to zero and
                // delete it.
                CPacketSink sink(change.value);
                if (const HRESULT hr = sample.pValue->Write(&sink); FAILED(hr))
                    return hr;
                change.mask |= kChangeValue;
                if (change.time == 0)
                    change.time = CurrentHVTIME();
            }
            if (change.time != 0)
                change.mask |= kChangeTime;
            return m_pItems->Publish(path, std::move(change));
        });
    }

    HRESULT Flush() override
    {
        HalvexSocketFlush();
        return S_OK;
    }

    HRESULT NewRealTime(IHalvexRealTimeReceiver2* pReceiver, IHalvexRealTime** ppRealTime) override
    {
        *ppRealTime = new (std::nothrow) CRealTime(m_pItems, pReceiver);
        return *ppRealTime ? S_OK : E_OUTOFMEMORY;
    }

private:
    /// Runs an operation with the path as a subscriber spells it.
    template <class Operation>
    static HRESULT WithItemPath(const wchar_t* pszPath, Operation operation) noexcept
    {
        if (!pszPath)
            return E_INVALIDARG;
        return QZGuarded([&] {
            // For example, "plant/boiler/level" becomes \\plant\boiler\level, with host plant and
            // item boiler\level. A bare "plant" has no separator after the host and gives
            // E_INVALIDARG.
            std::wstring path = L"\\\\";
            path += pszPath;
            std::ranges::replace(path, L'/', L'\\');
            return NamesAnItem(path) ? operation(path) : E_INVALIDARG;
        });
    }

    const std::shared_ptr<CItemTable> m_pItems = std::make_shared<CItemTable>();
};

} // namespace

HRESULT HalvexCreateLocalSession(IHalvexLocalSession** ppSession)
{
    if (!ppSession)
        return E_INVALIDARG;
    *ppSession = nullptr;
    // The constructor allocates the item table and may throw, so it runs guarded, and the caller's
    // pointer stays null on failure.
    return QZGuarded([&] {
        *ppSession = new CLocalSession;
        return S_OK;
    });
}
