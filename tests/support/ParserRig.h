/*
 * Creates a parser by class number, connects it to an in-memory client and pushes test bytes
 * through it. Each Feed puts its piece in a fresh hopper and calls the parser's Read on it, and
 * the values reported meanwhile come back through the client, which stores them for Packets. The
 * parser and the client last as long as the rig, so results add up from one Feed to the next.
 */
#pragma once

#include "flexdata/KRFlex.h"
#include "qzcom/qzmv/Interfaces.h"
#include "qzcom/qzmv/parsers/DataHopper.h"
#include "qzcom/qzmv/parsers/StreamIO.h"
#include "support/Packet.h"

#include <string>
#include <vector>

namespace support {

/// One parser on its own, fed as a network connection feeds it, with a client that keeps the packets delivered.
class ParserRig {
public:
    explicit ParserRig(QZClassNumber parserClass, const char* pszDelimiter = "")
    {
        CQZStr delimiter(pszDelimiter);
        QZ_CHECK(QZCoCreateObject(parserClass, m_pParser) == S_OK);
        m_pParser->SetDelimiter(&delimiter);
        m_pParser->Connect(m_pClient.Get(), nullptr, krmvRead);
    }

    /// Has the parser read until the piece is used up or it fails.
    HRESULT Feed(std::string_view piece)
    {
        const auto pStream = QZMakeObject<CDataHopper>();
        HRESULT hr = WriteAll(pStream.Get(), piece);
        // A failed write skips the loop and is returned as it is. A successful Read has to take
        // something from the hopper for this to end.
        while (SUCCEEDED(hr) && pStream->HasPartialPacket())
            hr = m_pParser->Read(pStream.Get());
        return hr;
    }

    // Refers to the live list, which later calls of Feed may extend.
    const std::vector<std::string>& Packets() const { return m_pClient->packets; }

private:
    struct Client : CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, IMarvaneProtocolClient {
        static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<Client, IMarvaneProtocolClient>(); }

        HRESULT ProtocolSetValue(const IFlexData* pValue) override
        {
            // Stores a copy of the bytes, so the entry doesn't depend on the value after this
            // call.
            packets.push_back(AsString(CKRFlex::FromInterface(pValue)->GetPacketBytes()));
            return S_OK;
        }
        // Statuses are dropped, so a test sees a failure only in what Feed returns.
        HRESULT ProtocolSetStatus(KRMVStatus, HRESULT, const IQZStr*, std::int32_t) override { return S_OK; }
        HRESULT GetUserSession(const IQZStr*, const IQZStr*, IUnknown**) override { return E_NOTIMPL; }
        HRESULT SetMimeType(const IQZStr*) override { return E_NOTIMPL; }
        HRESULT ParseStream(ISequentialStream*, std::int32_t, QZMVStreamStatus) override { return E_NOTIMPL; }
        HRESULT WriteStream(ISequentialStream*, const IFlexData*) override { return E_NOTIMPL; }
        KRMVStatus GetStatus() override { return krmvActive; }
        virtual ~Client() = default;

        std::vector<std::string> packets;
    };

    // Declared before the parser and so destroyed after it, since Connect hands the parser a raw
    // pointer to this client.
    const CQZComPtr<Client> m_pClient = QZMakeObject<Client>();
    CQZComPtr<IMarvaneParser> m_pParser;
};

} // namespace support
