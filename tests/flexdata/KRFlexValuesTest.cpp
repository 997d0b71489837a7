// Setting and getting a flex value: scalars, strings, arrays and clusters.

#include "flexdata/FlexValues.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace support;

using Setter = std::function<HRESULT(CKRFlex&)>;

constexpr std::int32_t kOneByThree[] = {1, 3};
constexpr std::int32_t kThreeByOne[] = {3, 1};
constexpr std::int32_t kTwo[] = {2};
constexpr std::uint8_t kBytes[] = {1, 2, 3};

Packet F32(float value)
{
    return Scalar(0x302, value);
}

TEST(KRFlex, SettersWriteExactPacketsAndKeepAttributes)
{
    static const char* const kRows[][1] = {{"ab"}, {"c"}, {""}};
    static const void* const kTexts[] = {kRows[0], kRows[1], kRows[2]};
    static const wchar_t* const kWideTexts[] = {L"\U0001F600", L"b"};
    const auto pText = ValueOf(Text("xyz").With("b", I8(1)));
    const auto pBytes = ValueOf(Array({I8(1), I8(2), I8(3)}));
    const CKRFlex* const values[] = {pText.Get(), pBytes.Get()};
    const HostBlob blob("abc");

    const std::pair<Setter, Packet> kCases[] = {
        {[](CKRFlex& v) { return v.SetBool(0x102); }, {Hex("0201"), Hex("02")}},
        {[](CKRFlex& v) { return v.SetI8(-1); }, {Hex("0001"), Hex("ff")}},
        {[](CKRFlex& v) { return v.SetUI8(200); }, {Hex("0101"), Hex("c8")}},
        {[](CKRFlex& v) { return v.SetI16(-2); }, {Hex("0002"), Hex("feff")}},
        {[](CKRFlex& v) { return v.SetUI16(0x102); }, {Hex("0102"), Hex("0201")}},
        {[](CKRFlex& v) { return v.SetI32(7); }, {Hex("0003"), Hex("07000000")}},
        {[](CKRFlex& v) { return v.SetUI32(7); }, U32(7)},
        {[](CKRFlex& v) { return v.SetF32(1.5F); }, F32(1.5F)},
        {[](CKRFlex& v) { return v.SetColor(7); }, Scalar(0x303, 7)},
        {[](CKRFlex& v) { return v.SetI64(-7); }, Scalar(0x400, -7L)},
        {[](CKRFlex& v) { return v.SetUI64(7); }, Scalar(0x401, 7UL)},
        {[](CKRFlex& v) { return v.SetF64(1.5); }, {Hex("0204"), Hex("000000000000f83f")}},
        {[](CKRFlex& v) { return v.SetC32(1, 2); }, Scalar(0x403, 1.F, 2.F)},
        {[](CKRFlex& v) { return v.SetC64(1, 2); }, Scalar(0x501, 1., 2.)},
        {[](CKRFlex& v) { return v.SetQZTime(1, 2, 3, 4); }, Time(0x100000002, 0x300000004)},
        {[](CKRFlex& v) { return v.SetQZStr(CQZStr("abc")); }, {Hex("0009"), Hex("03000000 616263")}},
        {[&](CKRFlex& v) { return v.SetQZBlob(&blob); }, Blob("abc")},
        {[](CKRFlex& v) { return v.SetQZWStr(CQZWStr(L"a\U0001F600")); }, WideText(u"a\xD83D\xDE00")},
        {[](CKRFlex& v) { return v.SetFixedPoint(1, 1, 12, -3, kBytes, 3, 5); },
         {Hex("0208 ffff 0c00 fdffffff"), Hex("0102 ff")}},
        {[](CKRFlex& v) { return v.SetFixedPoint(0, 0, 8, 0, kBytes, 1, 1); }, {Hex("0208 0000 0800 00000000"), "\1"}},
        {[](CKRFlex& v) { return v.SetTopType(kFD_Empty); }, Empty()},
        {[](CKRFlex& v) { return v.SetTopType(kFD_UString); }, WideText(u"")},
        {[](CKRFlex& v) { return v.SetTopType(kFD_UString, 8); }, WideText({u"\0\0", 2})},
        {[](CKRFlex& v) { return v.SetTopType(kFD_Flex); }, Flex(I16(0))},
        {[](CKRFlex& v) { return v.SetTopType(kFD_TypeSpec); }, {Hex("0309"), Hex("06000000 0002")}},
        {[](CKRFlex& v) { return v.SetScalarArray(kFD_UI1, 2, kOneByThree, 0, kBytes, 0, 0); },
         {Hex("0008 0200 06000000 0101"), Hex("01000000 03000000 010203")}},
        {[](CKRFlex& v) { return v.SetScalarArray(kFD_R8, 1, std::array{0}.data(), 0, nullptr, 0, 0); },
         ArrayOf(F64(0), {0}, {})},
        {[](CKRFlex& v) { return v.SetStringArray(kFD_ASting, 2, kThreeByOne, kTexts, 0); },
         ArrayOf(Text(""), {3, 1}, {Text("ab"), Text("c"), Text("")})},
        {[](CKRFlex& v) { return v.SetStringArray(kFD_UString, 1, kTwo, kWideTexts, 0); },
         Array({WideText(u"\xD83D\xDE00"), WideText(u"b")})},
        {[&](CKRFlex& v) { return v.SetFlexDataArray(1, kTwo, values, 0); },
         Array({Flex(Text("xyz").With("b", I8(1))), Flex(Array({I8(1), I8(2), I8(3)}))})},
        {[](CKRFlex& v) { return v.InitCluster(0); }, {Hex("0108 0000"), ""}},
        {[](CKRFlex& v) { return v.InitCluster(2, kFD_I1, kFD_ASting); },
         {Hex("0108 0200 06000000 0001 06000000 0009"), Hex("0000 00000000")}},
        {[&](CKRFlex& v) { return v.InitCluster(3, ElementOf(*pBytes, 1).Get(), pText.Get(), kFD_I4); },
         Cluster({I8(2), Text("xyz").With("b", I8(1)), I32(0)})},
    };

    // Going from each value to every other shows stale bytes, and views that are left behind.
    for (const auto& [set, expected] : kCases) {
        CKRFlex fresh;
        EXPECT_EQ(set(fresh), S_OK);
        ASSERT_EQ(PacketOf(fresh), expected.Bytes());
        for (const auto& earlier : kCases) {
            const auto pOuter = ValueOf(earlier.second.With("a", earlier.second).With("z", Void()));
            const CKRFlex alias = *pOuter;
            const auto pInner = AttributeOf(*pOuter, "a");
            EXPECT_EQ(set(*pInner), S_OK);
            EXPECT_EQ(set(*pOuter), S_OK);
            ASSERT_EQ(PacketOf(alias), expected.With("a", expected).With("z", Void()).Bytes());
            ASSERT_EQ(PacketOf(*pInner), expected.Named("a").Bytes());
        }
    }
}

