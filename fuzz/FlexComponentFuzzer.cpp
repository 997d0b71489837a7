// Reads a packet into a flex value, and takes the bytes after it as calls on that value, its views and a few others.
// Whatever the calls, every object must show a sound packet that reads back, and a setter that fails must have changed
// nothing.

#include "common/Check.h"
#include "flexdata/KRFlex.h"
#include "qzcom/qzcore/qzstr.h"
#include "support/HostBytes.h"
#include "support/Packet.h"

#include <array>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

constexpr int kMaxCalls = 48;
constexpr std::int32_t kMaxPacket = 1 << 14; ///< Values that take copies of themselves double with each call.

constexpr FLEXTYPE kTypes[] = {kFD_Void, kFD_I1,    kFD_I2,     kFD_I4,   kFD_R4,   kFD_R8,       kFD_UI8,
                               kFD_Time, kFD_Array, kFD_ASting, kFD_Blob, kFD_Flex, kFD_TypeSpec, kFD_UString};

std::string PacketOf(const CKRFlex& value)
{
    support::HostBlob packet;
    value.GetFlexDataStr(&packet);
    return packet.bytes;
}

// Checks a value that may be a view into a larger packet: its data must lie within the root's
// packet, and past the first byte. An inactive value has nothing to check.
void CheckSound(const CKRFlex& value)
{
    if (!value.IsActive())
        return;
    const CKRFlex::Bytes whole = value.GetRoot()->GetPacketBytes();
    const CKRFlex::Bytes data = value.GetDataBytes();
    QZ_CHECK(std::ssize(whole) == value.GetRoot()->GetSize());
    QZ_CHECK(data.data() > whole.data() && data.data() + data.size() <= whole.data() + whole.size());

    const std::string packet = PacketOf(value);
    // The check gets a copy that it may write to. If the copy comes out unchanged, the lengths in
    // the packet were right already.
    std::string rewritten = packet;
    const auto length = static_cast<std::int32_t>(packet.size());
    QZ_CHECK(FDCheckSize(reinterpret_cast<PFLEXDATA_t*>(rewritten.data()), length,
                         kFDExactFit | kFDWithData | kFDRewriteLengths) == length);
    QZ_CHECK(rewritten == packet);

    // Whatever a value holds must come back whole through a stream and a blob, or it is lost on its way.
    support::HostStream stream(packet);
    CKRFlex read;
    QZ_CHECK(read.Read(&stream) == S_OK && PacketOf(read) == packet);
    const support::HostBlob blob(packet);
    QZ_CHECK(read.SetFlexDataStr(&blob) == S_OK && PacketOf(read) == packet);
}

// Calls the getters whatever the value's type, and ignores most results, since a refusal is as
// good as an answer. What counts is that the value is still sound afterwards, which Run checks.
void GetEverything(CKRFlex& value)
{
    std::array<std::uint32_t, 4> words;
    std::array<std::int32_t, 4> integers;
    std::array<std::uint8_t, 256> buffer;
    std::int64_t wide = 0;
    std::uint64_t unsignedWide = 0;
    std::uint16_t wordLength = 0;
    float real = 0;
    support::HostBlob blob;
    support::HostStream stream;
    CKRFlex other;

    value.GetBool(&integers[0]);
    value.GetI32(&integers[0]);
    value.GetUI32(&words[0]);
    value.GetI64(&wide);
    value.GetUI64(&unsignedWide);
    value.GetC32(&real, &real);
    value.GetColor(&words[0]);
    value.GetQZTime(&words[0], &words[1], &words[2], &words[3]);
    value.GetFixedPoint(&integers[0], &integers[1], &wordLength, &integers[2], buffer.data(), buffer.size(),
                        &integers[3]);
    value.GetQZStr(CQZStr());
    value.GetQZWStr(CQZWStr());
    value.GetQZBlob(&blob);
    for (const FLEXTYPE type : kTypes)
        value.GetScalarArray(type, buffer.size(), buffer.data(), 0, 0);
    value.GetDimSize(value.GetNumDims() - 1);
    value.Write(&stream);
    // The stream and the blob are two ways out of a value and must give the same bytes.
    QZ_CHECK(stream.bytes == PacketOf(value));
    value.GetTemplate(&other);
    CheckSound(other);
    value.Dump();
}

// Six slots hold the values, and the input decides which of them each call works on. Views and
// copies made on the way replace what a slot held, so later calls can meet several objects that
// share one root.
class Session {
public:
    Session(const std::uint8_t* pCalls, std::size_t size) : m_calls(pCalls, size)
    {
        for (auto& pObject : m_objects)
            pObject = CKRFlex::Create();
    }

