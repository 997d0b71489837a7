#include "qzcom/qzmv/protocols/file/FileProtocol.h"

#include "common/RetryOnEintr.h"
#include "common/ScopeExit.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/parsers/DataHopper.h"
#include "qzcom/qzmv/parsers/StreamIO.h"
#include "qzcom/qzmv/socket/Url.h"
#include "qzcom/qzmv/socket/UrlOptions.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <unistd.h>

#include <boost/numeric/conversion/cast.hpp>

/// A URL type that the handler accepts.
struct FileType {
    enum Writing {
        kWritten,
        kRefused,  ///< Connecting to write is an error.
        kNoWriter, ///< Connecting succeeds, and each write fails.
    };

    std::string_view name;
    Writing writing;
};

namespace {

constexpr std::string_view kLinkType = "mvl";
constexpr std::string_view kDelimitedType = "text";

constexpr FileType kFileTypes[] = {
    {"ttext", FileType::kRefused},       {"txt", FileType::kRefused},          {"htm", FileType::kWritten},
    {"html", FileType::kWritten},        {kDelimitedType, FileType::kWritten}, {"text/html", FileType::kWritten},
    {"text/plain", FileType::kNoWriter}, {"mvd", FileType::kWritten},          {kLinkType, FileType::kRefused},
    {"flexpacket", FileType::kWritten},  {"wav", FileType::kNoWriter},         {"", FileType::kNoWriter},
};

const FileType* FindFileType(std::string_view name)
{
    const auto* pType = std::find_if(std::begin(kFileTypes), std::end(kFileTypes),
                                     [&](const FileType& type) { return type.name == name; });
    return pType != std::end(kFileTypes) ? pType : nullptr;
}

} // namespace

CQZComClassFactory g_CMV_FileProtocolClassFactory(CQZComCreator<CQZComObject<CMV_FileProtocol>>::_CreateInstance,
                                                  kClassFileProtocol);

HRESULT CMV_FileProtocol::Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode,
                                  std::int32_t /*options*/)
{
    const CQZAutoLock lock(g_qzmvMutex);
    QZ_CHECK(pClient);
    m_pClient = pClient;
    m_accessMode = mode;
    if ((mode & krmvRead) && (mode & krmvWrite))
        return ReportError(kErrFileReadWrite, kMsgFileReadWrite);

    m_pType = FindFileType(pUrl->m_strType.View());
    if (!m_pType) {
        ReportError(kErrBadUrl, kMsgBadUrl);
        return S_OK;
    }
    if ((mode & krmvWrite) && m_pType->writing == FileType::kRefused)
        return ReportError(kErrNoWriteAccess, kMsgCantWrite);

    const CQZStr location = pUrl->m_strHost.IsEmpty() ? pUrl->m_strPath : "\\\\" + pUrl->m_strHost + pUrl->m_strPath;
    std::string_view query = location.View();
    const std::string path(NextToken(query, '?'));
    ApplyOptions(query);
    Open(path);
    ReportOpened();
    return S_OK;
}

void CMV_FileProtocol::ApplyOptions(std::string_view query)
{
    while (const auto option = NextStreamOption(query)) {
        if (option->name == "append")
            m_bOverwrite = option->value != "true";
        else if (option->name == "delimiter")
            m_delimiter = CQZStr(option->value);
    }
}

void CMV_FileProtocol::Open(const std::string& path)
{
    // The system would stop at a zero byte, and open another file than the one whose type was checked.
    if (path.find('\0') != std::string::npos)
        return;

    if (m_accessMode & krmvWrite) {
        // A file that can never be written is not worth emptying.
        m_pFile.reset(std::fopen(path.c_str(), m_pType->writing == FileType::kWritten ? "wbe" : "abe"));
        if (m_pFile)
            std::setvbuf(m_pFile.get(), nullptr, _IONBF, 0);
    } else if (m_accessMode & krmvRead) {
        m_pFile.reset(std::fopen(path.c_str(), "rbe"));
    }
}

void CMV_FileProtocol::ReportOpened() const
{
    if (!(m_accessMode & krmvNoInitialRead)) {
        if (!m_pFile)
            ReportStatus(m_pClient.Get(), krmvConnectionError, E_FAIL, "Can't Open File");
        else if (!IsLink())
            ReportStatus(m_pClient.Get(), krmvActive, S_OK, "Connected");
    } else if (m_accessMode & krmvWrite) {
        Report(m_accessMode & krmvAutoUpdate ? krmvActive : krmvIdle, S_OK, kMsgReadyToWrite);
    } else if (m_accessMode & krmvRead) {
        Report(krmvIdle, S_OK, kMsgReadyToRead);
    }
}

HRESULT CMV_FileProtocol::Disconnect()
{
    const CQZAutoLock lock(g_qzmvMutex);
    m_pFile.reset();
    m_pClient.Reset();
    return S_OK;
}

HRESULT CMV_FileProtocol::TriggerRead()
{
    const CQZAutoLock lock(g_qzmvMutex);
    if (!m_pFile) {
        ReportError(E_FAIL, kMsgCantOpenForRead);
        return S_OK;
    }

    // A host that asks for the next value from inside its callback gets it when that returns. Otherwise the stack would
    // grow with the file, and the parser would be entered in the middle of a value.
    if (m_readsAsked++ > 0)
        return S_OK;
    const qz::ScopeExit done([&] { m_readsAsked = 0; });

    HRESULT hr = S_OK;
    while (m_pFile && SUCCEEDED(hr) && m_readsAsked > 0) {
        hr = ReadAValue();
        if (!(m_accessMode & krmvAutoUpdate))
            --m_readsAsked;
    }
    return IsStreamError(hr) ? hr : S_OK;
}

