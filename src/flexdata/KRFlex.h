#pragma once

#include "flexdata/FlexPacket.h"
#include "flexdata/KRPtrFixer.h"
#include "marvane/ComPtr.h"
#include "marvane/FlexData.h"
#include "qzcom/qzcore/ByteVector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

/// The flex value component: one value, held as one packet that is always sound.
///
/// It starts with one reference and no value. It may live on the stack or in another object; only one made with new
/// may be released to 0.
///
/// The object that holds the bytes is their owner. Attribute objects, iterators and aliases are views of the owner's
/// bytes, and form a chain behind it so that every change can move, resize or detach them. Copying or assigning a
/// CKRFlex makes such an alias, which loses its value with the owner; SetFlexData makes a copy that lasts. A large
/// copy shares the owner's block until either of them changes, and then takes bytes of its own (copy on write). Making
/// or ending a view changes the chain even of a constant value, and is for one thread at a time. Getters and deep
/// copies neither write to their source nor follow its chain, so any number of threads may use those meanwhile.
///
/// No member throws. What is not described here is described at the interfaces.
class CKRFlex : public IFlexDataItr, public IQZBlob, public IFlexData3 {
public:
    using Bytes = std::span<const std::uint8_t>;

    /// A cluster element: the zero or empty value of a type, or a copy of a value with its attributes.
    struct ClusterElt {
        ClusterElt(FLEXTYPE code) noexcept : type(code) {}
        ClusterElt(const CKRFlex* pSource) noexcept : pValue(pSource) {}

        FLEXTYPE type = kFD_Flex;
        const CKRFlex* pValue = nullptr;
    };

    static constexpr std::int32_t kMaxClusterElts = 32;

    CKRFlex() = default;
    CKRFlex(const CKRFlex& source) noexcept;
    /// An owner that is assigned one of its own views takes a copy instead.
    CKRFlex& operator=(const CKRFlex& source) noexcept;

    /// A new object that holds the 32-bit integer 0; null without memory.
    static CQZComPtr<CKRFlex> Create() noexcept;

    /// The component behind an interface; null for null and for an implementation of the host's.
    static const CKRFlex* FromInterface(const IFlexData* pValue) noexcept;
    static CKRFlex* FromInterface(IFlexData* pValue) noexcept;

    // The order of the virtual members, down to the destructor, is that of the slots which hosts call.

    HRESULT QueryInterface(const _GUID& iid, void** ppv) final;
    std::uint32_t AddRef() final;
    std::uint32_t Release() final;

