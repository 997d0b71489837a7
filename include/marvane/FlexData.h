#pragma once

#include "marvane/Buffer.h"
#include "marvane/Stream.h"

/// The type of a flex value. Below 0x700, bits 8 to 10 give the size of the data: none, 1, 2, 4, 8, 16 or 32 bytes.
/// The digit in a name counts bytes.
enum FLEXTYPE : std::uint16_t {
    kFD_Illegal = 0x000,
    kFD_Void = 0x001,
    kFD_I1 = 0x100,
    kFD_UI1 = 0x101,
    kFD_Bool = 0x102,
    kFD_I2 = 0x200,
    kFD_UI2 = 0x201,
    kFD_Bool16 = 0x202,
    kFD_I4 = 0x300,
    kFD_UI4 = 0x301,
    kFD_R4 = 0x302,
    kFD_Color = 0x303,
    kFD_Empty = 0x305, ///< The value of nothing.
    kFD_Null = 0x306,
    kFD_I8 = 0x400,
    kFD_UI8 = 0x401,
    kFD_R8 = 0x402,
    kFD_C4 = 0x403,   ///< Complex, in single precision.
    kFD_C8 = 0x501,   ///< Complex, in double precision.
    kFD_Time = 0x504, ///< Signed 64.64 fixed-point seconds since 1904-01-01 00:00:00 UTC.
    kFD_C16 = 0x600,  ///< Carried as it is; no getter reads it.
    kFD_Array = 0x800,
    kFD_Cluster = 0x801, ///< A record: elements of any types, in order.
    kFD_FixedPoint = 0x802,
    kFD_FixedPointEx = 0x803,
    kFD_ASting = 0x900, ///< Narrow text.
    kFD_Blob = 0x901,
    kFD_Flex = 0x902,     ///< Another value, with its own type and attributes.
    kFD_TypeSpec = 0x903, ///< A type without a value.
    kFD_Path = 0x905,
    kFD_UString = 0xA00, ///< UTF-16 text.
    kFD_U32String = 0xB00,
};

/// The kinds of attribute.
enum FLEXATTR : std::uint16_t {
    kFA_Named = 2, ///< An attribute that has a name.
    kFA_Name = 3,  ///< That name, a kFD_ASting. It is an attribute of the attribute.
};

inline constexpr std::int32_t kFlexMaxDims = 16;

/// How deeply values may lie in each other, as elements or attributes. The outermost value is the first level.
inline constexpr std::int32_t kFlexMaxLevels = 256;

inline constexpr _GUID IID_IFlexData = MakeZUID(1010);
inline constexpr _GUID IID_IFlexDataItr = MakeZUID(1011);
inline constexpr _GUID IID_IFlexData2 = MakeZUID(1101);
inline constexpr _GUID IID_IFlexData3 = MakeZUID(1102);

struct IFlexDataItr;

/// One typed value with named attributes.
///
/// A setter changes the type if it has to and keeps the attributes; when it fails, the value is as it was. A getter
/// converts between the numeric types. It answers DISP_E_OVERFLOW for a number that does not fit, having stored what
/// does; DISP_E_TYPEMISMATCH for a type it cannot convert; and E_FAIL when the object holds no value.
///
/// Iterators and attribute objects are views: they read and write the bytes of the value they came from. A view holds
/// no value any more once what it showed is deleted or replaced, or that value is released.
///
/// AddRef and Release may come from any thread. Several threads may read a value at once, through its getters or as the
/// source of a copy, while none changes it. Changing it, and making or finally releasing a view, is for one thread at a
/// time among a value and all its views.
struct IFlexData : IUnknown {
    static constexpr const _GUID& kIID = IID_IFlexData;

    /// Both answer E_FAIL.
    virtual HRESULT BeginTransaction(std::int32_t flags) = 0;
    virtual HRESULT EndTransaction() = 0;

