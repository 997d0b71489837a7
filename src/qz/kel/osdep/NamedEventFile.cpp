#include "qz/kel/osdep/NamedEventFile.h"

#include "common/NoDestructor.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/BuildSharedUnixFilePath.h"

#include <cerrno>

#include <sys/file.h>

namespace qz::kel::osdep {
namespace {

const CriticalSection& tableLock()
{
    return NamedEventGlobalStatics::instance().cs;
}

} // namespace

NamedEventGlobalStatics& NamedEventGlobalStatics::instance()
{
    static NoDestructor<NamedEventGlobalStatics> statics;
    static const int heldAcrossForks = (HoldAcrossForks<tableLock>(), 0);
    static_cast<void>(heldAcrossForks);
    return *statics;
}

void NamedEventFile::announceChange() noexcept
{
    NamedEventGlobalStatics::instance().copyOf (&NamedEventGlobalStatics::beforeChange)();
}

bool GetLockAccessToFile(const SharedFile& file)
{
    if (file.lock(LOCK_EX | LOCK_NB))
        return true;
    if (file.lock(LOCK_SH | LOCK_NB))
        return false;
    if (errno == EWOULDBLOCK)
        throw OtherProcessBusy{errno};
    Throw(PosixError());
}

NarrowString NamedEventFile::pathOf(const WideString& name)
{
    return BuildSharedUnixFilePath(L"namedEvent", name);
}

NamedEventFile::NamedEventFile(const NarrowString& path) : SharedFile(path), m_isFirstUser(GetLockAccessToFile(*this))
{
}

void NamedEventFile::admitOthers() const noexcept
{
    lock(LOCK_SH);
}

bool NamedEventFile::isLastUser() const noexcept
{
    return lock(LOCK_EX | LOCK_NB);
}

} // namespace qz::kel::osdep
