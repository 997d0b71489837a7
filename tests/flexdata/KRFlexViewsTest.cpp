// Objects that share a flex value's bytes: aliases, attributes and iterators.

#include "flexdata/FlexValues.h"

#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace support;

/// The packets that the iterator shows from its start on.
std::vector<std::string> Visit(IFlexDataItr& itr)
{
    std::vector<std::string> packets;
    for (HRESULT hr = itr.ResetItr(); hr == S_OK; hr = itr.Next(1))
        packets.push_back(PacketOf(itr));
    return packets;
}

std::vector<std::string> BytesOf(const std::vector<Packet>& values)
{
    std::vector<std::string> packets;
    for (const Packet& value : values)
        packets.push_back(value.Bytes());
    return packets;
}

TEST(KRFlexViews, LoseTheirValueWithTheOwnerAndCanThenHaveTheirOwn)
{
    auto pOwner = ValueOf(Array({I32(1), I32(2)}).With("a", I32(3)));
    const auto pAlias = CQZComPtr<CKRFlex>::Adopt(new CKRFlex(*pOwner));
    CQZComPtr<IFlexDataItr> pAttributes;
    ASSERT_EQ(pOwner->GetAttributeItr(pAttributes.Out()), S_OK);
    const CQZComPtr<IFlexDataItr> views[] = {pAlias.Get(), ElementOf(*pAlias).Get(), AttributeOf(*pOwner, "a").Get(),
                                             pAttributes};
    pOwner.Reset();

    for (const auto& pView : views) {
        EXPECT_EQ(pView->GetTopType(), kFD_Illegal);
        EXPECT_EQ(pView->SetF64(2), S_OK);
        EXPECT_EQ(pView->Next(0), E_FAIL);
        EXPECT_EQ(PacketOf(*pView), F64(2).Bytes());
        EXPECT_EQ(pView->ResetItr(), E_FAIL);
    }
}

TEST(KRFlexAttributes, NewOnesComeFirstAndReplacedOnesKeepTheirPlace)
{
    const auto pValue = ValueOf(I32(7));
    EXPECT_EQ(pValue->SetAttribute(CQZStr("abc"), ValueOf(I8(1)).Get()), S_OK);
    EXPECT_EQ(PacketOf(*pValue), Hex("24000000 0240 18000000 0340 0e000000 0009 03000000 61626300 0001 0100"
                                     "0003 07000000"));

    EXPECT_EQ(pValue->SetAttribute(CQZStr("_b"), *ValueOf(Text("x").With("inner", Void()))), S_OK);
    EXPECT_EQ(pValue->SetAttribute(CQZStr("ABC"), *ValueOf(F64(2))), S_OK);
    EXPECT_EQ(pValue->SetAttribute(CQZStr(""), *AttributeOf(*pValue, "_B")), S_OK);
    const Packet text = Text("x").With("inner", Void());
    EXPECT_EQ(PacketOf(*pValue), I32(7).With("ABC", F64(2)).With("_b", text).With("", text).Bytes());
    EXPECT_EQ(pValue->HasAttribute(CQZStr("aBc")), S_OK);
    EXPECT_EQ(pValue->HasAttribute(CQZStr("ab")), S_FALSE);

    EXPECT_EQ(pValue->DeleteAttribute(CQZStr("_b")), S_OK);
    EXPECT_EQ(pValue->DeleteAttribute(CQZStr("missing")), S_OK);
    EXPECT_EQ(PacketOf(*pValue), I32(7).With("ABC", F64(2)).With("", text).Bytes());
    EXPECT_TRUE(FDHasAttribute(pValue->GetPacket()));
    EXPECT_EQ(pValue->DeleteAttributes(), S_OK);
    EXPECT_EQ(PacketOf(*pValue), I32(7).Bytes());
    EXPECT_FALSE(FDHasAttribute(pValue->GetPacket()));
}

