#include "qzcom/qzmv/protocols/mvtp/Wire.h"

#include "qzcom/qzcore/Guarded.h"

#include <algorithm>
#include <new>

namespace {

constexpr std::int32_t kAnyAccess = 0;

constexpr MVTPRefusal kRefusals[] = {
    {kCmdCantCreate, E_ACCESSDENIED, kMsgNoCreatePermission, kAnyAccess},
    {kCmdCantWrite, E_ACCESSDENIED, kMsgNoWritePermission, krmvWrite},
    {kCmdCantRead, E_ACCESSDENIED, kMsgNoReadPermission, krmvRead},
    {kCmdIllegalName, kErrIllegalItemName, kMsgIllegalItemName, kAnyAccess},
    {kCmdConnectionLimit, kErrServerConnectionLimit, kMsgServerConnectionLimit, kAnyAccess},
    {kCmdItemLimit, kErrServerItemLimit, kMsgServerItemLimit, kAnyAccess},
    {kCmdAnotherWriter, kErrAnotherWriter, kMsgAnotherWriter, krmvWrite},
};

/// One element of a message, for the length of the expression that builds it.
class CElement {
public:
    explicit CElement(std::int32_t number) { Check(m_own.SetI32(number)); }
    explicit CElement(std::uint32_t number) { Check(m_own.SetUI32(number)); }
    explicit CElement(const CQZStr& text) { Check(m_own.SetQZStr(&text)); }
    explicit CElement(const CKRFlex& value) : m_pValue(&value) {}

    const CKRFlex* Get() const noexcept { return m_pValue; }

private:
    static void Check(HRESULT hr)
    {
        if (FAILED(hr))
            throw std::bad_alloc();
    }

    CKRFlex m_own;
    const CKRFlex* const m_pValue = &m_own;
};

template <class... Elements>
MVTPPacket MakeCluster(std::int32_t command, const Elements&... elements) noexcept
{
    MVTPPacket packet;
    packet.hr = QZGuarded([&] {
        packet.pCluster = std::make_unique<CKRFlex>();
        return packet.pCluster->InitCluster(1 + sizeof...(elements), CElement(command).Get(),
                                            CElement(elements).Get()...);
    });
    return packet;
}

} // namespace

MVTPRefusal MVTPRefusal::Of(std::int32_t command) noexcept
{
    const auto* pRefusal = std::ranges::find(kRefusals, command, &MVTPRefusal::command);
    return pRefusal != std::end(kRefusals) ? *pRefusal
                                           : MVTPRefusal{command, E_FAIL, kMsgCantConnectToItem, kAnyAccess};
}

MVTPPacket MVTPPacket::Make(MVTPCommand command) noexcept
{
    return MakeCluster(command);
}

MVTPPacket MVTPPacket::Make(MVTPCommand command, std::int32_t version) noexcept
{
    return MakeCluster(command, version);
}

MVTPPacket MVTPPacket::Make(MVTPCommand command, const CQZStr& path) noexcept
{
    return MakeCluster(command, path);
}

MVTPPacket MVTPPacket::Make(MVTPCommand command, const CQZStr& path, std::int32_t mode) noexcept
{
    return MakeCluster(command, path, mode);
}

MVTPPacket MVTPPacket::Make(MVTPCommand command, const CQZStr& path, const CKRFlex& value) noexcept
{
    return MakeCluster(command, path, value);
}

MVTPPacket MVTPPacket::Make(MVTPCommand command, const CQZStr& path, const CKRFlex& value, std::uint32_t id) noexcept
{
    return MakeCluster(command, path, value, id);
}

CMVTPMessageReader::CMVTPMessageReader(const IFlexData& packet)
{
    if (const CKRFlex* pPacket = CKRFlex::FromInterface(&packet))
        m_hr = m_element.Init(pPacket);
}

bool CMVTPMessageReader::Step()
{
    return SUCCEEDED(m_hr) && (!std::exchange(m_bStarted, true) || Took(m_element.Next(1)));
}

bool CMVTPMessageReader::Read(bool& truth)
{
    std::int32_t number = 0;
    const bool bRead = Step() && Took(m_element.GetBool(&number));
    truth = number != 0;
    return bRead;
}

bool CMVTPMessageReader::Read(const IFlexData*& pValue)
{
    pValue = &m_element;
    return Step();
}