    HRESULT BeginTransaction(std::int32_t) final { return E_FAIL; }
    HRESULT EndTransaction() final { return E_FAIL; }
    HRESULT SetBool(std::int32_t value) final;
    HRESULT GetBool(std::int32_t* pValue) const final;
    HRESULT SetI32(std::int32_t value) final;
    HRESULT GetI32(std::int32_t* pValue) const final;
    HRESULT SetUI32(std::uint32_t value) final;
    HRESULT GetUI32(std::uint32_t* pValue) const final;
    HRESULT SetI64(std::int64_t value) final;
    HRESULT GetI64(std::int64_t* pValue) const final;
    HRESULT SetUI64(std::uint64_t value) final;
    HRESULT GetUI64(std::uint64_t* pValue) const final;
    HRESULT SetF64(double value) final;
    HRESULT GetF64(double* pValue) const final;
    HRESULT SetC32(float real, float imaginary) final;
    HRESULT GetC32(float* pReal, float* pImaginary) const final;
    HRESULT SetC64(double real, double imaginary) final;
    HRESULT GetC64(double* pReal, double* pImaginary) const final;
    HRESULT SetQZStr(const IQZStr* pText) final;
    HRESULT GetQZStr(IQZStr* pText) const final;
    HRESULT SetQZWStr(const IQZWStr* pText) final;
    HRESULT GetQZWStr(IQZWStr* pText) const final;
    HRESULT SetQZBlob(const IQZBlob* pBytes) final;
    HRESULT GetQZBlob(IQZBlob* pBytes) const final;
    HRESULT SetFlexData(const IFlexData* pSource) final;
    HRESULT GetFlexData(IFlexData* pTarget) const final;
    HRESULT SetFlexDataStr(const IQZBlob* pPacket) final;
    HRESULT GetFlexDataStr(IQZBlob* pPacket) const final;
    HRESULT Read(ISequentialStream* pStream) final;
    HRESULT Write(ISequentialStream* pStream) const final;
    HRESULT SetTopType(FLEXTYPE type) final { return SetTopType(type, 0); }
    FLEXTYPE GetTopType() const final { return m_bActive ? FTSGetType(m_pBaseType) : kFD_Illegal; }
    HRESULT SetType(IFlexData*) final { return E_FAIL; }
    HRESULT SetScalarArray(FLEXTYPE type, std::int32_t numDims, const std::int32_t* pDims, std::int32_t byteCount,
                           const void* pElements, std::int32_t, std::int32_t) final;
    HRESULT GetScalarArray(FLEXTYPE type, std::int32_t bufferBytes, void* pBuffer, std::int32_t, std::int32_t) final;
    HRESULT SetArrayShape(IFlexData*, std::int32_t, std::int32_t*) final { return E_FAIL; }
    std::int32_t GetNumDims() const final;
    std::int32_t GetTotalEltCount() const final;
    std::int32_t GetDimSize(std::int32_t dim) const final;
    HRESULT SetCluster(std::int32_t, IFlexData*) final { return E_FAIL; }
    /// A CKRFlexItr on the stack does the same without an allocation.
    HRESULT GetFlexDataItr(IFlexDataItr** ppItr) final;
    HRESULT SetAttribute(const IQZStr* pName, IFlexData* pValue) final;
    HRESULT HasAttribute(const IQZStr* pName) const final;
    HRESULT DeleteAttribute(const IQZStr* pName) final;
    HRESULT DeleteAttributes() final;
    HRESULT GetAttribute(FLEXATTR id, IFlexData** ppValue) override;
    HRESULT GetAttribute(const IQZStr* pName, IFlexData** ppValue) override;
    HRESULT GetAttributeItr(IFlexDataItr** ppItr) final;
    HRESULT ResetItr() override { return E_FAIL; }
    HRESULT Next(std::int32_t) override { return E_FAIL; }

    HRESULT SetI8(char value) final;
    HRESULT SetI16(std::int16_t value) final;
    HRESULT SetUI8(std::uint8_t value) final;
    HRESULT SetUI16(std::uint16_t value) final;
    HRESULT SetF32(float value) final;
    HRESULT SetColor(std::uint32_t value) final;
    HRESULT GetColor(std::uint32_t* pValue) const final;
    HRESULT SetQZTime(std::uint32_t secondsHigh, std::uint32_t secondsLow, std::uint32_t fractionHigh,
                      std::uint32_t fractionLow) final;
    HRESULT GetQZTime(std::uint32_t* pSecondsHigh, std::uint32_t* pSecondsLow, std::uint32_t* pFractionHigh,
                      std::uint32_t* pFractionLow) const final;
    /// Makes the value an array of kFD_ASting from char strings, or of kFD_UString from wchar_t strings, each ending
    /// in a zero. The table has a pointer for each index of the first dimension: to the element in the last dimension,
    /// else to the table of the remaining ones.
    virtual HRESULT SetStringArray(FLEXTYPE type, std::int32_t numDims, const std::int32_t* pDims, const void* pTable,
                                   std::int32_t);
    /// Makes the value an array of kFD_Flex, from such a table of CKRFlex pointers.
    virtual HRESULT SetFlexDataArray(std::int32_t numDims, const std::int32_t* pDims, const void* pTable, std::int32_t);
    HRESULT SetFixedPoint(std::int32_t isSigned, std::int32_t hasOverflowStatus, std::uint16_t wordLength,
                          std::int32_t integerWordLength, const void* pValue, std::uint32_t valueBytes,
                          std::int32_t overflow) final;
    HRESULT GetFixedPointDatasize(std::uint16_t* pBytes) const final;
    HRESULT GetFixedPoint(std::int32_t* pIsSigned, std::int32_t* pHasOverflowStatus, std::uint16_t* pWordLength,
                          std::int32_t* pIntegerWordLength, void* pValue, std::uint32_t valueBytes,
                          std::int32_t* pOverflow) const final;
    virtual HRESULT Reserved1(void*, std::int32_t) { return E_NOTIMPL; }
    virtual HRESULT Reserved2(void*, std::int32_t) { return E_NOTIMPL; }
    virtual HRESULT Reserved3(void*, std::int32_t) { return E_NOTIMPL; }
    virtual HRESULT Reserved4(void*, std::int32_t) { return E_NOTIMPL; }