HRESULT CMV_FileProtocol::ReadAValue()
{
    if (SUCCEEDED(m_hrReadOutcome)) {
        const auto pClient = m_pClient;
        const HRESULT hr = pClient->ParseStream(this, kUnknownLength, std::exchange(m_streamStatus, kStreamOfFile));
        if (!m_pFile)
            return kEndOfStream;
        if (IsStreamError(hr))
            return FailRead(hr);
        if (hr != kEndOfStream && !IsAtEnd())
            return hr;
        m_hrReadOutcome = kEndOfStream;
    }
    if (m_hrReadOutcome == kEndOfStream && !IsLink()) {
        ReportSourceEnded(m_pClient.Get());
        Report(krmvIdle, S_OK, kMsgEndOfFile);
    }
    return m_hrReadOutcome;
}

HRESULT CMV_FileProtocol::FailRead(HRESULT hr)
{
    m_hrReadOutcome = hr;
    ReportFailure(m_pClient.Get(), hr, std::ferror(m_pFile.get()) ? kMsgCantRead : kMsgParseError);
    return hr;
}

bool CMV_FileProtocol::IsAtEnd() const
{
    // After a failure this answers no, and the next parse meets the failure itself.
    std::ungetc(std::getc(m_pFile.get()), m_pFile.get());
    return std::feof(m_pFile.get());
}

HRESULT CMV_FileProtocol::TriggerWrite(const IFlexData* pValue)
{
    const CQZAutoLock lock(g_qzmvMutex);
    QZ_CHECK(m_accessMode & krmvWrite);
    if (m_pType && m_pType->writing == FileType::kRefused && !(IsLink() && (m_accessMode & krmvNoForward)))
        return ReportError(kErrNoWriteAccess, kMsgCantWrite);
    if (!m_pFile) {
        ReportError(E_FAIL, kMsgCantOpenForWrite);
        return S_OK;
    }

    const auto pClient = m_pClient;
    const std::uint32_t number = ++m_writeCount;
    ReportWriteProgress(pClient.Get(), kWriteAck, number);
    ReportWriteProgress(pClient.Get(), kWriteBegin, number);
    Report(krmvActive, S_OK, kMsgWritingFile);
    if (!m_pFile)
        return E_FAIL;

    if (const HRESULT hr = QZGuarded([&] { return Store(pValue); }); FAILED(hr)) {
        ReportError(hr, kMsgCantWrite);
        return S_OK;
    }
    ReportWriteProgress(pClient.Get(), kWriteEnd, number);
    if (pClient->GetStatus() != krmvConnectionError && m_bOverwrite)
        Report(krmvIdle, S_OK, kMsgDataWritten);
    return S_OK;
}

HRESULT CMV_FileProtocol::Store(const IFlexData* pValue)
{
    // The file is not touched until the value is known to have bytes to put in it.
    const auto pEncoded = QZMakeObject<CDataHopper>();
    HRESULT hr = CQZComPtr(m_pClient)->WriteStream(pEncoded.Get(), pValue);
    if (SUCCEEDED(hr) && m_pType->name == kDelimitedType && (!m_bOverwrite || m_delimiter != kDefaultDelimiter))
        hr = WriteAll(pEncoded.Get(), m_delimiter.View());
    if (FAILED(hr))
        return hr;
    if (!m_pFile || (m_bOverwrite && !Truncate(0)))
        return E_FAIL;

    const off_t start = ftello(m_pFile.get());
    const auto bytes = pEncoded->Held();
    hr = WriteAll(this, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // Half a value would make all that are appended after it unreadable.
    if (FAILED(hr) && start >= 0)
        Truncate(start);
    return hr;
}

bool CMV_FileProtocol::Truncate(off_t length) const
{
    // A device or a pipe has no content to cut, and takes the write all the same.
    if (qz::RetryOnEintr([&] { return ftruncate(fileno(m_pFile.get()), length); }) != 0)
        return errno == EINVAL;
    return fseeko(m_pFile.get(), length, SEEK_SET) == 0;
}

HRESULT CMV_FileProtocol::Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead)
{
    *pcbRead = m_pFile ? boost::numeric_cast<std::uint32_t>(std::fread(pv, 1, cb, m_pFile.get())) : 0;
    if (!m_pFile || std::ferror(m_pFile.get()))
        return E_FAIL;
    return std::feof(m_pFile.get()) ? kEndOfStream : S_OK;
}

HRESULT CMV_FileProtocol::Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten)
{
    *pcbWritten = m_pFile ? boost::numeric_cast<std::uint32_t>(std::fwrite(pv, 1, cb, m_pFile.get())) : 0;
    return m_pFile && *pcbWritten == cb ? S_OK : E_FAIL;
}

bool CMV_FileProtocol::IsLink() const
{
    return m_pType->name == kLinkType;
}

void CMV_FileProtocol::Report(KRMVStatus state, HRESULT hr, QZMVMessage message) const
{
    ReportStatus(CQZComPtr(m_pClient).Get(), state, hr, message);
}

HRESULT CMV_FileProtocol::ReportError(HRESULT hr, QZMVMessage message) const
{
    Report(krmvConnectionError, hr, message);
    return hr;
}