TEST(KRFlex, ClusterRebuiltInPlaceTakesItsNewShape)
{
    const auto pNumber = ValueOf(I32(7));
    const auto pText = ValueOf(Text("ab"));
    const std::pair<Setter, Packet> kSteps[] = {
        {[&](CKRFlex& v) { return v.InitCluster(2, pNumber.Get(), pText.Get()); }, Cluster({I32(7), Text("ab")})},
        {[&](CKRFlex& v) { return v.InitCluster(2, pText.Get(), pNumber.Get()); }, Cluster({Text("ab"), I32(7)})},
        {[&](CKRFlex& v) { return v.InitCluster(2, kFD_ASting, pNumber.Get()); }, Cluster({Text(""), I32(7)})},
        {[&](CKRFlex& v) { return v.InitCluster(2, pNumber.Get(), kFD_R4); }, Cluster({I32(7), F32(0)})},
    };
    CKRFlex value;
    for (const auto& [set, expected] : kSteps) {
        EXPECT_EQ(set(value), S_OK);
        EXPECT_EQ(PacketOf(value), expected.Bytes());
    }
}

TEST(KRFlex, RefusedSettersChangeNothing)
{
    static const std::vector<std::int32_t> kOnes(17, 1);
    static const std::int32_t kHuge[] = {65536, 65536};
    static const std::int32_t kNegative[] = {-1, -1};
    static const wchar_t* const kBadTexts[] = {L"a", L"\xD800"};
    const CKRFlex none;
    const CKRFlex* const values[] = {&none, &none};
    const std::vector<CKRFlex::ClusterElt> many(33, kFD_I4);

    const std::pair<Setter, HRESULT> kCases[] = {
        {[](CKRFlex& v) { return v.SetTopType(kFD_Void); }, E_FAIL},
        {[](CKRFlex& v) { return v.SetTopType(kFD_Array); }, E_FAIL},
        {[](CKRFlex& v) { return v.SetTopType(kFD_Path); }, E_FAIL},
        {[](CKRFlex& v) { return v.SetTopType(static_cast<FLEXTYPE>(0x4002)); }, E_FAIL},
        {[](CKRFlex& v) { return v.SetQZStr(nullptr); }, E_INVALIDARG},
        {[](CKRFlex& v) { return v.SetQZWStr(CQZWStr(L"\x110000")); }, E_FAIL},
        {[](CKRFlex& v) {
             return v.SetBlob({kBytes, 0x7FFFFFFC});
         },
         E_OUTOFMEMORY},
        {[](CKRFlex& v) { return v.SetFixedPoint(0, 0, 17, 0, kBytes, 3, 0); }, E_INVALIDARG},
        {[](CKRFlex& v) { return v.SetFixedPoint(0, 0, 32769, 0, kBytes, 9999, 0); }, E_INVALIDARG},
        {[](CKRFlex& v) { return v.SetScalarArray(kFD_I1, 0, kTwo, 0, kBytes, 0, 0); }, E_INVALIDARG},
        {[](CKRFlex& v) { return v.SetScalarArray(kFD_I1, 17, kOnes.data(), 0, kBytes, 0, 0); }, E_INVALIDARG},
        {[](CKRFlex& v) { return v.SetScalarArray(kFD_I1, 2, kNegative, 0, kBytes, 0, 0); }, E_INVALIDARG},
        {[](CKRFlex& v) { return v.SetScalarArray(kFD_ASting, 1, kTwo, 0, kBytes, 0, 0); }, E_INVALIDARG},
        {[](CKRFlex& v) { return v.SetScalarArray(kFD_I1, 2, kHuge, 0, kBytes, 0, 0); }, E_FAIL},
        {[](CKRFlex& v) { return v.SetStringArray(kFD_ASting, 2, kHuge, kBadTexts, 0); }, DISP_E_OVERFLOW},
        {[](CKRFlex& v) { return v.SetStringArray(kFD_UString, 1, kTwo, kBadTexts, 0); }, E_FAIL},
        {[](CKRFlex& v) { return v.SetStringArray(kFD_Blob, 1, kTwo, kBadTexts, 0); }, E_INVALIDARG},
        {[&](CKRFlex& v) { return v.SetFlexDataArray(1, kTwo, values, 0); }, E_FAIL},
        {[&](CKRFlex& v) { return v.InitClusterFrom(33, many); }, E_INVALIDARG},
        {[](CKRFlex& v) { return v.InitCluster(2, kFD_I4, kFD_Flex); }, E_INVALIDARG},
        {[&](CKRFlex& v) { return v.InitCluster(1, &none); }, E_INVALIDARG},
        {[&](CKRFlex& v) { return v.SetAttribute(CQZStr("a"), none); }, E_FAIL},
        {[&](CKRFlex& v) { return v.SetFlexData(&none); }, E_FAIL},
        {[](CKRFlex& v) { return v.SetPacket(AsBytes(I32(1).Bytes() + "xx")); }, E_FAIL},
        {[](CKRFlex& v) { return v.SetSize(20, true); }, E_FAIL},
    };
    const Packet packet = Array({Text("kept")}).With("a", I32(1));
    const auto pValue = ValueOf(packet);
    const auto pElement = ElementOf(*pValue);
    for (const auto& refusal : kCases) {
        SCOPED_TRACE(&refusal - kCases);
        EXPECT_EQ(refusal.first(*pValue), refusal.second);
        EXPECT_EQ(PacketOf(*pValue), packet.Bytes());
        EXPECT_EQ(pElement->GetText(), "kept");
    }
}