    /// The packet as a blob, through which values of different implementations copy each other. An element has no
    /// packet of its own, and shows as empty. Only an object without a value can be resized.
    const unsigned char* GetReadPtr() const final;
    std::int32_t GetSize() const final;
    unsigned char* GetWritePtr() final;
    HRESULT SetSize(std::int32_t size, bool) final { return _InitBlock(size); }

    virtual ~CKRFlex();

    HRESULT Init(std::int32_t value) { return SetI32(value); }
    HRESULT Init(std::int16_t value) { return SetI16(value); }
    HRESULT Init(std::int64_t value) { return SetI64(value); }
    HRESULT Init(float value) { return SetF32(value); }
    HRESULT Init(double value) { return SetF64(value); }
    HRESULT Init(const IQZStr* pText) { return SetQZStr(pText); }
    HRESULT Init(const IQZWStr* pText) { return SetQZWStr(pText); }
    /// Takes the descriptor of a sound packet, attributes included, and the data; null means the packet's own. Unlike
    /// after SetFlexData, a view stays one and changes its owner's bytes.
    HRESULT Init(const PFLEXDATA_t* pPacket, const void* pData);
    HRESULT Init(const CKRFlex* pSource);
    /// Makes the value kFD_Empty, without attributes.
    HRESULT InitValueAndAttributes();

    /// Makes the value a cluster of the first count elements: InitCluster(2, kFD_I4, &text).
    template <class... Elts>
    HRESULT InitCluster(std::int32_t count, Elts... elts)
    {
        return InitClusterFrom(count, std::array<ClusterElt, sizeof...(Elts)>{elts...});
    }
    HRESULT InitClusterFrom(std::int32_t count, std::span<const ClusterElt> elts);

    /// A size other than 0 is that of a string's data, count included. The string is then all zero units.
    HRESULT SetTopType(FLEXTYPE type, std::int32_t size);

    // Bytes and text without a buffer object in between. What these show is valid until the value next changes.

    /// Does for bytes what SetFlexDataStr does for a blob.
    HRESULT SetPacket(Bytes packet);
    /// Room for the first bytes of a packet of this length, which a reader writes in place: as much as was asked, or
    /// what the value's own block holds, but never more than the length. The value is gone meanwhile. Empty without
    /// memory.
    std::span<std::uint8_t> ReceivePacket(std::int32_t length, std::int32_t room) noexcept;
    /// More room for the same packet, with the bytes written so far. Empty without memory, which keeps those.
    std::span<std::uint8_t> GrowReceivedPacket(std::int32_t room) noexcept;
    /// Makes the bytes written there the value if they are one sound packet, and otherwise gives E_FAIL and kFD_Empty.
    HRESULT TakeReceivedPacket() noexcept;
    HRESULT SetText(std::string_view text);
    HRESULT SetBlob(Bytes bytes);
    /// For an element, its type-only packet.
    PFLEXDATA_t* GetPacket() const noexcept { return m_pPkt; }
    PFLEXDATA_t* GetPacket(std::uint32_t* pLength) const noexcept;
    /// Empty for an element and without a value.
    Bytes GetPacketBytes() const noexcept;
    /// With their padding.
    Bytes GetDataBytes() const noexcept { return {m_pData, static_cast<std::size_t>(m_nDataSize)}; }
    /// The contents of a kFD_ASting or kFD_Blob; empty for every other type.
    std::string_view GetText() const noexcept;

