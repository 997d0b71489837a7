/*
 * Serves a local file to a client as a stream of values, or stores the client's values in it.
 * Connect checks the URL's type and access, applies the options and opens the file. TriggerRead
 * has the client parse, which calls back into Read here, and TriggerWrite has the client encode a
 * value into memory before Store moves it to the file. Client calls may run host code that
 * disconnects, so the code holds its own reference to the client across them and tests the file
 * again afterwards.
 */
#include "qzcom/qzmv/protocols/file/FileProtocol.h"

#include "common/ScopeExit.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/parsers/DataHopper.h"
#include "qzcom/qzmv/parsers/StreamIO.h"
#include "qzcom/qzmv/socket/Url.h"
#include "qzcom/qzmv/socket/UrlOptions.h"

#include <algorithm>
#include <string>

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

// Names must match exactly. The empty name accepts a URL without a type, which can then be read
// but not written.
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
    // This return comes before the type is looked up, so the type stays null and no file is
    // opened.
    if ((mode & krmvRead) && (mode & krmvWrite))
        return ReportError(kErrFileReadWrite, kMsgFileReadWrite);

    m_pType = FindFileType(pUrl->m_strType.View());
    // An unknown type is told through the status, and the call itself succeeds. The file stays
    // closed, so a later read reports that it can't be opened.
    if (!m_pType) {
        ReportError(kErrBadUrl, kMsgBadUrl);
        return S_OK;
    }
    if ((mode & krmvWrite) && m_pType->writing == FileType::kRefused)
        return ReportError(kErrNoWriteAccess, kMsgCantWrite);

    // A host makes a network path: host "srv" and path "/a.txt" give "\\srv/a.txt".
    const CQZStr location = pUrl->m_strHost.IsEmpty() ? pUrl->m_strPath : "\\\\" + pUrl->m_strHost + pUrl->m_strPath;
    std::string_view query = location.View();
    // What follows the question mark is left in the query: "/a.txt?append=true" opens "/a.txt" and
    // passes on "append=true".
    const std::string path(NextToken(query, '?'));
    ApplyOptions(query);
    Open(path);
    ReportOpened();
    return S_OK;
}

