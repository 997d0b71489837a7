#include "qz/kel/osdep/SemaphoreSet.h"

#include "qz/kel/osdep/IntegerToString.h"

#include <cstddef>

#include <sys/sem.h>

namespace qz::kel::osdep {
namespace {

constexpr std::wstring_view kStateFilePrefix = L"sem_";
constexpr std::uint32_t kMagic = 0x15E35E31;
constexpr std::uint32_t kRecordCount = 128;
constexpr std::uint32_t kEndOfFreeList = 0xFFFFFFFF;
constexpr int kSemaphoreMode = 0777;

/// Whether a link of the free list leads to a record of the set, or ends the list.
constexpr bool IsFreeLink(std::uint32_t link, std::uint32_t recordCount) noexcept
{
    return link < recordCount || link == kEndOfFreeList;
}

} // namespace

// A state file is the header and then a record for each semaphore, without gaps and in the machine's byte order.
struct [[gnu::packed]] SemaphoreSet::Header {
    std::uint32_t magic = kMagic;
    std::uint8_t reserved = 0;
    std::uint8_t initialized = 0; // 1 while the semaphores exist
    std::uint32_t recordCount = kRecordCount;
    std::uint32_t freeCount = kRecordCount;
    std::uint32_t firstFree = 0;
};

struct [[gnu::packed]] SemaphoreSet::Record {
    std::uint8_t inUse = 0;
    std::uint8_t manualReset = 0;
    std::int64_t link = 0; // the owner's key, or while it is free the next free record; only the low 32 bits count

    std::uint32_t next() const noexcept { return static_cast<std::uint32_t>(link); }
    bool isOwners(const Owner& owner) const noexcept
    {
        return inUse == 1 && manualReset == static_cast<std::uint8_t>(owner.manualReset) &&
               static_cast<key_t>(link) == owner.key;
    }
};

// The whole file, which is small enough for the system to write at once.
struct [[gnu::packed]] SemaphoreSet::State {
    Header header;
    Record records[kRecordCount];