    HRESULT SetAttribute(const IQZStr* pName, const CKRFlex& value);
    HRESULT SetAttribute(FLEXATTR id, const CKRFlex& value);
    /// A view of the attribute, or the integer 0 when there is none. The flag may be null.
    CKRFlex GetAttribute(FLEXATTR id, std::int32_t* pFound) const;
    CKRFlex GetAttribute(const IQZStr* pName, std::int32_t* pFound) const;
    /// Copies a number, Boolean or text without its name: integers widened to 32 bits, reals to 64, text made narrow.
    void GetAttributeValue(CKRFlex* pTarget) const;

    /// A view of an element, which must exist, of a cluster or of an array with one or with two dimensions.
    CKRFlex Elt(std::int32_t index) const;
    CKRFlex Elt(std::int32_t row, std::int32_t column) const;

    /// A new object with a copy of the value; of a kFD_Flex, with a copy of what that holds.
    HRESULT CreateCopy(IFlexData** ppCopy) const;
    /// Gives the target this type with the least data that show it: arrays of one element, and empty strings.
    HRESULT GetTemplate(CKRFlex* pTarget) const;
    /// Default data for a type. Arrays, clusters and fixed-point numbers need their descriptor. Null on failure.
    static std::unique_ptr<std::uint8_t[]> GetDummyData(FLEXTYPE type, std::int32_t* pSize,
                                                        const std::uint8_t* pDescriptor);
    /// Whether both have the same type code, as must the first elements of arrays and clusters.
    bool CompareType(const CKRFlex* pOther) const;

    bool IsActive() const noexcept { return m_bActive; }
    /// Drops the value. A view leaves its chain; an owner ends the chain and keeps its buffer for the next value.
    void Deactivate() noexcept;
    CKRFlex* GetRoot() noexcept;
    const CKRFlex* GetRoot() const noexcept;
    /// Whether this packet starts within the other's.
    bool NestedBy(const CKRFlex& other) const noexcept;
    /// The object must have a buffer or a packet of its own.
    IQZBlob* GetIQZBlobInterface() noexcept;
    /// Traces the chain and the packet.
    void Dump() const;

    /// Any code but 0 ends the process.
    static void FlexError(std::int32_t code) noexcept { QZ_CHECK(code == 0); }
    static void QZFlexError(std::int32_t code) noexcept { FlexError(code); }

protected:
    /// Back to the state after construction.
    void _CKRFlex() noexcept;
    /// Forgets the value and the links, without telling the chain.
    void _Reset() noexcept;

    // The chain.

    /// Links a free object, which has no buffer, behind this one.
    void _InsertInList(CKRFlex* pOther) const noexcept;
    /// Makes a free object a view of a packet that lies one level down in these bytes: of one of this value's elements
    /// with the given data, or of a whole packet if those are null.
    void InsertSubCKRFlex(CKRFlex* pSub, PFLEXDATA_t* pPacket, std::uint8_t* pData) const noexcept;
    /// Unlinks a view from its chain, or drops the values of an owner's views, leaving this object's own fields alone.
    void LeaveChain() noexcept;
    /// Leaves the object free: without value, chain or buffer.
    void Free() noexcept;
    /// Points this object at a packet with its own data.
    void ShowPacket(PFLEXDATA_t* pPacket) noexcept;
    /// Points this object at an element.
    void ShowElement(PFLEXDATA_t* pType, std::uint8_t* pData, bool bInArray) noexcept;
    /// The size of an element's data that its type does not fix.
    static std::int32_t VariableEltSize(const std::uint8_t* pBase, const std::uint8_t* pData) noexcept;
    /// Hands out a new view of an attribute that lies so many levels down, or an object without a value for null.
    HRESULT HandOutAttribute(PFLEXDATA_t* pAttribute, std::int32_t levelsDown, IFlexData** ppValue) const;
    /// Follows a change of the owner's bytes.
    virtual void Relocate(const CKRPtrFixer& fixer) noexcept;

