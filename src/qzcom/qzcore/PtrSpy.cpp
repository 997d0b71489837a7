/*
 * Links an object's spies into a stack through the spies themselves, so that pushing and popping
 * allocate nothing.
 */
#include "qzcom/qzcore/PtrSpy.h"

#include "common/Check.h"
#include "qzcom/qzcore/Trace.h"

#include <utility>

void CQZPtrSpyRoot::PushPtrSpy(CQZPtrSpy* pSpy) noexcept
{
    QZ_CHECK(pSpy);
    pSpy->m_pNext = std::exchange(m_pHead, pSpy);
}

void CQZPtrSpyRoot::PopPtrSpy(CQZPtrSpy* pSpy) noexcept
{
    QZ_CHECK(pSpy && pSpy == m_pHead);
    m_pHead = pSpy->m_pNext;
}

void CQZPtrSpyRoot::KillAllSpies() noexcept
{
    for (CQZPtrSpy* pSpy = std::exchange(m_pHead, nullptr); pSpy; pSpy = pSpy->m_pNext) {
        QZTrace("Killing spy\n");
        // A killed spy's destructor skips PopPtrSpy, so it no longer touches this root.
        pSpy->m_bAlive = false;
    }
}
