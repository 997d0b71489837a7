#pragma once

#include "flexdata/KRFlex.h"

/// A view that moves over the elements of an array or cluster. Over one without elements it holds no value.
class CKRFlexItr final : public CKRFlex {
public:
    CKRFlexItr() = default;
    CKRFlexItr(const CKRFlexItr&) = delete;
    CKRFlexItr& operator=(const CKRFlexItr&) = delete;

    /// Stands on the first element of the parent, which is another object than this or one of its views.
    HRESULT Init(const CKRFlex* pParent);

    HRESULT ResetItr() override;
    HRESULT Next(std::int32_t step) override;

    /// The attributes of a kFD_Flex element are those of the value it holds.
    HRESULT GetAttribute(FLEXATTR id, IFlexData** ppValue) override;
    HRESULT GetAttribute(const IQZStr* pName, IFlexData** ppValue) override;
    using CKRFlex::GetAttribute;

private:
    void Relocate(const CKRPtrFixer& fixer) noexcept override;

    // These mean something only while the object shows an element.
    PFLEXDATA_t* m_pFirstEltType = nullptr;
    std::uint8_t* m_pFirstEltData = nullptr;
    std::int32_t m_nElts = 0;
    std::int32_t m_nIndex = 0;
    FLEXTYPE m_nParentType = kFD_Illegal;
    bool m_bWalkElts = false; ///< The elements differ in size, so each has to be looked at.
};

/// A view that moves over a value's attributes, newest first. The value's own name is not among them.
class CKRFlexAttrItr final : public CKRFlex {
public:
    CKRFlexAttrItr() = default;
    CKRFlexAttrItr(const CKRFlexAttrItr&) = delete;
    CKRFlexAttrItr& operator=(const CKRFlexAttrItr&) = delete;

    /// Stands on the first attribute of the parent, which is another object than this or one of its views.
    HRESULT Init(const CKRFlex* pParent);

    HRESULT ResetItr() override;
    HRESULT Next(std::int32_t step) override;

private:
    /// The packet of the first attribute from this descriptor element on that is not a name, or null.
    static PFLEXDATA_t* ReturnNextNonNameAttr(std::uint8_t* pElement) noexcept;

    std::int32_t m_nIndex = 0;
    CKRFlex m_flexParent; ///< An alias, by which the iterator starts again even after its attribute is gone.
};