    // Changing the bytes. These leave lengths, and every view's base element and data, out of date until the caller
    // has filled the new bytes and called _FixSizes. A failure changes nothing.

    /// On the owner: inserts zero bytes at the point, or removes bytes from it on. Bytes appended to the whole packet
    /// are undefined. Gives the point's new address, or null.
    std::uint8_t* _InsertBlock(std::uint8_t* pPoint, std::int32_t delta) noexcept;
    std::uint8_t* InsertBlock(std::uint8_t* pPoint, std::int32_t size) noexcept;
    std::uint8_t* DeleteBlock(std::uint8_t* pPoint, std::int32_t size) noexcept;
    /// On the owner: relocates the chain after its buffer moved by so many bytes and changed at the old point.
    void _FixPtrs(std::uintptr_t moved, std::uintptr_t point, std::int32_t delta) noexcept;
    /// On the owner: detaches the views whose packets start in the block.
    void DeactivateBlock(const std::uint8_t* pBlock, std::int32_t size) noexcept;
    /// Resizes a block at its end, for new contents: the views into it are detached. Gives its new address, or null.
    std::uint8_t* AdjustBlock(std::uint8_t* pBlock, std::int32_t oldSize, std::int32_t newSize) noexcept;
    /// Keeps the bytes that stay, and adds zeros.
    HRESULT SetDataSize(std::int32_t size) noexcept;
    /// An old size of -1 means the present one.
    HRESULT SetBaseFTSSize(std::int32_t newSize, std::int32_t oldSize) noexcept;
    HRESULT SetTotalFTSSize(std::int32_t newSize) noexcept;
    /// Makes room for a new base element and data behind the attributes, creating the packet if there is none.
    HRESULT SetBaseFTSAndDataSize(std::int32_t baseSize, std::int32_t dataSize) noexcept;
    HRESULT _ReserveExtra(std::int32_t size) noexcept;
    HRESULT _InitBlock(std::int32_t size) noexcept;
    /// Gives the owner a block of its own, if it shares one with other values, before any of its bytes change in place.
    HRESULT MakeOwn() noexcept { return GetRoot()->m_buffer.IsShared() ? CopySharedBlock() : S_OK; }
    HRESULT CopySharedBlock() noexcept;
    /// Rewrites every length that a change has put out of date, and brings every view up to date.
    void _FixSizes() noexcept;
    /// Makes this object the owner of the sound packet in its buffer. Gives the padded size of the data.
    std::int32_t _FixCacheAndActivate() noexcept;

    // These make sure that they stay within the owner's packet.
    void _ChkPointer(const void* p) const noexcept;
    void _MemMove(std::uint8_t* pTarget, const std::uint8_t* pSource, std::int32_t size) const noexcept;
    void _MemCpy(std::uint8_t* pTarget, const std::uint8_t* pSource, std::int32_t size) const noexcept;
    void _MemClear(std::uint8_t* pTarget, std::int32_t size) const noexcept;

private:
    friend class CKRFlexItr;
    friend class CKRFlexAttrItr;

    /// A view of an element.
    CKRFlex(const CKRFlex& parent, std::int32_t index) noexcept;
    /// A view of an attribute, or the integer 0 for null.
    CKRFlex(const CKRFlex& parent, PFLEXDATA_t* pAttribute, std::int32_t* pFound) noexcept;
    static const CKRFlex* FromInterface(const IQZBlob* pBlob) noexcept;

    Bytes GetDescriptor() const noexcept;
    /// The length of the value as one packet, which an element's has to be put together to be.
    std::int32_t GetWholeLength() const noexcept;
    /// Whether the address lies in the owner's buffer, which a change may move.
    bool Holds(const void* p) const noexcept;
    /// Whether the value, put at that level of another, would keep within kFlexMaxLevels.
    bool FitsAtLevel(std::int32_t level) const noexcept;
    /// The same by a walk over the value.
    bool FitsAtLevelSlowly(std::int32_t level) const noexcept;
    void DeactivateElements() noexcept;

