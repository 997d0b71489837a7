#include "qz/kel/osdep/UnixCriticalSection.h"

#include "qz/kel/osdep/IsOSDeterministic.h"

namespace qz::kel::osdep {

UnixCriticalSection::UnixCriticalSection() noexcept
{
    initialize();
}

void UnixCriticalSection::initialize() const noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (IsOSDeterministic())
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

UnixCriticalSection::~UnixCriticalSection()
{
    pthread_mutex_destroy(&m_mutex);
}

void UnixCriticalSection::enter() const noexcept
{
    pthread_mutex_lock(&m_mutex);
    recordEntry();
}

bool UnixCriticalSection::tryEnter() const noexcept
{
    if (pthread_mutex_trylock(&m_mutex) != 0)
        return false;
    recordEntry();
    return true;
}

void UnixCriticalSection::leave() const noexcept
{
    if (!inOwningThread())
        return;
    if (--m_count == 0)
        m_owner.store(pthread_t{}, std::memory_order_relaxed);
    pthread_mutex_unlock(&m_mutex);
}

void UnixCriticalSection::releaseInForkedChild() const noexcept
{
    // The system refuses these, since the child's thread has another identity; they only tell tools that the forking
    // thread gives up what it held.
    for (; inOwningThread() && m_count > 0; --m_count)
        pthread_mutex_unlock(&m_mutex);
    m_owner.store(pthread_t{}, std::memory_order_relaxed);
    m_count = 0;
    initialize();
}

bool UnixCriticalSection::inOwningThread() const noexcept
{
    return pthread_equal(m_owner.load(std::memory_order_relaxed), pthread_self()) != 0;
}

void UnixCriticalSection::recordEntry() const noexcept
{
    m_owner.store(pthread_self(), std::memory_order_relaxed);
    ++m_count;
}

} // namespace qz::kel::osdep