template <class T>
struct Reading {
    Packet stored;
    T value;
    HRESULT result;
};

template <class T>
void ExpectReadings(HRESULT (CKRFlex::*pfnGet)(T*) const, const std::vector<Reading<T>>& readings)
{
    T value = 99;
    EXPECT_EQ((CKRFlex().*pfnGet)(&value), E_FAIL);
    EXPECT_EQ(value, T(99));
    for (const Reading<T>& reading : readings) {
        SCOPED_TRACE(&reading - readings.data());
        value = 99;
        EXPECT_EQ((*ValueOf(reading.stored).*pfnGet)(&value), reading.result);
        EXPECT_EQ(value, reading.value);
    }
}

TEST(KRFlex, NumbersConvertByTheTable)
{
    constexpr HRESULT kOver = DISP_E_OVERFLOW;
    constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;
    constexpr auto kLeast32 = std::numeric_limits<std::int32_t>::min();
    constexpr auto kLeast64 = std::numeric_limits<std::int64_t>::min();
    const auto i64 = [](std::int64_t value) { return Scalar(0x400, value); };
    const auto u64 = [](std::uint64_t value) { return Scalar(0x401, value); };

    ExpectReadings(&CKRFlex::GetI32, {{I8(-1), -1, S_OK},
                                      {Scalar(0x101, '\xFF'), 255, S_OK},
                                      {U32(0x80000000), kLeast32, kOver},
                                      {i64(-5), -5, S_OK},
                                      {i64(0x100000005), 5, kOver},
                                      {u64(0x80000000), kLeast32, kOver},
                                      {F64(-3.9), -3, S_OK},
                                      {F64(2147483647.5), 2147483647, kOver},
                                      {F64(3e9), kLeast32, kOver},
                                      {F32(-0x1p31F), kLeast32, S_OK},
                                      {F32(0x1p31F), kLeast32, kOver},
                                      {F64(NAN), kLeast32, kOver},
                                      {Bool(true), 99, kMismatch}});
    ExpectReadings(&CKRFlex::GetUI32, {{I16(-1), ~0U, S_OK},
                                       {I32(-1), ~0U, kOver},
                                       {i64(-1), ~0U, kOver},
                                       {F64(4294967295), ~0U, S_OK},
                                       {F32(0x1p32F), 0, kOver},
                                       {F64(0x1p32 + 5), 5, kOver},
                                       {F64(-0.5), 0, kOver},
                                       {F64(0x1p63 + 2048), 0, kOver},
                                       {F64(NAN), 0, kOver}});
    ExpectReadings(&CKRFlex::GetI64, {{U32(~0U), 0xFFFFFFFF, S_OK},
                                      {u64(5), 5, kOver},
                                      {F32(-3.5F), -3, S_OK},
                                      {F64(-0x1p63), kLeast64, S_OK},
                                      {F64(0x1p63), kLeast64, kOver},
                                      {F64(0x1.8p63), kLeast64 / 2, kOver},
                                      {F32(0x1.8p63F), kLeast64, kOver},
                                      {F64(0x1p64), 0, kOver},
                                      {F64(NAN), kLeast64, kOver}});
    ExpectReadings(&CKRFlex::GetUI64, {{I32(-1), ~0UL, S_OK},
                                       {i64(5), 5, kOver},
                                       {F32(0x1.8p63F), 3UL << 62, S_OK},
                                       {F64(-1.5), ~0UL, kOver},
                                       {F64(0x1p64), 0, kOver},
                                       {F64(-1e30), 1UL << 63, kOver},
                                       {F32(NAN), 1UL << 63, kOver}});
    ExpectReadings(&CKRFlex::GetF64, {{u64(~0UL), 0x1p64, S_OK}, {F32(1.5F), 1.5, S_OK}, {Text("1"), 99, kMismatch}});
    ExpectReadings(&CKRFlex::GetBool, {{Scalar(0x102, '\2'), 1, S_OK},
                                       {{Word(0x102), Hex("00 01")}, 0, S_OK},
                                       {{Word(0x202), Word(0x100)}, 1, S_OK},
                                       {I32(0x1000000), 1, S_OK},
                                       {I16(1), 0, kMismatch}});
    ExpectReadings(&CKRFlex::GetColor, {{Scalar(0x303, 7), 7, S_OK}, {U32(7), 99, kMismatch}});
}