    /// Only the low byte is kept.
    virtual HRESULT SetBool(std::int32_t value) = 0;
    /// Gives 1 or 0, from kFD_Bool, kFD_Bool16 or kFD_I4.
    virtual HRESULT GetBool(std::int32_t* pValue) const = 0;
    virtual HRESULT SetI32(std::int32_t value) = 0;
    virtual HRESULT GetI32(std::int32_t* pValue) const = 0;
    virtual HRESULT SetUI32(std::uint32_t value) = 0;
    /// A negative kFD_I1 or kFD_I2 wraps around and is not reported.
    virtual HRESULT GetUI32(std::uint32_t* pValue) const = 0;
    virtual HRESULT SetI64(std::int64_t value) = 0;
    /// Every kFD_UI8 is reported as an overflow.
    virtual HRESULT GetI64(std::int64_t* pValue) const = 0;
    virtual HRESULT SetUI64(std::uint64_t value) = 0;
    /// Every kFD_I8 is reported as an overflow. A narrower negative integer wraps around and is not reported.
    virtual HRESULT GetUI64(std::uint64_t* pValue) const = 0;
    virtual HRESULT SetF64(double value) = 0;
    virtual HRESULT GetF64(double* pValue) const = 0;
    virtual HRESULT SetC32(float real, float imaginary) = 0;
    virtual HRESULT GetC32(float* pReal, float* pImaginary) const = 0;
    virtual HRESULT SetC64(double real, double imaginary) = 0;
    virtual HRESULT GetC64(double* pReal, double* pImaginary) const = 0;

    /// Either text getter reads both kFD_ASting and kFD_UString. Wide text that is not Unicode gives E_FAIL.
    virtual HRESULT SetQZStr(const IQZStr* pText) = 0;
    virtual HRESULT GetQZStr(IQZStr* pText) const = 0;
    virtual HRESULT SetQZWStr(const IQZWStr* pText) = 0;
    virtual HRESULT GetQZWStr(IQZWStr* pText) const = 0;
    virtual HRESULT SetQZBlob(const IQZBlob* pBytes) = 0;
    virtual HRESULT GetQZBlob(IQZBlob* pBytes) const = 0;

    /// Deep copies, attributes included. A view that is copied into becomes a value of its own. A source of the
    /// host's own making that answers a failure leaves this object without a value.
    virtual HRESULT SetFlexData(const IFlexData* pSource) = 0;
    virtual HRESULT GetFlexData(IFlexData* pTarget) const = 0;
    /// The same, from and to the bytes of a packet. Bytes that are not exactly one sound packet give E_FAIL.
    virtual HRESULT SetFlexDataStr(const IQZBlob* pPacket) = 0;
    virtual HRESULT GetFlexDataStr(IQZBlob* pPacket) const = 0;
    /// Takes one packet in two reads, its length and the rest. After a failure the value is kFD_Empty.
    virtual HRESULT Read(ISequentialStream* pStream) = 0;
    /// Hands over the packet in one write.
    virtual HRESULT Write(ISequentialStream* pStream) const = 0;

    /// Makes the value zero or empty of that type. Arrays, clusters, fixed point, paths and types without data give
    /// E_FAIL.
    virtual HRESULT SetTopType(FLEXTYPE type) = 0;
    /// kFD_Illegal when the object holds no value.
    virtual FLEXTYPE GetTopType() const = 0;
    /// Answers E_FAIL.
    virtual HRESULT SetType(IFlexData* pType) = 0;

    /// Makes the value an array of a fixed-size type, with 1 to kFlexMaxDims dimensions, of which the first varies
    /// slowest. The byte count and the unnamed arguments are not used.
    virtual HRESULT SetScalarArray(FLEXTYPE type, std::int32_t numDims, const std::int32_t* pDims,
                                   std::int32_t byteCount, const void* pElements, std::int32_t, std::int32_t) = 0;
    /// Gives all elements, as their own type or, if they are numbers, as kFD_I4, kFD_R4 or kFD_R8. E_FAIL when the
    /// value is no array or the buffer is too small. The unnamed arguments are not used.
    virtual HRESULT GetScalarArray(FLEXTYPE type, std::int32_t bufferBytes, void* pBuffer, std::int32_t,
                                   std::int32_t) = 0;
    /// Answers E_FAIL.
    virtual HRESULT SetArrayShape(IFlexData* pElement, std::int32_t numDims, std::int32_t* pDims) = 0;
    /// A cluster has one dimension, and a value that is neither array nor cluster has none.
    virtual std::int32_t GetNumDims() const = 0;
    /// The product of the dimensions' sizes, so 1 for a scalar; -1 when it does not fit.
    virtual std::int32_t GetTotalEltCount() const = 0;
    /// 0 for a dimension that the value does not have.
    virtual std::int32_t GetDimSize(std::int32_t dim) const = 0;
    /// Answers E_FAIL.
    virtual HRESULT SetCluster(std::int32_t count, IFlexData* pElements) = 0;
    /// An iterator on the first element of an array or cluster. An element's type cannot be changed through it. There
    /// is an iterator to release even when this fails for a value of another type.
    virtual HRESULT GetFlexDataItr(IFlexDataItr** ppItr) = 0;

