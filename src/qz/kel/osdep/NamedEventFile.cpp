#include "qz/kel/osdep/NamedEventFile.h"

#include "common/NoDestructor.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/BuildSharedUnixFilePath.h"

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

namespace {

/// Tries to take a lock for half a second, 1 ms apart; true once `take` has. A failed last try leaves its errno.
template <class Take>
bool retryBriefly(Take take)
{
    constexpr int kAttempts = 501;
    constexpr std::uint32_t kPauseMs = 1;
    for (int attempt = 1;; ++attempt) {
        if (take())
            return true;
        if (attempt == kAttempts)
            return false;
        NamedEventGlobalStatics::instance().pause(kPauseMs);
    }
}

} // namespace

bool GetLockAccessToFile(const SharedFile& file)
{
    bool exclusive = false;
    if (!retryBriefly([&] { return (exclusive = file.lock(LOCK_EX | LOCK_NB)) || file.lock(LOCK_SH | LOCK_NB); }))
        Throw(PosixError());
    return exclusive;
}

NarrowString NamedEventFile::pathOf(const WideString& name)
{
    return BuildSharedUnixFilePath(L"namedEvent", name);
}

NamedEventFile::NamedEventFile(const NarrowString& path) : SharedFile(path), m_isFirstUser(GetLockAccessToFile(*this))
{
}

bool NamedEventFile::awaitSoleUse()
{
    // A shared lock that fails to become the exclusive one is gone, but nobody else may open or close the file
    // meanwhile.
    m_isFirstUser = retryBriefly([this] { return lock(LOCK_EX | LOCK_NB); });
    return m_isFirstUser;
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
