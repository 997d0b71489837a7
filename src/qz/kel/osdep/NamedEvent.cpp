#include "qz/kel/osdep/NamedEvent.h"

#include "qz/kel/osdep/EventData.h"
#include "qz/kel/osdep/EventPolling.h"
#include "qz/kel/osdep/Sleep.h"

namespace qz::kel::osdep {

NamedEvent::NamedEvent(const WideString& name, bool manualReset, bool initiallySignaled)
    : m_data(EventData::open(name, manualReset, initiallySignaled))
{
}

NamedEvent::~NamedEvent() = default;

void NamedEvent::set() const
{
    m_data->setSignaled(true);
}

void NamedEvent::reset() const
{
    m_data->setSignaled(false);
}

void NamedEvent::resetIfAuto()
{
    if (!m_data->isManualReset())
        reset();
}

bool NamedEvent::check() const
{
    return m_data->pass(false);
}

bool NamedEvent::checkOnly() const
{
    return m_data->isSignaled();
}

void NamedEvent::wait() const
{
    m_data->pass(true);
}

bool NamedEvent::wait(std::uint32_t ms) const
{
    constexpr std::uint32_t kPollMs = 50;
    if (ms == 0 || ms == kWaitForever)
        return m_data->pass(ms == kWaitForever);
    return polling::until([this] { return check(); }, ms, kPollMs, Sleep);
}

std::uint32_t WaitForMultipleEvents(std::uint32_t count, NamedEvent* const* events, bool waitAll,
                                    std::uint32_t timeoutMs, std::uint32_t pollMs)
{
    return polling::forEvents(std::span(events, count), waitAll, timeoutMs, pollMs, Sleep);
}

} // namespace qz::kel::osdep