TEST(KRFlexAttributes, AViewLastsUntilItsOwnAttributeGoes)
{
    const auto pValue = ValueOf(I32(7).With("a", I32(1)).With("b", I32(2)).With("c", Cluster({Text("x"), Void()})));
    const auto pA = AttributeOf(*pValue, "a");
    const auto pB = AttributeOf(*pValue, "b");
    const auto pC = AttributeOf(*pValue, "c");
    // Its data end, and its empty last element lies, just where the next attribute begins.
    const auto pLast = ElementOf(*pC, 1);

    EXPECT_EQ(pValue->DeleteAttribute(CQZStr("b")), S_OK);
    EXPECT_FALSE(pB->IsActive());
    EXPECT_EQ(PacketOf(*pA), I32(1).Named("a").Bytes());
    EXPECT_EQ(pValue->SetAttribute(CQZStr("a"), *ValueOf(U32(5))), S_OK);
    EXPECT_FALSE(pA->IsActive());
    EXPECT_EQ(Visit(*pLast), BytesOf({Text("x"), Void()}));
}

TEST(KRFlexAttributes, AMissingOneIsNoFailure)
{
    const auto pValue = ValueOf(I32(7).With("a", I16(-2)));
    CQZComPtr<IFlexData> pMissing;
    EXPECT_EQ(pValue->GetAttribute(CQZStr("b"), pMissing.Out()), S_FALSE);
    EXPECT_EQ(PacketOf(*pMissing), "");
    EXPECT_EQ(pMissing->HasAttribute(CQZStr("a")), S_FALSE);
    EXPECT_EQ(pMissing->DeleteAttributes(), S_OK);
    EXPECT_EQ(pMissing->SetAttribute(CQZStr("a"), pValue.Get()), E_FAIL);

    std::int32_t found = -1;
    EXPECT_EQ(PacketOf(pValue->GetAttribute(kFA_Name, &found)), I32(0).Bytes());
    EXPECT_EQ(found, 0);
    CKRFlex plain;
    pValue->GetAttribute(CQZStr("a"), &found).GetAttributeValue(&plain);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(PacketOf(plain), I32(-2).Bytes());
}

TEST(KRFlexAttributes, IteratorSkipsNamesAndFlagsAndStartsAgainAfterADeletion)
{
    Packet packet = I32(7).With("a", I32(1)).Named("own").WithId(9, I32(2));
    packet.descriptor.insert(0, Word(0x8002));
    const auto pValue = ValueOf(packet.With("b", I32(3)));
    CQZComPtr<IFlexDataItr> pItr;
    ASSERT_EQ(pValue->GetAttributeItr(pItr.Out()), S_OK);
    EXPECT_EQ(pItr->Next(3), E_FAIL);
    EXPECT_EQ(pItr->Next(-1), E_FAIL);
    CQZComPtr<IFlexData> pName;
    EXPECT_EQ(pItr->GetAttribute(kFA_Name, pName.Out()), S_OK);
    EXPECT_EQ(PacketOf(*pName), Text("b").Bytes());

    EXPECT_EQ(pValue->DeleteAttribute(CQZStr("b")), S_OK);
    EXPECT_EQ(pItr->Next(1), E_FAIL);
    EXPECT_EQ(Visit(*pItr), BytesOf({I32(2), I32(1).Named("a")}));

    EXPECT_EQ(ValueOf(I32(7).Named("own"))->GetAttributeItr(pItr.Out()), E_FAIL);
    EXPECT_TRUE(pItr);
}

TEST(KRFlexElements, IteratorShowsEachElementAsAWholeValue)
{
    const Packet bareByte = ArrayOf(I8(0), {}, {I8(7)});
    const std::vector<Packet> kLists[] = {
        {I8(1), I8(2), I8(3)},
        {Text("a"), Text(""), Text("bcd")},
        {WideText(u"ab"), WideText(u"")},
        {Flex(I8(1)), Flex(Text("ab"))},
        {bareByte, ArrayOf(I8(0), {}, {I8(8)}), bareByte},
        {Cluster({I8(1), Text("a")}), Cluster({I8(2), Text("bcd")})},
    };
    for (const auto& elements : kLists) {
        for (const Packet& parent : {Array(elements), Cluster(elements)}) {
            const auto pValue = ValueOf(parent);
            const auto pItr = ElementOf(*pValue);
            EXPECT_EQ(Visit(*pItr), BytesOf(elements));
            EXPECT_EQ(PacketOf(*pItr), elements.back().Bytes());
            EXPECT_EQ(PacketOf(pValue->Elt(1)), elements[1].Bytes());
        }
    }
    EXPECT_EQ(PacketOf(ValueOf(ScalarArray<std::int32_t>(0x300, {0, 1, 2, 3, 4, 5}, {2, 3}))->Elt(1, 0)),
              I32(3).Bytes());
}