    void Run(ISequentialStream& packet)
    {
        // The result does not matter: a packet that is refused leaves an object on which the calls
        // go on.
        m_objects[0]->Read(&packet);
        GetEverything(*m_objects[0]);
        for (int i = 0; i < kMaxCalls && m_calls.remaining_bytes() > 0; ++i) {
            // A reference of its own, because Look may put a new object into the very slot that
            // this one came from.
            const CQZComPtr<CKRFlex> pValue = Pick();
            if (pValue->GetRoot()->GetSize() > kMaxPacket)
                return;
            if (m_calls.ConsumeBool()) {
                // The root's packet is compared, not the view's, so that a failed setter on an
                // element cannot have altered its surroundings unnoticed.
                const std::string before = PacketOf(*pValue->GetRoot());
                // The second pick may be the same object, so setters also get a value as its own
                // argument.
                if (FAILED(Change(*pValue, *Pick())))
                    QZ_CHECK(PacketOf(*pValue->GetRoot()) == before);
            } else {
                Look(*pValue);
            }
            // Every slot is checked, not just the one used, since a change through one view may
            // show in the others.
            for (const auto& pObject : m_objects)
                CheckSound(*pObject);
        }
    }

private:
    // Takes one byte and its remainder: with a limit of 10, 23 gives 3. The limit must not be 0.
    // Once the input has run out the result is 0.
    std::int32_t Below(std::int32_t limit) { return m_calls.ConsumeIntegral<std::uint8_t>() % limit; }
    CQZComPtr<CKRFlex>& Pick() { return m_objects[static_cast<std::size_t>(Below(m_objects.size()))]; }
    FLEXTYPE Type() { return m_calls.PickValueInArray(kTypes); }
    FLEXATTR Id() { return static_cast<FLEXATTR>(Below(5)); }
    CQZStr Name() { return m_calls.PickValueInArray({"a", "A", "unit", ""}); }

    template <class Interface, class Get>
    void Keep(Get get)
    {
        Interface* pView = nullptr;
        get(&pView);
        // Adopt takes over the reference that the getter handed out, so none is added here.
        Pick() = CQZComPtr<CKRFlex>::Adopt(CKRFlex::FromInterface(pView));
    }

    void Look(CKRFlex& value)
    {
        switch (Below(10)) {
        case 0:
            return Keep<IFlexDataItr>([&](auto pp) { value.GetFlexDataItr(pp); });
        case 1:
            return Keep<IFlexDataItr>([&](auto pp) { value.GetAttributeItr(pp); });
        case 2:
            return Keep<IFlexData>([&](auto pp) { value.GetAttribute(Name(), pp); });
        case 3:
            return Keep<IFlexData>([&](auto pp) { value.GetAttribute(Id(), pp); });
        case 4:
            return Keep<IFlexData>([&](auto pp) { *pp = new CKRFlex(value); });
        case 5:
            return Keep<IFlexData>([&](auto pp) { value.CreateCopy(pp); });
        case 6:
            // Steps from -1 to 3: back, not at all, or forward.
            return void(value.Next(Below(5) - 1));
        case 7:
            // A step far past the end: a single element already makes it 16,777,216.
            return void(value.Next(value.GetTotalEltCount() << 24));
        case 8:
            return void(value.ResetItr());
        default:
            return GetEverything(value);
        }
    }

    HRESULT Change(CKRFlex& value, CKRFlex& other)
    {
        // From 0 to 2 elements, so empty arrays occur, and the two entries in each of the lists
        // below are enough.
        const std::int32_t dims[] = {Below(3)};
        const std::array<std::uint8_t, 64> bytes{1, 2, 3};
        const char* const texts[] = {"odd", "even"};
        // The value itself is among the elements, so the setter must read the old packet while it
        // makes the new one.
        const CKRFlex* const values[] = {&other, &value};

        switch (Below(16)) {
        case 0:
            return value.SetI8(1);
        case 1:
            return value.SetI32(2);
        case 2:
            return value.SetText(std::string(static_cast<std::size_t>(Below(40)), 'x'));
        case 3:
            // The second character lies beyond the basic plane and needs two units in UTF-16.
            return value.SetQZWStr(CQZWStr(L"w\U0001F600"));
        case 4:
            // The bytes may lie in the packet that is being replaced, when both arguments share a
            // root.
            return value.SetBlob(other.GetDataBytes());
        case 5:
            return value.SetTopType(Type());
        case 6:
            return value.SetFixedPoint(1, Below(2), static_cast<std::uint16_t>(Below(80)), 0, bytes.data(), 8, 1);
        case 7:
            return value.SetScalarArray(Type(), 1, dims, 0, bytes.data(), 0, 0);
        case 8:
            return value.SetStringArray(kFD_ASting, 1, dims, texts, 0);
        case 9:
            return value.SetFlexDataArray(1, dims, values, 0);
        case 10:
            return value.InitCluster(Below(4), Type(), &other, kFD_ASting);
        case 11:
            return value.SetAttribute(Name(), &other);
        case 12:
            return value.SetAttribute(Id(), other);
        case 13:
            return dims[0] ? value.DeleteAttribute(Name()) : value.DeleteAttributes();
        case 14:
            return value.Init(&other);
        default:
            return value.SetFlexData(&other);
        }
    }

    FuzzedDataProvider m_calls;
    std::array<CQZComPtr<CKRFlex>, 6> m_objects;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pInput, std::size_t size)
{
    // A length that claims more than is there would only test the allocator. Any other is cut to fit.
    if (size < kFDLengthSize)
        return 0;
    // Keeps a length that fits and folds a larger one into 0 to size: of 100 bytes, a claim of 60
    // stays 60 and one of 150 becomes 150 % 101 = 49.
    const std::size_t length = qz::LoadLE<std::uint32_t>(pInput) % (size + 1);
    support::HostStream packet(support::AsString({pInput, length}));
    // The prefix must state the length after the cut. If fewer bytes than a prefix are left, the
    // replacement takes them all and the packet is the prefix alone.
    packet.bytes.replace(0, kFDLengthSize, support::Count(length));

    // What follows the packet drives the calls: with 100 bytes and a length of 60, the last 40.
    Session(pInput + length, size - length).Run(packet);
    return 0;
}
