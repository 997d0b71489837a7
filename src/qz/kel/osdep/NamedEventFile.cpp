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

const NamedEventFolder& NamedEventFolder::current()
{
    const NarrowString root = SharedUnixRoot();
    const std::string key(root.c_str(), root.size());
    auto& statics = NamedEventGlobalStatics::instance();
    {
        const CriticalSectionGuard guard(statics.cs);
        if (const auto found = statics.folders.find(key); found != statics.folders.end())
            return *found->second;
    }
    // Made outside the lock, which a fork waits for. Should another thread have been quicker, this one is dropped.
    auto made = std::make_unique<const NamedEventFolder>(root);
    const CriticalSectionGuard guard(statics.cs);
    return *statics.folders.try_emplace(key, std::move(made)).first->second;
}

NamedEventFolder::NamedEventFolder(const NarrowString& root)
    : m_root(root.c_str(), root.size()), m_stateFileMutex(root, L"qz_kel_osdep_NamedEvent_StateFileMutex")
{
}

NarrowString NamedEventFolder::pathOf(const WideString& name) const
{
    return BuildSharedUnixFilePath(NarrowString(m_root.c_str(), m_root.size()), L"namedEvent", name);
}

NamedEventFile::NamedEventFile(const NamedEventFolder& folder, const NarrowString& path)
    : SharedFile(path), m_folder(folder), m_isFirstUser(GetLockAccessToFile(*this))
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