TEST(KRFlexElements, IteratorStaysInRange)
{
    const auto pArray = ValueOf(Array({I32(1), I32(2), I32(3)}));
    const auto pFixed = ElementOf(*pArray, 2);
    EXPECT_EQ(pFixed->Next(std::numeric_limits<std::int32_t>::max()), DISP_E_OVERFLOW);
    EXPECT_EQ(pFixed->Next(-3), E_FAIL);
    EXPECT_EQ(pFixed->Next(-1), S_OK);
    EXPECT_EQ(PacketOf(*pFixed), I32(2).Bytes());
    const auto pCluster = ValueOf(Cluster({I32(1), I32(2)}));
    EXPECT_EQ(ElementOf(*pCluster, 1)->Next(-1), E_FAIL);

    const std::pair<Packet, HRESULT> kNothingToShow[] = {
        {I32(1), E_FAIL}, {Cluster({}), S_OK}, {ArrayOf(Text(""), {0}, {}), S_OK}, {ArrayOf(I32(0), {-1}, {}), -1}};
    for (const auto& [packet, result] : kNothingToShow) {
        const auto pValue = ValueOf(packet);
        CQZComPtr<IFlexDataItr> pItr;
        EXPECT_EQ(pValue->GetFlexDataItr(pItr.Out()), result);
        EXPECT_EQ(PacketOf(*pItr), "");
        EXPECT_EQ(pItr->Next(0), E_FAIL);
    }
}

