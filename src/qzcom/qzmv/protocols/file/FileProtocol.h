#pragma once

#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/Interfaces.h"
#include "qzcom/qzmv/Messages.h"
#include "qzcom/qzmv/protocols/file/LocalFile.h"

#include <cstdint>
#include <string_view>

struct FileType;

/// The handler of "file": one local file, open for reading or for writing and never both, which it offers to the
/// socket's parser as a stream. All its work is done inside the socket's calls.
///
/// Each write replaces the file's content, unless the URL has "append=true"; then the values of this connection follow
/// one another, with the URL's "delimiter" after each text.
class CMV_FileProtocol : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>,
                         public IMarvaneProtocol,
                         public ISequentialStream {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<CMV_FileProtocol, IMarvaneProtocol, ISequentialStream>();
    }

    HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode,
                    std::int32_t options) override;
    HRESULT Disconnect() override;
    /// Reads one value, or with automatic update all that are left.
    HRESULT TriggerRead() override;
    HRESULT TriggerWrite(const IFlexData* pValue) override;
    virtual ~CMV_FileProtocol() = default;

    /// Parses once, and reports the end of the file as soon as nothing is left, with kEndOfStream.
    virtual HRESULT ReadAValue();

    // These run inside TriggerRead and TriggerWrite. What Write accepts has reached the system.
    HRESULT Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) override;
    HRESULT Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten) override;

private:
    static constexpr const char* kDefaultDelimiter = ";";

    void ApplyOptions(std::string_view query);
    void Open(const std::string& path);
    void ReportOpened() const;
    bool IsLink() const;
    HRESULT FailRead(HRESULT hr);
    HRESULT Store(const IFlexData* pValue);
    void Report(KRMVStatus state, HRESULT hr, QZMVMessage message) const;
    /// Reports krmvConnectionError and gives the result.
    HRESULT ReportError(HRESULT hr, QZMVMessage message) const;

    // Guarded by g_qzmvMutex, which the socket holds for every call. The handler keeps no lock of its own, since its
    // reports run the host's callbacks. Any call on the client may end in Disconnect, which clears the client and the
    // file.
    CQZComPtr<IMarvaneProtocolClient> m_pClient;
    LocalFile m_file;
    KRMVAccessModes m_accessMode = krmvRead;
    const FileType* m_pType = nullptr;
    CQZStr m_delimiter = kDefaultDelimiter;
    bool m_bOverwrite = true;
    QZMVStreamStatus m_streamStatus = kStreamOfFile | kStreamNew;
    std::uint32_t m_readsAsked = 0; ///< Calls of TriggerRead that are not done yet.
    HRESULT m_hrReadOutcome = S_OK; ///< kEndOfStream or a failure, once there is nothing more to read.
    std::uint32_t m_writeCount = 0;
};