    /// Sets the base element, of a type that spans so many levels, and makes room for the data.
    HRESULT Reshape(Bytes base, std::int32_t dataSize, std::int32_t levels = 1) noexcept;
    HRESULT Reshape(FLEXTYPE type, std::int32_t dataSize, std::int32_t levels = 1) noexcept;
    HRESULT ReshapeAsArray(FLEXTYPE type, std::int32_t numDims, const std::int32_t* pDims, std::int32_t dataSize);
    /// What checking the elements of a new cluster one after another finds first: one that is no value, or one that
    /// would lie too deep.
    HRESULT CheckClusterElts(std::span<const ClusterElt> elts) const noexcept;
    /// Ends a change that this object made to its own descriptor or data.
    void Commit() noexcept;
    /// The same after a change through Reshape or SetBaseFTSAndDataSize, which leave this object's own view right.
    void CommitReshaped() noexcept;
    /// Ends a change, which the object given, if any, already shows rightly.
    void EndChange(const CKRFlex* pShown) noexcept;
    /// On the owner: rewrites the lengths that are out of date, and brings every view but the one given up to date.
    void ShowChange(const CKRFlex* pShown) noexcept;
    /// Runs a setter on a separate value and takes that one's type and data: for sources that lie in these bytes.
    template <class Setter>
    HRESULT SetIndirectly(Setter set);
    HRESULT TakeTypeAndData(const CKRFlex& source) noexcept;
    /// Becomes the owner of a packet made of sound parts, which may lie in these bytes.
    HRESULT TakeCopy(Bytes descriptor, Bytes data) noexcept;
    HRESULT TakeCopy(const CKRFlex& source) noexcept;
    /// Whether the value is an owner's whole packet, large enough that sharing its block costs less than a copy.
    bool IsShareable() const noexcept;
    /// Becomes an owner of the same block as a shareable value.
    void Share(const CKRFlex& source) noexcept;
    HRESULT ReadPacket(ISequentialStream* pStream);

    template <class T>
    HRESULT SetScalar(FLEXTYPE type, T value);
    template <class T>
    HRESULT GetNumber(T* pValue) const;
    template <class T>
    HRESULT GetComplex(T* pReal, T* pImaginary) const;
    HRESULT SetCountedBytes(FLEXTYPE type, const void* pBytes, std::size_t count);

    static HRESULT _UnflattenFlexElts(std::int32_t count, FLEXTYPE fromType, const std::uint8_t* pFrom, FLEXTYPE toType,
                                      void* pTo);
    HRESULT SetArrayFromTable(FLEXTYPE type, std::int32_t numDims, const std::int32_t* pDims, const void* pTable);

    template <class Key>
    PFLEXDATA_t* FindAttribute(Key key) const noexcept
    {
        return m_bActive ? FTSGetAttributeFD(FDGetFTS(m_pPkt), key) : nullptr;
    }
    HRESULT DeletePrefix(std::uint8_t* pFirst, const std::uint8_t* pEnd) noexcept;
    /// Stores the value in place of the old packet, or in front if that is null, under the name if there is one.
    HRESULT PutAttribute(FLEXATTR id, PFLEXDATA_t* pOld, std::optional<std::string_view> name, const CKRFlex& value);

    std::int32_t m_nRefs = 1;
    std::int32_t m_nLevel = 1; ///< How deep the packet lies in the owner's, which is level 1.
    PFLEXDATA_t* m_pPkt = nullptr;
    std::uint8_t* m_pBaseType = nullptr;
    std::uint8_t* m_pData = nullptr;
    std::int32_t m_nDataSize = 0;       ///< Even, except for an array element of one byte.
    bool m_bExternalData = false;       ///< An element: the packet is type-only, and the data lie among the parent's.
    bool m_bSizesDirty = false;         ///< On the owner: lengths are out of date.
    bool m_bActive = false;             ///< There is a value.
    mutable CKRFlex* m_pPrev = nullptr; ///< Set exactly for views.
    mutable CKRFlex* m_pNext = nullptr;
    CByteVector m_buffer; ///< A view's is empty.
};