TEST(KRFlexElements, ChangesReachTheParentAndEveryOtherView)
{
    const auto record = [](const char* pszText, const char* pszUnit, std::int32_t number) {
        return std::vector{Array({Text("a"), Text(pszText)}), Void(), Flex(I32(1).With("unit", Text(pszUnit))),
                           I32(number)};
    };
    const auto pValue = ValueOf(Cluster(record("b", "m", 1)));
    const auto pTexts = ElementOf(*pValue, 0);
    const auto pText = ElementOf(*pTexts, 1);
    const auto pUnit = AttributeOf(*ElementOf(*pValue, 2), "unit");
    const auto pNumber = ElementOf(*pValue, 3);

    EXPECT_EQ(pValue->SetAttribute(CQZStr("moves"), *ValueOf(Blob(std::string(5000, 'x')))), S_OK);
    EXPECT_EQ(pText->SetText("a much longer text"), S_OK);
    EXPECT_EQ(pUnit->SetText("furlong"), S_OK);
    EXPECT_EQ(pValue->DeleteAttributes(), S_OK);
    EXPECT_EQ(pText->SetText("cut"), S_OK);
    EXPECT_EQ(pNumber->SetI32(9), S_OK);
    EXPECT_EQ(pNumber->SetUI32(8), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(pTexts->InitCluster(0), DISP_E_TYPEMISMATCH);

    const auto expected = record("cut", "furlong", 9);
    EXPECT_EQ(PacketOf(*pValue), Cluster(expected).Bytes());
    EXPECT_EQ(PacketOf(*pTexts), expected[0].Bytes());
    EXPECT_EQ(Visit(*pText), BytesOf({Text("a"), Text("cut")}));
    EXPECT_EQ(Visit(*pNumber), BytesOf(expected));
}

TEST(KRFlexElements, IteratorsOverReplacedElementsAreDetachedEvenIfNoSizeChanges)
{
    const std::int32_t dims[] = {2};
    const std::int32_t numbers[] = {8, 9};
    const auto pValue = ValueOf(Array({Array({I32(1), I32(2)}), Array({I32(3)})}));
    const auto pFirstRow = ElementOf(*pValue, 0);
    const auto pInFirstRow = ElementOf(*pFirstRow);
    const auto pInSecondRow = ElementOf(*ElementOf(*pValue, 1));

    EXPECT_EQ(pFirstRow->SetScalarArray(kFD_I4, 1, dims, 0, numbers, 0, 0), S_OK);
    EXPECT_EQ(PacketOf(*pValue), Array({Array({I32(8), I32(9)}), Array({I32(3)})}).Bytes());
    EXPECT_FALSE(pInFirstRow->IsActive());
    EXPECT_EQ(PacketOf(*pInSecondRow), I32(3).Bytes());

    const auto pPair = ValueOf(Cluster({I32(1), Text("ab")}));
    const auto pSecond = ElementOf(*pPair, 1);
    EXPECT_EQ(pPair->InitCluster(2, ValueOf(I32(2)).Get(), ValueOf(Text("cd")).Get()), S_OK);
    EXPECT_EQ(PacketOf(*pPair), Cluster({I32(2), Text("cd")}).Bytes());
    EXPECT_FALSE(pSecond->IsActive());

    const auto pFlat = ValueOf(Array({F64(1)}));
    const auto pReal = ElementOf(*pFlat);
    EXPECT_EQ(pFlat->SetScalarArray(kFD_I4, 1, dims, 0, numbers, 0, 0), S_OK);
    EXPECT_FALSE(pReal->IsActive());
}

TEST(KRFlexViews, NoOperationNestsBeyondTheLimit)
{
    static const std::int32_t kOne[] = {1};
    const std::pair<std::function<HRESULT(CKRFlex&, const CKRFlex*)>, std::int32_t> kLevelsAdded[] = {
        {[](CKRFlex& v, const CKRFlex* p) { return v.Init(p); }, 0},
        {[](CKRFlex& v, const CKRFlex* p) { return v.InitCluster(1, p); }, 1},
        {[](CKRFlex& v, const CKRFlex* p) { return v.SetAttribute(CQZStr("deep"), *p); }, 1},
        {[](CKRFlex& v, const CKRFlex* p) { return v.SetFlexDataArray(1, kOne, &p, 0); }, 2},
    };
    const Packet outer = Array({Flex(I32(0).With("a", I32(1)))});
    for (const auto& [put, added] : kLevelsAdded) {
        const auto pOuter = ValueOf(outer);
        const auto pAtLevel4 = AttributeOf(*ElementOf(*pOuter), "a");
        EXPECT_EQ(put(*pAtLevel4, ValueOf(Nested(254 - added, Flex)).Get()), E_FAIL);
        EXPECT_EQ(PacketOf(*pOuter), outer.Bytes());
        EXPECT_EQ(put(*pAtLevel4, ValueOf(Nested(253 - added, Flex)).Get()), S_OK);
        EXPECT_TRUE(FDIsSound(pOuter->GetPacketBytes()));
    }

    const auto pDeep = ValueOf(Nested(256, [](const Packet& inner) { return Void().WithId(kFA_Named, inner); }));
    CKRFlex innermost = *pDeep;
    for (std::int32_t level = 1; level < 256; ++level)
        innermost = innermost.GetAttribute(kFA_Named, static_cast<std::int32_t*>(nullptr));
    EXPECT_EQ(innermost.SetTopType(kFD_Flex), E_FAIL);
    EXPECT_EQ(innermost.InitCluster(1, kFD_I4), E_FAIL);
    EXPECT_EQ(innermost.InitCluster(2, kFD_I4, kFD_Flex), E_FAIL);
    EXPECT_EQ(innermost.SetScalarArray(kFD_I4, 1, kOne, 0, kOne, 0, 0), E_FAIL);
    EXPECT_EQ(innermost.SetText("flat"), S_OK);
}

} // namespace
