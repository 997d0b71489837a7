// A flex value as a host meets it: its slots, and whole packets through copies and streams.

#include "flexdata/FlexValues.h"

#include <array>
#include <functional>
#include <thread>

namespace {

using namespace support;

constexpr std::size_t kSetFlexDataStrSlot = 29;
constexpr std::size_t kGetFlexDataStrSlot = 30;

/// Calls a slot by its number, as a host written in another language does.
template <class Result = HRESULT, class... Args>
Result CallSlot(void* pInterface, std::size_t slot, Args... args)
{
    const auto* pTable = qz::LoadLE<void* const*>(pInterface);
    return reinterpret_cast<Result (*)(void*, Args...)>(pTable[slot])(pInterface, args...);
}

/// The members fill the slots from the first on. A pointer to a virtual member begins with its slot's offset, plus one.
template <class... Members>
void ExpectSlotsFrom(std::size_t first, Members... members)
{
    for (const std::size_t slot : {qz::LoadLE<std::size_t>(&members) / sizeof(void*)...})
        EXPECT_EQ(slot, first++);
}

/// Another implementation of a value: a bare table with nothing but the two slots that copies go through.
struct ForeignValue {
    ForeignValue()
    {
        slots[kSetFlexDataStrSlot] = reinterpret_cast<void*>(+[](ForeignValue* pThis, const IQZBlob* pPacket) {
            pThis->packet = AsString({pPacket->GetReadPtr(), static_cast<std::size_t>(pPacket->GetSize())});
            return pThis->result;
        });
        slots[kGetFlexDataStrSlot] = reinterpret_cast<void*>(+[](ForeignValue* pThis, IQZBlob* pPacket) {
            if (SUCCEEDED(pPacket->SetSize(static_cast<std::int32_t>(pThis->packet.size()), true)))
                std::ranges::copy(pThis->packet, pPacket->GetWritePtr());
            return pThis->result;
        });
    }

    IFlexData* Get() { return reinterpret_cast<IFlexData*>(this); }