// The small steps that every value takes on its way, inline.

inline void CKRFlex::Deactivate() noexcept
{
    LeaveChain();
    _Reset();
}

inline CKRFlex* CKRFlex::GetRoot() noexcept
{
    CKRFlex* pRoot = this;
    while (pRoot->m_pPrev)
        pRoot = pRoot->m_pPrev;
    return pRoot;
}

inline const CKRFlex* CKRFlex::GetRoot() const noexcept
{
    return const_cast<CKRFlex*>(this)->GetRoot();
}

inline void CKRFlex::_Reset() noexcept
{
    m_nLevel = 1;
    m_pPkt = m_pBaseType = m_pData = nullptr;
    m_nDataSize = 0;
    m_bExternalData = m_bSizesDirty = m_bActive = false;
    m_pPrev = m_pNext = nullptr;
}

inline void CKRFlex::_InsertInList(CKRFlex* pOther) const noexcept
{
    QZ_CHECK(!pOther->m_pPrev && !pOther->m_pNext && !pOther->m_buffer.GetData());
    pOther->m_pPrev = const_cast<CKRFlex*>(this);
    pOther->m_pNext = m_pNext;
    if (m_pNext)
        m_pNext->m_pPrev = pOther;
    m_pNext = pOther;
}

inline void CKRFlex::LeaveChain() noexcept
{
    if (m_pPrev) {
        m_pPrev->m_pNext = m_pNext;
        if (m_pNext)
            m_pNext->m_pPrev = m_pPrev;
    } else {
        for (CKRFlex* pView = m_pNext; pView;)
            std::exchange(pView, pView->m_pNext)->_Reset();
    }
}

inline void CKRFlex::Free() noexcept
{
    Deactivate();
    if (m_buffer.GetData())
        m_buffer.FreeBuffer();
}

inline void CKRFlex::ShowElement(PFLEXDATA_t* pType, std::uint8_t* pData, bool bInArray) noexcept
{
    m_pPkt = pType;
    m_pBaseType = FDGetBaseFTS(pType);
    m_pData = pData;
    const FLEXTYPE type = FTSGetType(m_pBaseType);
    const std::int32_t size = FTSIsFixedSize(type) ? FTSGetSwapSize(type) : VariableEltSize(m_pBaseType, pData);
    m_nDataSize = bInArray ? FDArraySlot(size) : FDPadded(size);
    m_bExternalData = true;
    m_bActive = true;
}

inline void CKRFlex::DeactivateBlock(const std::uint8_t* pBlock, std::int32_t size) noexcept
{
    for (CKRFlex* pNext = m_pNext; pNext;) {
        CKRFlex& view = *std::exchange(pNext, pNext->m_pNext);
        if (LiesIn(view.m_pPkt, pBlock, size))
            view.Deactivate();
    }
}

inline CKRFlex::Bytes CKRFlex::GetDescriptor() const noexcept
{
    return {FDGetFTS(m_pPkt), m_bExternalData ? m_pPkt + FDGetLength(m_pPkt) : m_pData};
}

inline bool CKRFlex::Holds(const void* p) const noexcept
{
    const CByteVector& buffer = GetRoot()->m_buffer;
    return LiesIn(p, buffer.GetData(), buffer.GetCapacity());
}

inline bool CKRFlex::FitsAtLevel(std::int32_t level) const noexcept
{
    // Each level below this one takes at least the smallest packet, so a small value needs no walk.
    const std::int64_t bytes = std::ssize(GetDescriptor()) + m_nDataSize;
    return level <= m_nLevel || bytes < std::int64_t{kFDSimpleTypeSize} * (kFlexMaxLevels + 1 - level) ||
           FitsAtLevelSlowly(level);
}

template <class Setter>
HRESULT CKRFlex::SetIndirectly(Setter set)
{
    CKRFlex value;
    const HRESULT hr = set(value);
    return FAILED(hr) ? hr : TakeTypeAndData(value);
}
