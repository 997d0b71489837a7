#pragma once

#include "flexdata/KRFlexItr.h"
#include "marvane/Marvane.h"
#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qzmv/Messages.h"

#include <cstdint>
#include <memory>

// MVTP on the wire. Each message is one flex packet: a cluster whose first element is the command, a kFD_I4.

inline constexpr std::int32_t kMVTPPort = 3015;

inline constexpr std::int32_t kMVTPClientVersion = 3;

/// From this version on a server confirms item connections, acknowledges writes, and does not fall silent.
inline constexpr std::int32_t kMVTPConfirmingVersion = 3;

/// The ids of acknowledged writes run from 1 to this, and wrap.
inline constexpr std::uint32_t kMVTPLastAckId = 31999;

enum MVTPCommand : std::int32_t {
    // To the server.
    kCmdHello = 1,          ///< Version.
    kCmdLogOn = 2,          ///< Version.
    kCmdDisconnect = 3,     ///< A server may send this too, which changes nothing.
    kCmdConnectToItem = 4,  ///< Path, access mode.
    kCmdDisconnectItem = 5, ///< Path in lower case.
    kCmdSetValue = 6,       ///< Path, value. In either direction.
    kCmdGetValue = 7,       ///< Path.
    kCmdSetValueAck = 13,   ///< Path, value, id.

    // From the server.
    kCmdLoggedOn = 9,                 ///< Version.
    kCmdConnectToItemSuccessful = 12, ///< Path, access mode.
    kCmdSetValueReply = 14,           ///< Id, whether the write was accepted.

    // The server's refusals, each with a path.
    kCmdCantCreate = 50,
    kCmdCantWrite = 51,
    kCmdCantRead = 52,
    kCmdIllegalName = 53,
    kCmdConnectionLimit = 54, ///< Holds for every item of the link.
    kCmdItemLimit = 55,
    kCmdAnotherWriter = 56,
};

/// What a refusal means to a handler.
struct MVTPRefusal {
    static MVTPRefusal Of(std::int32_t command) noexcept;

    bool Concerns(KRMVAccessModes mode) const noexcept { return (mode & access) == access; }

    std::int32_t command;
    HRESULT hr;
    QZMVMessage message;
    std::int32_t access; ///< Only handlers that asked for this access are refused.
};

/// A message to the server, or the reason why it could not be made.
struct MVTPPacket {
    static MVTPPacket Make(MVTPCommand command) noexcept;
    static MVTPPacket Make(MVTPCommand command, std::int32_t version) noexcept;
    static MVTPPacket Make(MVTPCommand command, const CQZStr& path) noexcept;
    static MVTPPacket Make(MVTPCommand command, const CQZStr& path, std::int32_t mode) noexcept;
    static MVTPPacket Make(MVTPCommand command, const CQZStr& path, const CKRFlex& value) noexcept;
    static MVTPPacket Make(MVTPCommand command, const CQZStr& path, const CKRFlex& value, std::uint32_t id) noexcept;

    HRESULT hr = S_OK;
    std::unique_ptr<CKRFlex> pCluster;
};

/// Reads the elements of a server's message in order. Each step is false if its element is missing or of the wrong
/// type.
class CMVTPMessageReader {
public:
    /// The packet must stay as it is for as long as the reader lives.
    explicit CMVTPMessageReader(const IFlexData& packet);

    bool Read(std::int32_t& number) { return Step() && Took(m_element.GetI32(&number)); }
    bool Read(std::uint32_t& number) { return Step() && Took(m_element.GetUI32(&number)); }
    bool Read(CQZStr& text) { return Step() && Took(m_element.GetQZStr(&text)); }
    bool Read(bool& truth);
    /// A view of the element, good until the next step.
    bool Read(const IFlexData*& pValue);

    /// E_OUTOFMEMORY if that is why a step was false. A malformed message is no failure.
    HRESULT GetResult() const noexcept { return m_hr == E_OUTOFMEMORY ? m_hr : S_OK; }

private:
    bool Step();
    bool Took(HRESULT hr) noexcept { return SUCCEEDED(m_hr = hr); }

    CKRFlexItr m_element;
    HRESULT m_hr = E_FAIL;
    bool m_bStarted = false;
};