    void** pTable = &slots[0];
    void* slots[kGetFlexDataStrSlot + 1] = {};
    std::string packet;
    HRESULT result = S_OK;
};

TEST(KRFlexSlots, LieWhereHostsExpectThem)
{
    const auto pValue = CKRFlex::Create();
    void* pMain = static_cast<IFlexData*>(pValue.Get());
    void* pFacet = static_cast<IFlexData3*>(pValue.Get());
    const struct {
        void* pInterface;
        std::size_t slot;
        FLEXTYPE type;
    } kIntegerSetters[] = {{pMain, 5, kFD_Bool}, {pMain, 7, kFD_I4},     {pMain, 9, kFD_UI4},    {pMain, 11, kFD_I8},
                           {pMain, 13, kFD_UI8}, {pMain, 53, kFD_I1},    {pMain, 54, kFD_I2},    {pMain, 55, kFD_UI1},
                           {pMain, 56, kFD_UI2}, {pMain, 58, kFD_Color}, {pFacet, 4, kFD_Color}, {pFacet, 6, kFD_I2},
                           {pFacet, 7, kFD_UI2}, {pFacet, 8, kFD_I1},    {pFacet, 9, kFD_UI1}};
    for (const auto& [pInterface, slot, type] : kIntegerSetters) {
        EXPECT_EQ(CallSlot(pInterface, slot, std::int64_t{1}), S_OK);
        EXPECT_EQ(CallSlot<FLEXTYPE>(pMain, 34), type) << slot;
    }

    const std::int32_t dims[] = {1};
    const char* const texts[] = {"a"};
    std::uint16_t size = 0;
    EXPECT_EQ(CallSlot(pFacet, 13, &size), E_INVALIDARG);
    EXPECT_EQ(CallSlot(pMain, 62, kFD_ASting, 1, dims, texts, 0), S_OK);
    EXPECT_EQ(CallSlot(pMain, 39), 1);
    EXPECT_EQ(CallSlot(pMain, 45, static_cast<const IQZStr*>(CQZStr("a"))), S_FALSE);
    EXPECT_EQ(CallSlot(pMain, 52, 0), E_FAIL);
    EXPECT_EQ(CallSlot(pMain, 67, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(CallSlot(pMain, 70, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(CallSlot(pMain, 72), std::ssize(Array({Text("a")}).Bytes()));
}

TEST(KRFlexSlots, NoneHasMoved)
{
    using I = IFlexDataItr;
    using C = CKRFlex;
    using F = IFlexData3;
    HRESULT (IFlexData::*const pfnById)(FLEXATTR, IFlexData**) = &I::GetAttribute;
    HRESULT (IFlexData::*const pfnByName)(const IQZStr*, IFlexData**) = &I::GetAttribute;
    ExpectSlotsFrom(0, &I::QueryInterface, &I::AddRef, &I::Release, &I::BeginTransaction, &I::EndTransaction,
                    &I::SetBool, &I::GetBool, &I::SetI32, &I::GetI32, &I::SetUI32, &I::GetUI32, &I::SetI64, &I::GetI64,
                    &I::SetUI64, &I::GetUI64, &I::SetF64, &I::GetF64, &I::SetC32, &I::GetC32, &I::SetC64, &I::GetC64,
                    &I::SetQZStr, &I::GetQZStr, &I::SetQZWStr, &I::GetQZWStr, &I::SetQZBlob, &I::GetQZBlob,
                    &I::SetFlexData, &I::GetFlexData, &I::SetFlexDataStr, &I::GetFlexDataStr, &I::Read, &I::Write,
                    &I::SetTopType, &I::GetTopType, &I::SetType, &I::SetScalarArray, &I::GetScalarArray,
                    &I::SetArrayShape, &I::GetNumDims, &I::GetTotalEltCount, &I::GetDimSize, &I::SetCluster,
                    &I::GetFlexDataItr, &I::SetAttribute, &I::HasAttribute, &I::DeleteAttribute, &I::DeleteAttributes,
                    pfnById, pfnByName, &I::GetAttributeItr, &I::ResetItr, &I::Next);
    ExpectSlotsFrom(53, &C::SetI8, &C::SetI16, &C::SetUI8, &C::SetUI16, &C::SetF32, &C::SetColor, &C::GetColor,
                    &C::SetQZTime, &C::GetQZTime, &C::SetStringArray, &C::SetFlexDataArray, &C::SetFixedPoint,
                    &C::GetFixedPointDatasize, &C::GetFixedPoint, &C::Reserved1, &C::Reserved2, &C::Reserved3,
                    &C::Reserved4, &C::GetReadPtr, &C::GetSize, &C::GetWritePtr, &C::SetSize);
    ExpectSlotsFrom(3, &F::SetF32, &F::SetColor, &F::GetColor, &F::SetI16, &F::SetUI16, &F::SetI8, &F::SetUI8,
                    &F::SetQZTime, &F::GetQZTime, &F::SetFixedPoint, &F::GetFixedPointDatasize, &F::GetFixedPoint);
    ExpectSlotsFrom(3, &IQZBlob::GetReadPtr, &IQZBlob::GetSize, &IQZBlob::GetWritePtr, &IQZBlob::SetSize);
}

TEST(KRFlexSlots, QueriesGiveTheValueAndOneFacet)
{
    const auto pValue = CKRFlex::Create();
    void* pMain = static_cast<IFlexData*>(pValue.Get());
    IFlexData3* pFacet = pValue.Get();
    const std::pair<_GUID, void*> kCases[] = {{IID_IUnknown, pMain},     {MakeZUID(1010), pMain},
                                              {MakeZUID(1101), pFacet},  {MakeZUID(1102), pFacet},
                                              {MakeZUID(1011), nullptr}, {IID_IQZBlob, nullptr}};
    for (const auto& [iid, pExpected] : kCases) {
        void* pFound = &pFound;
        EXPECT_EQ(pFacet->QueryInterface(iid, &pFound), pExpected ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(pFound, pExpected);
        EXPECT_EQ(pExpected ? pFacet->Release() : 1, 1U);
    }
}

TEST(KRFlexStreams, APacketTakesTwoReadsAndOneWrite)
{
    const Packet packet = Cluster({I8(7), Text("abc")}).With("a", Void());
    HostStream in(packet.Bytes() + "next");
    const auto pOwner = ValueOf(I32(1).With("kept", I32(2)));
    const auto pView = AttributeOf(*pOwner, "kept");
    EXPECT_EQ(pView->Read(&in), S_OK);
    EXPECT_EQ(in.calls, 2);
    EXPECT_EQ(in.bytes, "next");
    EXPECT_EQ(PacketOf(*pOwner), I32(1).With("kept", I32(2)).Bytes());

    HostStream out;
    EXPECT_EQ(pView->Write(&out), S_OK);
    EXPECT_EQ(ElementOf(*pView)->Write(&out), S_OK);
    EXPECT_EQ(CKRFlex().Write(&out), E_FAIL);
    EXPECT_EQ(out.calls, 2);
    EXPECT_EQ(out.bytes, packet.Bytes() + Hex("08000000 0001 0700"));

    out.writeLimit = 7;
    EXPECT_EQ(pView->Write(&out), E_FAIL);
    out.result = E_ACCESSDENIED;
    EXPECT_EQ(pView->Write(&out), E_ACCESSDENIED);
}

TEST(KRFlexStreams, AFailedReadLeavesTheEmptyValue)
{
    const auto expectFailure = [](const std::string& bytes, HRESULT streamResult, HRESULT result) {
        HostStream stream(bytes);
        stream.result = streamResult;
        const auto pValue = ValueOf(Text("old").With("a", I32(1)));
        EXPECT_EQ(pValue->Read(&stream), result);
        EXPECT_EQ(PacketOf(*pValue), Hex("0a000000 0503 00000000"));
    };
    for (const char* pszBytes : {"0a0000", "04000000", "07000000 0001 00", "0a000000 0003 0700", "08000000 0003 0700",
                                 "00000080 0003", "feffffff 0003"})
        expectFailure(Hex(pszBytes), S_OK, E_FAIL);
    expectFailure(I32(7).Bytes(), E_ACCESSDENIED, E_ACCESSDENIED);
}

TEST(KRFlexCopies, ReplaceTheWholePacketAndEndTheChain)
{
    const Packet packet = Text("new").With("b", I32(2));
    const auto pSource = ValueOf(packet);
    const HostBlob blob(packet.Bytes());
    const std::function<HRESULT(CKRFlex&)> kCopies[] = {
        [&](CKRFlex& v) { return v.SetFlexData(pSource.Get()); },
        [&](CKRFlex& v) { return pSource->GetFlexData(&v); },
        [&](CKRFlex& v) { return v.SetFlexDataStr(pSource->GetIQZBlobInterface()); },
        [&](CKRFlex& v) { return v.SetFlexDataStr(&blob); },
    };
    const Packet old = Blob(std::string(100, 'x')).With("a", I32(1));
    for (const auto& copyInto : kCopies) {
        const auto pOwner = ValueOf(old);
        const auto pView = AttributeOf(*pOwner, "a");
        EXPECT_EQ(copyInto(*pView), S_OK);
        EXPECT_EQ(PacketOf(*pOwner), old.Bytes());

        const CKRFlex alias = *pOwner;
        const PFLEXDATA_t* pBuffer = pOwner->GetPacket();
        EXPECT_EQ(copyInto(*pOwner), S_OK);
        EXPECT_EQ(pOwner->GetPacket(), pBuffer) << "a buffer that is large enough is used again";
        EXPECT_FALSE(alias.IsActive());
        EXPECT_EQ(PacketOf(*pOwner), packet.Bytes());
        EXPECT_EQ(PacketOf(*pView), packet.Bytes());
    }
}

TEST(KRFlexCopies, TheSourceMayBeTheValueItselfOrOneOfItsViews)
{
    static const std::int32_t kOne[] = {1};
    const Packet element = Text("abc").With("a", I32(1));
    const Packet whole = Cluster({I8(1), element});
    const std::pair<std::function<HRESULT(CKRFlex&, CKRFlex*)>, Packet> kCases[] = {
        {[](CKRFlex& v, CKRFlex*) { return v.SetFlexData(&v); }, whole},
        {[](CKRFlex& v, CKRFlex*) { return CKRFlex(v).GetFlexData(&v); }, whole},
        {[](CKRFlex& v, CKRFlex*) { return v.SetPacket(v.GetPacketBytes()); }, whole},
        {[](CKRFlex& v, CKRFlex* p) { return v.SetFlexData(p); }, element},
        {[](CKRFlex& v, CKRFlex* p) { return (v = *p), S_OK; }, element},
        {[](CKRFlex& v, CKRFlex* p) { return v.Init(p); }, element},
        {[](CKRFlex& v, CKRFlex* p) { return v.SetText(p->GetText()); }, Text("abc")},
        {[](CKRFlex& v, CKRFlex* p) { return v.InitCluster(2, p, &v); }, Cluster({element, whole})},
        {[](CKRFlex& v, CKRFlex* p) { return v.SetAttribute(CQZStr("b"), *p); }, whole.With("b", element)},
        {[](CKRFlex& v, CKRFlex* p) { return v.SetFlexDataArray(1, kOne, &(p = &v), 0); }, Array({Flex(whole)})},
    };
    for (const auto& [copy, expected] : kCases) {
        const auto pValue = ValueOf(whole);
        EXPECT_EQ(copy(*pValue, ElementOf(*pValue, 1).Get()), S_OK);
        EXPECT_EQ(PacketOf(*pValue), expected.Bytes());
    }
}

// The engine shares values between threads on this promise. The thread sanitizer sees even a write that is undone.
TEST(KRFlexCopies, ReadingAndCopyingLeaveTheSourceUntouched)
{
    const Packet packet = Array({I32(1), I32(2)}).With("a", Text("abc"));
    const auto pOwner = ValueOf(packet);
    const CQZComPtr<CKRFlex> sources[] = {pOwner, ElementOf(*pOwner), AttributeOf(*pOwner, "a")};
    const auto read = [&] {
        for (const auto& pSource : sources) {
            const std::string expected = PacketOf(*pSource);
            std::array<double, 2> reals{};
            pSource->GetF64(reals.data());
            pSource->GetScalarArray(kFD_R8, sizeof reals, reals.data(), 0, 0);
            pSource->GetQZWStr(CQZWStr());
            pSource->HasAttribute(CQZStr("a"));

            CKRFlex copy;
            ForeignValue foreign;
            HostStream stream;
            EXPECT_EQ(copy.InitCluster(1, pSource.Get()), S_OK);
            EXPECT_EQ(copy.SetAttribute(CQZStr("b"), pSource.Get()), S_OK);
            EXPECT_EQ(copy.SetFlexData(pSource.Get()), S_OK);
            EXPECT_EQ(pSource->GetFlexData(foreign.Get()), S_OK);
            EXPECT_EQ(pSource->Write(&stream), S_OK);
            for (const std::string& bytes : {PacketOf(copy), foreign.packet, stream.bytes})
                EXPECT_EQ(bytes, expected);
        }
    };
    const std::jthread first(read);
    const std::jthread second(read);
    EXPECT_EQ(PacketOf(*ElementOf(*pOwner, 1)), I32(2).Bytes());
}

// A copy this large shares its source's block. A change to either, through the value or through one of its views, must
// give the one that changes bytes of its own and leave the other as it was.
TEST(KRFlexCopies, ALargeCopySharesItsBlockUntilEitherChanges)
{
    static const std::int32_t kCount[] = {3000};
    static const std::vector<std::int32_t> kOthers(kCount[0], 6);
    const Packet array = ScalarArray(0x300, std::vector<std::int32_t>(kCount[0], 5)).With("a", I32(1));
    const Packet blob = Blob(std::string(5000, 'x')).With("a", I32(1));
    const std::pair<Packet, std::function<HRESULT(CKRFlex&)>> kChanges[] = {
        {array, [](CKRFlex& v) { return ElementOf(v, 7)->SetI32(9); }},
        {array, [](CKRFlex& v) { return AttributeOf(v, "a")->SetI32(2); }},
        {array,
         [](CKRFlex& v) {
             // A view made before the value's bytes moved follows them.
             const auto pAttribute = AttributeOf(v, "a");
             const HRESULT hr = ElementOf(v, 7)->SetI32(9);
             return FAILED(hr) ? hr : pAttribute->SetI32(2);
         }},
        {array, [](CKRFlex& v) { return v.SetI32(9); }},
        {array, [](CKRFlex& v) { return v.SetScalarArray(kFD_I4, 1, kCount, 0, kOthers.data(), 0, 0); }},
        {Cluster({I32(1), Blob(std::string(5000, 'x'))}),
         [](CKRFlex& v) { return v.InitCluster(2, kFD_I4, ValueOf(Blob(std::string(5000, 'y'))).Get()); }},
        {array, [](CKRFlex& v) { return v.SetAttribute(CQZStr("a"), *ValueOf(I32(3))); }},
        {array, [](CKRFlex& v) { return v.SetAttribute(CQZStr("b"), *ValueOf(I32(3))); }},
        {array, [](CKRFlex& v) { return v.DeleteAttribute(CQZStr("a")); }},
        {array, [](CKRFlex& v) { return v.DeleteAttributes(); }},
        {array, [](CKRFlex& v) { return v.SetPacket(AsBytes(I32(3).Bytes())); }},
        {array,
         [](CKRFlex& v) {
             const Packet other = ScalarArray(0x300, kOthers).With("a", I32(1));
             return v.Init(AsBytes(other.TypeOnly()).data(), other.data.data());
         }},
        {blob, [](CKRFlex& v) { return v.SetBlob(AsBytes(std::string(5000, 'y'))); }},
        {blob, [](CKRFlex& v) { return ++v.GetWritePtr()[40], S_OK; }},
    };
    for (std::size_t i = 0; i < std::size(kChanges); ++i) {
        SCOPED_TRACE(i);
        const auto& [packet, change] = kChanges[i];
        const auto pAlone = ValueOf(packet);
        ASSERT_EQ(change(*pAlone), S_OK);
        for (const bool bChangeTheCopy : {false, true}) {
            const auto pSource = ValueOf(packet);
            const auto pCopy = CKRFlex::Create();
            ASSERT_EQ(pCopy->SetFlexData(pSource.Get()), S_OK);
            EXPECT_EQ(pCopy->GetReadPtr(), pSource->GetReadPtr());
            const auto [pChanged, pKept] = bChangeTheCopy ? std::pair(pCopy, pSource) : std::pair(pSource, pCopy);
            EXPECT_EQ(change(*pChanged), S_OK);
            // Too long to print.
            EXPECT_TRUE(PacketOf(*pChanged) == PacketOf(*pAlone));
            EXPECT_TRUE(PacketOf(*pKept) == packet.Bytes());
        }
    }
}

// Values on several threads may share one block, and each that changes takes its own while the others read on.
TEST(KRFlexCopies, SharersOnOtherThreadsChangeTheirOwnCopies)
{
    const Packet packet = ScalarArray(0x300, std::vector<std::int32_t>(3000, 5));
    const Packet changed = ScalarArray(0x300, std::vector<std::int32_t>(3000, 5)).With("a", I32(1));
    const auto pSource = ValueOf(packet);
    const auto share = [&] {
        for (int round = 0; round < 20; ++round) {
            const auto pCopy = CKRFlex::Create();
            const auto pReader = CKRFlex::Create();
            EXPECT_EQ(pCopy->SetFlexData(pSource.Get()), S_OK);
            EXPECT_EQ(pReader->SetFlexData(pCopy.Get()), S_OK);
            EXPECT_EQ(pCopy->SetAttribute(CQZStr("a"), *ValueOf(I32(1))), S_OK);
            EXPECT_TRUE(PacketOf(*pCopy) == changed.Bytes());
            EXPECT_TRUE(PacketOf(*pReader) == packet.Bytes());
        }
    };
    {
        const std::jthread first(share);
        const std::jthread second(share);
    }
    EXPECT_TRUE(PacketOf(*pSource) == packet.Bytes());
}

TEST(KRFlexCopies, ForeignValuesAreCheckedAndGetWholePackets)
{
    const auto pValue = ValueOf(Array({I8(1), I8(2)}));
    ForeignValue foreign;
    EXPECT_EQ(ElementOf(*pValue)->GetFlexData(foreign.Get()), S_OK);
    EXPECT_EQ(foreign.packet, I8(1).Bytes());
    EXPECT_EQ(pValue->SetFlexData(foreign.Get()), S_OK);
    EXPECT_EQ(pValue->SetAttribute(CQZStr("a"), foreign.Get()), S_OK);

    for (const std::string& bad : {std::string(), Hex("0a000000 0009 ffffff7f")}) {
        foreign.packet = bad;
        const HostBlob blob(bad);
        EXPECT_EQ(pValue->SetFlexData(foreign.Get()), E_FAIL);
        EXPECT_EQ(pValue->SetFlexDataStr(&blob), E_FAIL);
    }
    EXPECT_EQ(PacketOf(*pValue), I8(1).With("a", I8(1)).Bytes());

    foreign.result = E_ACCESSDENIED;
    EXPECT_EQ(pValue->SetFlexData(foreign.Get()), E_ACCESSDENIED);
    EXPECT_FALSE(pValue->IsActive());
}

// Many parts without data in each element, few bytes in all: nothing that the format allows may be refused for it.
TEST(KRFlexCopies, ElementsOfManyPartsReadBack)
{
    std::vector<Packet> fields(200, Void());
    fields.push_back(Text(std::string(60, 't')));
    const Packet element = Cluster(fields);
    const auto pValue = ValueOf(Array(std::vector(300, element)));
    const CQZComPtr<CKRFlex> pElement = ElementOf(*pValue);
    for (std::int32_t i = 0; i < 300; ++i) {
        EXPECT_EQ(ElementOf(*pElement, 200)->SetText(""), S_OK);
        EXPECT_EQ(pElement->Next(1), i < 299 ? S_OK : E_FAIL);
    }
    fields.back() = Text("");
    const std::string expected = Array(std::vector(300, Cluster(fields))).Bytes();
    ASSERT_EQ(expected.size(), 2426U);
    EXPECT_TRUE(PacketOf(*pValue) == expected);

    HostStream stream;
    EXPECT_EQ(pValue->Write(&stream), S_OK);
    const auto pRead = CKRFlex::Create();
    EXPECT_EQ(pRead->Read(&stream), S_OK);
    EXPECT_TRUE(PacketOf(*pRead) == expected);

    const HostBlob blob(PacketOf(*pValue));
    EXPECT_EQ(pValue->SetFlexDataStr(&blob), S_OK);
    EXPECT_TRUE(PacketOf(*pValue) == expected);
    std::string bytes = expected;
    EXPECT_EQ(FDCheckSize(reinterpret_cast<PFLEXDATA_t*>(bytes.data()), 2426, kFDExactFit | kFDWithData), 2426);
}

TEST(KRFlexCopies, InitKeepsAViewInItsPlaceAndCreateCopyUnwraps)
{
    const auto pValue = ValueOf(Flex(I32(1)).WithId(kFA_Named, Void()));
    CKRFlex view = pValue->GetAttribute(kFA_Named, static_cast<std::int32_t*>(nullptr));
    const Packet text = Text("abc").With("a", I8(1));
    EXPECT_EQ(view.Init(AsBytes(text.TypeOnly()).data(), text.data.data()), S_OK);
    EXPECT_EQ(PacketOf(*pValue), Flex(I32(1)).WithId(kFA_Named, text).Bytes());
    EXPECT_TRUE(view.NestedBy(*pValue));

    CQZComPtr<IFlexData> pCopy;
    EXPECT_EQ(pValue->CreateCopy(pCopy.Out()), S_OK);
    EXPECT_EQ(PacketOf(*pCopy), I32(1).Bytes());
}

} // namespace