void CMV_FileProtocol::ApplyOptions(std::string_view query)
{
    while (const auto option = NextStreamOption(query)) {
        // Anything but exactly "true" means overwriting.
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

    // A type that can be written is emptied here even with "append=true", so appending gathers the
    // values of this connection and not those of earlier ones.
    if (m_accessMode & krmvWrite) {
        // A file that can never be written is not worth emptying.
        m_file = LocalFile(path, m_pType->writing == FileType::kWritten ? LocalFile::kReplace : LocalFile::kAppend);
    } else if (m_accessMode & krmvRead) {
        m_file = LocalFile(path, LocalFile::kRead);
    }
}

void CMV_FileProtocol::ReportOpened() const
{
    // With an initial read, a failed open is reported at once. Without one, only readiness is
    // reported, and the first trigger reports that the file is not open. An opened link says
    // nothing here.
    if (!(m_accessMode & krmvNoInitialRead)) {
        if (!m_file)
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
    m_file = {};
    m_pClient.Reset();
    return S_OK;
}

HRESULT CMV_FileProtocol::TriggerRead()
{
    const CQZAutoLock lock(g_qzmvMutex);
    if (!m_file) {
        ReportError(E_FAIL, kMsgCantOpenForRead);
        return S_OK;
    }

    // A host that asks for the next value from inside its callback gets it when that returns. Otherwise the stack would
    // grow with the file, and the parser would be entered in the middle of a value.
    if (m_readsAsked++ > 0)
        return S_OK;
    // The count must return to 0 on every way out, or later calls would take themselves for nested
    // ones and read nothing.
    const qz::ScopeExit done([&] { m_readsAsked = 0; });

    HRESULT hr = S_OK;
    // A nested call raises the count from 1 to 2; after this value it drops to 1 and the loop
    // reads once more. With automatic update it is not lowered, and the loop runs until the end, a
    // failure or Disconnect.
    while (m_file && SUCCEEDED(hr) && m_readsAsked > 0) {
        hr = ReadAValue();
        if (!(m_accessMode & krmvAutoUpdate))
            --m_readsAsked;
    }
    // The end of the file is a normal outcome for the caller, who has already been told of it
    // through the reports.
    return IsStreamError(hr) ? hr : S_OK;
}

HRESULT CMV_FileProtocol::ReadAValue()
{
    // Once an end or a failure is recorded, the file is not parsed again. A further read at the
    // end only repeats the reports.
    if (SUCCEEDED(m_hrReadOutcome)) {
        const auto pClient = m_pClient;
        // The exchange marks just the first parse as the start of a new stream; later ones get
        // kStreamOfFile alone.
        const HRESULT hr = pClient->ParseStream(this, kUnknownLength, std::exchange(m_streamStatus, kStreamOfFile));
        if (!m_file)
            return kEndOfStream;
        if (IsStreamError(hr))
            return FailRead(hr);
        // After a failure the file is not at its end, and the next parse meets the failure itself.
        if (hr != kEndOfStream && !m_file.IsAtEnd())
            return hr;
        // Looking ahead records the end together with the last value, so the host need not ask
        // once more to learn that nothing is left.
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
    // Keeping the failure makes later reads return it without parsing from the middle of a broken
    // value.
    m_hrReadOutcome = hr;
    ReportFailure(m_pClient.Get(), hr, m_file.HasFailed() ? kMsgCantRead : kMsgParseError);
    return hr;
}

HRESULT CMV_FileProtocol::TriggerWrite(const IFlexData* pValue)
{
    const CQZAutoLock lock(g_qzmvMutex);
    QZ_CHECK(m_accessMode & krmvWrite);
    // The type is null after a URL with an unknown type; such a write falls through to the missing
    // file below.
    if (m_pType && m_pType->writing == FileType::kRefused && !(IsLink() && (m_accessMode & krmvNoForward)))
        return ReportError(kErrNoWriteAccess, kMsgCantWrite);
    if (!m_file) {
        ReportError(E_FAIL, kMsgCantOpenForWrite);
        return S_OK;
    }

    const auto pClient = m_pClient;
    // The number ties the progress reports of one write together. A write that fails gets no
    // kWriteEnd, and an error status takes its place.
    const std::uint32_t number = ++m_writeCount;
    ReportWriteProgress(pClient.Get(), kWriteAck, number);
    ReportWriteProgress(pClient.Get(), kWriteBegin, number);
    Report(krmvActive, S_OK, kMsgWritingFile);
    if (!m_file)
        return E_FAIL;

    if (const HRESULT hr = QZGuarded([&] { return Store(pValue); }); FAILED(hr)) {
        ReportError(hr, kMsgCantWrite);
        return S_OK;
    }
    ReportWriteProgress(pClient.Get(), kWriteEnd, number);
    // When appending, the status stays active between writes. An error reported in the meantime is
    // not covered up by the idle status.
    if (pClient->GetStatus() != krmvConnectionError && m_bOverwrite)
        Report(krmvIdle, S_OK, kMsgDataWritten);
    return S_OK;
}

HRESULT CMV_FileProtocol::Store(const IFlexData* pValue)
{
    // The file is not touched until the value is known to have bytes to put in it.
    const auto pEncoded = QZMakeObject<CDataHopper>();
    HRESULT hr = CQZComPtr(m_pClient)->WriteStream(pEncoded.Get(), pValue);
    // A lone text with the default delimiter is stored bare: "abc" stays "abc" when overwriting,
    // becomes "abc;" when appending, and "abc," when the URL sets a comma.
    if (SUCCEEDED(hr) && m_pType->name == kDelimitedType && (!m_bOverwrite || m_delimiter != kDefaultDelimiter))
        hr = WriteAll(pEncoded.Get(), m_delimiter.View());
    if (FAILED(hr))
        return hr;
    // Encoding ran client code, so the file may be gone by now. Overwriting cuts it to nothing
    // before the new bytes go in.
    if (!m_file || (m_bOverwrite && !m_file.Truncate(0)))
        return E_FAIL;

    // This is where a failed write is cut back to: with 30 bytes already appended, a partial
    // fourth value is removed down to 30. It is negative where there is no position, and then
    // nothing is undone.
    const off_t start = m_file.Position();
    const auto bytes = pEncoded->Held();
    hr = WriteAll(this, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // Half a value would make all that are appended after it unreadable.
    if (FAILED(hr) && start >= 0)
        m_file.Truncate(start);
    return hr;
}

HRESULT CMV_FileProtocol::Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead)
{
    *pcbRead = m_file ? static_cast<std::uint32_t>(m_file.Read(pv, cb)) : 0;
    if (!m_file || m_file.HasFailed())
        return E_FAIL;
    // The end can come together with bytes, when a read got fewer than it asked for, so the caller
    // must look at the count as well.
    return m_file.HasReachedEnd() ? kEndOfStream : S_OK;
}

HRESULT CMV_FileProtocol::Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten)
{
    *pcbWritten = m_file ? static_cast<std::uint32_t>(m_file.Write(pv, cb)) : 0;
    return m_file && *pcbWritten == cb ? S_OK : E_FAIL;
}

bool CMV_FileProtocol::IsLink() const
{
    // Needs a known type. Callers get here only after a type was found or after testing for null.
    return m_pType->name == kLinkType;
}

void CMV_FileProtocol::Report(KRMVStatus state, HRESULT hr, QZMVMessage message) const
{
    // The temporary reference keeps the client alive if the report leads to Disconnect, which
    // resets the member.
    ReportStatus(CQZComPtr(m_pClient).Get(), state, hr, message);
}

HRESULT CMV_FileProtocol::ReportError(HRESULT hr, QZMVMessage message) const
{
    Report(krmvConnectionError, hr, message);
    return hr;
}
