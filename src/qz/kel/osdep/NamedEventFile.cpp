#include "qz/kel/osdep/NamedEventFile.h"

#include "common/NoDestructor.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/BuildSharedUnixFilePath.h"
#include "qz/kel/osdep/SemaphoreSet.h"

#include <cerrno>
#include <new>
#include <utility>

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

NamedEventFolder::Opening::Opening(const NamedEventFolder& folder)
    : m_folder(folder), m_generation(SharedFile::forkGeneration())
{
    Sets inherited;
    const CriticalSectionGuard guard(tableLock());
    inherited = m_folder.renewInForkedChild();
    ++m_folder.m_openings;
}

NamedEventFolder::Opening::~Opening()
{
    Sets kept;
    const CriticalSectionGuard guard(tableLock());
    kept = m_folder.renewInForkedChild();
    // An opening that a fork copied into the child is not counted there.
    if (m_generation == m_folder.m_generation && --m_folder.m_openings == 0)
        kept.swap(m_folder.m_kept);
}

void NamedEventFolder::letGo(SmartPtr<SemaphoreSet> set) const noexcept
{
    Sets inherited;
    const CriticalSectionGuard guard(tableLock());
    inherited = renewInForkedChild();
    if (m_openings == 0 || !set)
        return;
    try {
        m_kept.push_back(std::move(set));
    } catch (const std::bad_alloc&) {
        // It goes now, and the next open makes it again.
    }
}

NamedEventFolder::Sets NamedEventFolder::renewInForkedChild() const
{
    Sets inherited;
    if (m_generation != SharedFile::forkGeneration()) {
        m_generation = SharedFile::forkGeneration();
        m_openings = 0;
        inherited.swap(m_kept);
    }
    return inherited;
}

NarrowString NamedEventFolder::pathOf(const WideString& name) const
{
    return BuildSharedUnixFilePath(NarrowString(m_root.c_str(), m_root.size()), L"namedEvent", name);
}

NamedEventFile::NamedEventFile(const NamedEventFolder& folder, const NarrowString& path)
    : SharedFile(path, InChild::kThisFile), m_folder(folder), m_isFirstUser(GetLockAccessToFile(*this))
{
}

bool NamedEventFile::rejoinInherited()
{
    if (!isOpen() && !keepsInheritedFile())
        return false;
    if (!reopenInherited())
        Throw(PosixError());
    m_isFirstUser = GetLockAccessToFile(*this);
    if (!m_isFirstUser)
        return true;
    // Whatever its users left in it, a newcomer finds at the path, if it is still there.
    unlock();
    return false;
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
