#include "qz/kel/osdep/NamedEventFile.h"

#include "common/NoDestructor.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/BuildSharedUnixFilePath.h"
#include "qz/kel/osdep/Sleep.h"

#include <pthread.h>
#include <sys/file.h>

namespace qz::kel::osdep {

NamedEventGlobalStatics& NamedEventGlobalStatics::instance()
{
    static NoDestructor<NamedEventGlobalStatics> statics;
    // A fork waits for the event being opened or closed, so that the child finds its tables and files whole. These run
    // before the shared files' own handlers, which were registered first, and leave the lock in both processes.
    static const int registered = pthread_atfork([] { statics->cs.enter(); }, [] { statics->cs.leave(); },
                                                 [] { statics->cs.releaseInForkedChild(); });
    static_cast<void>(registered);
    return *statics;
}

bool GetLockAccessToFile(const SharedFile& file)
{
    constexpr int kAttempts = 501;
    for (int attempt = 1;; ++attempt) {
        if (file.lock(LOCK_EX | LOCK_NB))
            return true;
        if (file.lock(LOCK_SH | LOCK_NB))
            return false;
        if (attempt == kAttempts)
            Throw(PosixError());
        Sleep(1);
    }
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
