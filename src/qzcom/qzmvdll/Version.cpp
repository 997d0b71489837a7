#include "marvane/Host.h"
#include "qzcom/qzcore/qzcom.h"

const std::int16_t CQZComModule::gm_Major = 21;
const std::int16_t CQZComModule::gm_Minor = 0;
const std::int16_t CQZComModule::gm_Stage = 3;
const std::int16_t CQZComModule::gm_Build = static_cast<std::int16_t>(0xC001);
const char* const CQZComModule::gm_BuildTime = __TIME__ __DATE__;

HRESULT QZGetModuleInfo(std::int32_t selector, std::uint32_t* pResult)
{
    if (!pResult)
        return E_INVALIDARG;
    switch (selector) {
    case kModuleBuild:
        // Hosts expect the sign to be carried into the upper half.
        *pResult = static_cast<std::uint32_t>(CQZComModule::gm_Build);
        return S_OK;
    case kModuleVersion:
        *pResult = CQZComModule::gm_Major * 100 + CQZComModule::gm_Minor * 10;
        return S_OK;
    default:
        return E_FAIL;
    }
}