    /// Stores a copy, in place of the attribute of that name. Names are compared without regard to ASCII case.
    virtual HRESULT SetAttribute(const IQZStr* pName, IFlexData* pValue) = 0;
    /// S_OK when it is there, S_FALSE when not.
    virtual HRESULT HasAttribute(const IQZStr* pName) const = 0;
    virtual HRESULT DeleteAttribute(const IQZStr* pName) = 0;
    virtual HRESULT DeleteAttributes() = 0;
    /// A view of the attribute. When there is none, S_FALSE and an object without a value, which must be released too.
    virtual HRESULT GetAttribute(FLEXATTR id, IFlexData** ppValue) = 0;
    virtual HRESULT GetAttribute(const IQZStr* pName, IFlexData** ppValue) = 0;
    /// An iterator on the newest attribute; its own kFA_Name attribute tells which one it shows. When there is none,
    /// E_FAIL and an iterator that must be released too.
    virtual HRESULT GetAttributeItr(IFlexDataItr** ppItr) = 0;
};

/// A view that moves over the elements or the attributes of a value. QueryInterface does not give it out.
struct IFlexDataItr : IFlexData {
    static constexpr const _GUID& kIID = IID_IFlexDataItr;

    virtual HRESULT ResetItr() = 0;
    /// A step that would leave the range gives E_FAIL, and the iterator stays. Only an iterator over array elements of
    /// a fixed size steps backward.
    virtual HRESULT Next(std::int32_t step) = 0;
};

/// The narrower numbers, colours and time stamps of a flex value.
struct IFlexData2 : IUnknown {
    static constexpr const _GUID& kIID = IID_IFlexData2;

    virtual HRESULT SetF32(float value) = 0;
    virtual HRESULT SetColor(std::uint32_t value) = 0;
    virtual HRESULT GetColor(std::uint32_t* pValue) const = 0;
    virtual HRESULT SetI16(std::int16_t value) = 0;
    virtual HRESULT SetUI16(std::uint16_t value) = 0;
    virtual HRESULT SetI8(char value) = 0;
    virtual HRESULT SetUI8(std::uint8_t value) = 0;
    virtual HRESULT SetQZTime(std::uint32_t secondsHigh, std::uint32_t secondsLow, std::uint32_t fractionHigh,
                              std::uint32_t fractionLow) = 0;
    virtual HRESULT GetQZTime(std::uint32_t* pSecondsHigh, std::uint32_t* pSecondsLow, std::uint32_t* pFractionHigh,
                              std::uint32_t* pFractionLow) const = 0;
};

/// Fixed-point numbers of up to 32768 bits. Their bytes number the least power of two that holds the word length. A
/// buffer smaller than that, or a getter on a value of another type, gives E_INVALIDARG.
struct IFlexData3 : IFlexData2 {
    static constexpr const _GUID& kIID = IID_IFlexData3;

    virtual HRESULT SetFixedPoint(std::int32_t isSigned, std::int32_t hasOverflowStatus, std::uint16_t wordLength,
                                  std::int32_t integerWordLength, const void* pValue, std::uint32_t valueBytes,
                                  std::int32_t overflow) = 0;
    virtual HRESULT GetFixedPointDatasize(std::uint16_t* pBytes) const = 0;
    /// The overflow flag is stored only when the number has an overflow status.
    virtual HRESULT GetFixedPoint(std::int32_t* pIsSigned, std::int32_t* pHasOverflowStatus, std::uint16_t* pWordLength,
                                  std::int32_t* pIntegerWordLength, void* pValue, std::uint32_t valueBytes,
                                  std::int32_t* pOverflow) const = 0;
};