    /// Takes the free count and the head of the free list from `delta` and `newFirstFree`; gives the old head.
    std::uint32_t updateFreeRecords(int delta, std::uint32_t newFirstFree) noexcept
    {
        const std::uint32_t oldFirstFree = header.firstFree;
        header.freeCount += delta;
        header.firstFree = newFirstFree;
        return oldFirstFree;
    }
};

bool SemaphoreSet::isStateFileName(const WideString& name)
{
    const auto prefixLength = static_cast<std::uint32_t>(kStateFilePrefix.size());
    return name.size() > prefixLength && name.substr(0, prefixLength) == WideString(kStateFilePrefix) &&
           name.find_first_not_of(L"0123456789", prefixLength) == WideString::npos;
}

SmartPtr<SemaphoreSet> SemaphoreSet::getOrCreateSemaphoreSet(const NamedEventFolder& folder, std::uint32_t number)
{
    const auto key = std::pair(folder.root(), number);
    SmartPtr<SemaphoreSet> set = find(key);
    if (set && !set->isWhereNewcomersMeet()) {
        set->retire();
        set = nullptr;
    }
    if (!set) {
        set = new SemaphoreSet(folder, number);
        enter(key, *set);
    }
    if (!set->m_membership.isJoined())
        set->join();
    return set;
}

SemaphoreSet::SemaphoreSet(const NamedEventFolder& folder, std::uint32_t number) : m_folder(folder), m_number(number) {}

SemaphoreSet::~SemaphoreSet()
{
    if (!m_file || !m_membership.isJoined())
        return;
    m_file->leave([this] {
        m_file->write(offsetof(Header, initialized), std::uint8_t{0});
        if (semctl(m_id, 0, IPC_RMID) == 0)
            m_file->remove();
    });
}

void SemaphoreSet::join()
{
    // What a forked child inherited holds nothing of this process's.
    m_file.reset();
    m_id = -1;
    m_file.emplace(m_folder, getStateFilePath());
    m_id = m_file->isFirstUser() ? create() : open();
    if (m_id == -1)
        m_file.reset();
    m_membership.markJoined();
}

bool SemaphoreSet::joinInherited()
{
    if (m_membership.isJoined())
        return m_id != -1;
    m_id = -1;
    if (m_file && m_file->rejoinInherited())
        m_id = open();
    if (m_id == -1)
        m_file.reset();
    m_membership.markJoined();
    return m_id != -1;
}

bool SemaphoreSet::isWhereNewcomersMeet() const noexcept
{
    // An unusable set has no file, and stays as it is for whoever asks.
    return m_membership.isJoined() && (!m_file || m_file->isStillAtItsPath());
}

NarrowString SemaphoreSet::getStateFilePath() const
{
    return m_folder.pathOf(WideString(kStateFilePrefix) + UInt32ToString(m_number, 10));
}

int SemaphoreSet::create() const
{
    State fresh;
    for (std::uint32_t index = 0; index < kRecordCount; ++index)
        fresh.records[index].link = index + 1;
    fresh.records[kRecordCount - 1].link = -1;

    const key_t key = m_file->key();
    if (key == -1 || !writeState(fresh))
        return -1;
    // Semaphores that outlived their processes are taken over; each gets its value when an event claims it.
    const int id = semget(key, kRecordCount, IPC_CREAT | kSemaphoreMode);
    if (id != -1) {
        m_file->write(offsetof(Header, initialized), std::uint8_t{1});
        m_file->admitOthers();
    }
    return id;
}

int SemaphoreSet::open() const
{
    const auto header = readHeader();
    return header ? semget(m_file->key(), static_cast<int>(header->recordCount), kSemaphoreMode) : -1;
}

std::optional<SemaphoreSet::Owner> SemaphoreSet::ownerOf(std::uint32_t index) const
{
    const auto record = readRecord(index);
    if (!record || record->inUse != 1)
        return std::nullopt;
    return Owner{static_cast<key_t>(record->link), record->manualReset == 1};
}

std::optional<std::uint32_t> SemaphoreSet::firstFree() const
{
    const auto header = readHeader();
    if (!header || header->freeCount == 0)
        return std::nullopt;
    const std::uint32_t index = header->firstFree;
    // A damaged list must not hand out a semaphore twice.
    const auto record = readRecord(index);
    return record && !record->inUse ? std::optional(index) : std::nullopt;
}

bool SemaphoreSet::claim(std::uint32_t index, const Owner& owner) const
{
    auto state = readState();
    if (!state || state->header.freeCount == 0 || state->header.firstFree != index)
        return false;
    Record& record = state->records[index];
    if (record.inUse || !IsFreeLink(record.next(), state->header.recordCount))
        return false;
    state->updateFreeRecords(-1, record.next());
    record = {1, owner.manualReset, owner.key};
    return writeState(*state);
}

void SemaphoreSet::giveBack(std::uint32_t index, const Owner& owner) const
{
    auto state = readState();
    if (!state || index >= state->header.recordCount || !state->records[index].isOwners(owner) ||
        state->header.freeCount == state->header.recordCount)
        return;
    state->records[index] = {0, 0, state->updateFreeRecords(+1, index)};
    writeState(*state);
}

bool SemaphoreSet::isSound(const Header& header) noexcept
{
    return header.magic == kMagic && header.initialized == 1 && header.recordCount <= kRecordCount &&
           header.freeCount <= header.recordCount && IsFreeLink(header.firstFree, header.recordCount);
}

std::optional<SemaphoreSet::Header> SemaphoreSet::readHeader() const
{
    Header header;
    if (m_file && m_file->read(0, header) && isSound(header))
        return header;
    return std::nullopt;
}

std::optional<SemaphoreSet::State> SemaphoreSet::readState() const
{
    State state;
    if (m_file && m_file->read(0, state) && isSound(state.header) && state.header.recordCount == kRecordCount)
        return state;
    return std::nullopt;
}

std::optional<SemaphoreSet::Record> SemaphoreSet::readRecord(std::uint32_t index) const
{
    const auto header = readHeader();
    Record record;
    if (!header || index >= header->recordCount || !m_file->read(sizeof(Header) + index * sizeof(Record), record))
        return std::nullopt;
    if (!record.inUse && !IsFreeLink(record.next(), header->recordCount))
        return std::nullopt;
    return record;
}

bool SemaphoreSet::writeState(const State& state) const
{
    static_assert(sizeof state == 1298);
    return m_file->write(0, state);
}

} // namespace qz::kel::osdep