TEST(KRFlex, ReadsComplexTimeAndFixedPointValues)
{
    std::array<float, 2> single{};
    std::array<double, 2> wide{};
    EXPECT_EQ(ValueOf(Scalar(0x501, 1., 2.))->GetC32(&single[0], &single[1]), S_OK);
    EXPECT_EQ(single, (std::array{1.F, 2.F}));
    EXPECT_EQ(ValueOf(Scalar(0x403, 3.F, 4.F))->GetC64(&wide[0], &wide[1]), S_OK);
    EXPECT_EQ(ValueOf({Word(0x600), std::string(32, 0)})->GetC64(&wide[0], &wide[1]), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(wide, (std::array{3., 4.}));
    EXPECT_EQ(ValueOf(I32(3))->GetC32(&single[0], &single[1]), S_OK);
    EXPECT_EQ(single, (std::array{3.F, 0.F}));

    std::array<std::uint32_t, 4> t{};
    EXPECT_EQ(ValueOf(Time(0x100000002, 0x300000004))->GetQZTime(&t[0], &t[1], &t[2], &t[3]), S_OK);
    EXPECT_EQ(ValueOf(F64(1))->GetQZTime(&t[0], &t[1], &t[2], &t[3]), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(t, (std::array{1U, 2U, 3U, 4U}));

    std::array<std::int32_t, 4> f{};
    std::uint16_t wordLength = 0;
    std::uint16_t bits = 0;
    const auto get = [&](const Packet& packet, std::uint32_t room) {
        return ValueOf(packet)->GetFixedPoint(&f[0], &f[1], &wordLength, &f[2], &bits, room, &f[3]);
    };
    const Packet fixedPoint{Hex("0208 00ff 0c00 fdffffff"), Hex("0102 80")};
    EXPECT_EQ(get(fixedPoint, 1), E_INVALIDARG);
    EXPECT_EQ(get(I16(1), 2), E_INVALIDARG);
    EXPECT_EQ(get(fixedPoint, 2), S_OK);
    EXPECT_EQ(f, (std::array{0, 1, -3, 1}));
    EXPECT_EQ(wordLength, 12);
    EXPECT_EQ(bits, 0x201);
}

TEST(KRFlex, TextReadsInEitherWidth)
{
    CQZStr narrow;
    CQZWStr wide;
    for (const Packet& packet : {Text("abc"), WideText(u"abc")}) {
        EXPECT_EQ(ValueOf(packet)->GetQZStr(narrow = "earlier"), S_OK);
        EXPECT_EQ(ValueOf(packet)->GetQZWStr(wide = L"earlier"), S_OK);
        EXPECT_EQ(narrow.View(), "abc");
        EXPECT_EQ(wide.View(), L"abc");
    }
    EXPECT_EQ(ValueOf(WideText(u"\xDBFF\xDFFF"))->GetQZWStr(wide), S_OK);
    EXPECT_EQ(wide.View(), L"\U0010FFFF");

    for (const auto* pszBroken : {u"a\xD83D", u"\xD83Dz", u"\xDE00"}) {
        EXPECT_EQ(ValueOf(WideText(pszBroken))->GetQZWStr(wide), E_FAIL);
        EXPECT_EQ(ValueOf(WideText(pszBroken))->GetQZStr(narrow), E_FAIL);
    }

    HostBlob blob;
    EXPECT_EQ(ValueOf(Blob("abc"))->GetQZBlob(&blob), S_OK);
    EXPECT_EQ(ValueOf(Text("x"))->GetQZBlob(&blob), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(ValueOf(Blob("x"))->GetQZStr(narrow), DISP_E_TYPEMISMATCH);
    blob.result = E_ACCESSDENIED;
    EXPECT_EQ(ValueOf(Blob("x"))->GetQZBlob(&blob), E_ACCESSDENIED);
    EXPECT_EQ(blob.bytes, "abc");
}

TEST(KRFlex, ArraysReadInBulk)
{
    const Packet shorts = ScalarArray<std::int16_t>(0x200, {1, -2}, {2, 1});
    const struct {
        Packet array;
        FLEXTYPE type;
        std::int32_t room;
        HRESULT result;
        std::string elements;
    } kCases[] = {
        {Array({I8(1), I8(2), I8(3)}), kFD_I1, 3, S_OK, "\1\2\3"},
        {shorts, kFD_I4, 8, S_OK, LE(1, -2)},
        {shorts, kFD_R4, 8, S_OK, LE(1.F, -2.F)},
        {shorts, kFD_R8, 16, S_OK, LE(1., -2.)},
        {Array({F64(3e9), F64(2.5)}), kFD_I4, 8, S_OK, LE(0x80000000, 2)},
        {shorts, kFD_R8, 15, E_FAIL, ""},
        {shorts, kFD_UI4, 16, DISP_E_TYPEMISMATCH, ""},
        {Array({Bool(true)}), kFD_I4, 16, DISP_E_TYPEMISMATCH, ""},
        {Array({Text("a")}), kFD_ASting, 16, DISP_E_TYPEMISMATCH, ""},
        {ArrayOf(I32(0), {-2}, {}), kFD_I4, 16, DISP_E_OVERFLOW, ""},
        {Cluster({I32(1)}), kFD_I4, 16, E_FAIL, ""},
    };
    for (const auto& [array, type, room, result, elements] : kCases) {
        std::string buffer(20, '.');
        EXPECT_EQ(ValueOf(array)->GetScalarArray(type, room, buffer.data(), 0, 0), result);
        EXPECT_EQ(buffer, elements + std::string(20 - elements.size(), '.'));
    }
}

TEST(KRFlex, TellsItsShape)
{
    const auto shape = [](const CKRFlex& v) {
        return std::vector{v.GetNumDims(), v.GetTotalEltCount(), v.GetDimSize(-1), v.GetDimSize(0), v.GetDimSize(1)};
    };
    EXPECT_EQ(shape(CKRFlex()), (std::vector{0, 1, 0, 0, 0}));
    EXPECT_EQ(shape(*ValueOf(I32(5))), (std::vector{0, 1, 0, 0, 0}));
    EXPECT_EQ(shape(*ValueOf(Cluster({I32(1), Void()}))), (std::vector{1, 2, 0, 2, 0}));
    EXPECT_EQ(shape(*ValueOf(ArrayOf(Void(), {2, 3}, {}))), (std::vector{2, 6, 0, 2, 3}));
    EXPECT_EQ(shape(*ValueOf(ArrayOf(I32(0), {}, {I32(5)}))), (std::vector{0, 1, 0, 0, 0}));

    const auto pValue = ValueOf(Cluster({I32(1), Void()}));
    EXPECT_TRUE(pValue->CompareType(ValueOf(Cluster({I32(2)})).Get()));
    EXPECT_FALSE(pValue->CompareType(ValueOf(Cluster({})).Get()));
    EXPECT_FALSE(pValue->CompareType(ValueOf(Array({I32(1)})).Get()));
}

TEST(KRFlex, TemplateHasTheTypeAndTheLeastData)
{
    const Packet record = Cluster({I8(0), Text(""), Flex(I32(0))});
    const auto pValue = ValueOf(Cluster({I8(5), Text("long"), Flex(WideText(u"long")), Array({Text("a"), Text("b")}),
                                         ArrayOf(record, {0, 4}, {})})
                                    .With("a", Text("kept")));
    CKRFlex target;
    EXPECT_EQ(pValue->GetTemplate(&target), S_OK);
    EXPECT_EQ(PacketOf(target),
              Cluster({I8(5), Text(""), Flex(WideText(u"")), Array({Text("a")}), ArrayOf(record, {1, 1}, {record})})
                  .With("a", Text("kept"))
                  .Bytes());

    std::int32_t size = 0;
    const auto pDummy = CKRFlex::GetDummyData(kFD_Flex, &size, nullptr);
    EXPECT_EQ(AsString({pDummy.get(), pDummy.get() + size}), I32(0).Bytes());
}

} // namespace
